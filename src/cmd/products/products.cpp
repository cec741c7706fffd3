// `products`: the catalogue as CSV, one row per variant. Import never creates or
// deletes: every row names an existing product, and maybe an existing variant.
#include "cmd/products/products.hpp"

#include "cmd/commands.hpp"

namespace tb {

std::unique_ptr<cli::Command> newProductsCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("products", "Export and import the catalogue as CSV");
  cmd->longHelp =
      "Writes one row per variant, with the product columns repeated, so a spreadsheet can edit it and push it "
      "back.\n\nIMPORT ONLY UPDATES. A row is matched by its product_id and variant_id and nothing else; a row "
      "missing them is refused rather than turned into a new product, because a flat file cannot express the "
      "option matrix a product needs to be created correctly.";
  cmd->add(newProductsExportCmd(ctx));
  cmd->add(newProductsImportCmd(ctx));
  return cmd;
}

}  // namespace tb
