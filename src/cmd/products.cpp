// `products export` writes the catalogue as one CSV row per variant; `products import`
// sends back only the cells that differ from the store. Import never creates or
// deletes: every row names an existing product, and maybe an existing variant.
#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <unordered_map>

#include "api/products.hpp"
#include "base/csv.hpp"
#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/catalogue_io.hpp"
#include "catalogue/edit.hpp"
#include "catalogue/snapshot.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"

namespace tb {
namespace {

using api::Product;
using api::Variant;

// Exports the catalogue as CSV and imports an edited copy back, as the `products` command with
// `export` and `import` subcommands. Export lists every product, writes a header from kColumns,
// and then writes one record for each row that productRows hands it. Import reads the CSV, pages
// the store's products into a ProductSnapshot, diffs the file against it, and sends one update for
// each changed product and then for each changed variant. kColumns gives the same cell order that
// productRows fills by index (cell 5 is variant_id, cell 8 is price_minor), so the two must change
// together.
constexpr std::array<std::string_view, 13> kColumns{
    "product_id", "handle",    "title",       "status",         "description",     "variant_id",       "variant_title",
    "sku",        "price_minor", "currency_code", "manage_inventory", "allow_backorder", "requires_shipping"};

}  // namespace

// Each row of the export in order, one per variant (a product without variants gives
// one row with empty variant cells). The views are valid during the call only.
void productRows(const std::vector<Product>& products,
                 const std::function<void(const std::array<std::string_view, 13>&)>& each) {
  // A named empty string gives an lvalue for the conditional below. A literal there would make the
  // conditional build a temporary std::string, and the view taken from it would dangle.
  static const std::string kEmpty;
  // Holds the decimal text of one variant's price, and the row views it. Each variant overwrites
  // it, so that view is only good until the next call of each. Any 64-bit integer fits, since one
  // needs at most 20 characters with its sign.
  char price[24];
  for (const Product& p : products) {
    // The five product cells come first. Cells 5 to 12 start as empty views, which is exactly the
    // row a product without variants emits.
    std::array<std::string_view, 13> row{p.ID, p.Handle, p.Title, p.Status, p.Description ? *p.Description : kEmpty};
    if (p.Variants.empty()) {
      each(row);
      continue;
    }
    // One row is reused for all of a product's variants: the product cells stay, and each variant
    // overwrites cells 5 to 12, so nothing from the previous variant carries over.
    for (const Variant& v : p.Variants) {
      // A PriceMinor of 1999 gives the text 1999. The buffer is not terminated, so end marks where
      // the digits stop.
      auto end = std::to_chars(price, price + sizeof price, v.PriceMinor).ptr;
      row[5] = v.ID;
      row[6] = v.Title;
      // A variant without a SKU gets an empty cell.
      row[7] = v.SKU ? std::string_view(*v.SKU) : std::string_view();
      row[8] = std::string_view(price, static_cast<size_t>(end - price));
      row[9] = v.CurrencyCode;
      row[10] = boolText(v.ManageInventory);
      row[11] = boolText(v.AllowBackorder);
      row[12] = boolText(v.RequiresShipping);
      each(row);
    }
  }
}

namespace {

// The catalogue is fetched before the output is opened, so a failed listing returns before
// anything is written. The row callback cannot return an error, so the first failed write is kept
// in failed and every later row is skipped.
Status runProductsExport(Context& ctx, api::Client& client, const std::string& output, bool asJSON) {
  auto products = api::ListProducts(client, ctx.cancel, 0);
  if (!products) return fail(products.error());

  ExportOutput out;
  if (auto st = out.open(ctx, output); !st) return st;
  csv::Writer w([&out](std::string_view bytes) { return out.write(bytes); });
  // fields starts as the header and is then refilled for each row, so the writer always receives a
  // vector of views.
  std::vector<std::string_view> fields(kColumns.begin(), kColumns.end());
  if (auto st = w.write(fields); !st) return fail(errorf("could not write the header: %w", st.error()));
  size_t rows = 0;
  Status failed;
  productRows(*products, [&](const std::array<std::string_view, 13>& row) {
    if (!failed) return;
    fields.assign(row.begin(), row.end());
    if (auto st = w.write(fields); !st) failed = fail(errorf("could not write a row: %w", st.error()));
    rows++;
  });
  // A default Status is success (the callback's early return relies on it), so only a recorded
  // write failure returns here.
  if (!failed) return failed;
  if (auto st = w.flush(); !st) return fail(errorf("could not write the csv: %w", st.error()));
  // Output to standard output finishes here, and the summary is not printed, so the CSV is the
  // only thing emitted.
  if (!out.toFile()) return out.finish();
  if (auto st = out.finish(); !st) return fail(errorf("could not finish writing %s: %w", output, st.error()));

  json::Value doc = json::Value::object();
  doc.set("output", output);
  // products counts products while rows counts emitted rows. A product with no variants or one
  // variant gives one row, so rows exceeds products exactly when some product has two or more
  // variants.
  doc.set("products", products->size());
  doc.set("rows", rows);
  return emit(*ctx.out, asJSON, sprintf("Wrote %s (%d products, %d rows)\n", termSafe(output), products->size(), rows),
              doc);
}

// Nothing is sent until the file has been checked, the whole store read, and the diff built. Any
// failure up to that point returns before the first request.
Status runProductsImport(Context& ctx, api::Client& client, const std::string& path, bool dryRun, bool asJSON) {
  auto file = loadCSV(ctx, path);
  if (!file) return fail(file.error());
  // table holds the header as its first entry, so fewer than two entries means there are no data
  // rows.
  if (file->table.size() < 2) return fail(errorf("%s has a header and no rows: %w", path, ErrUsage));
  // Both id columns are required because rows are matched by them and nothing else.
  for (std::string_view col : {"product_id", "variant_id"}) {
    if (!file->index.contains(col))
      return fail(errorf("%s has no %s column, so no row can be matched to anything: %w", path, col, ErrUsage));
  }

  ProductSnapshot store;
  if (auto st = api::EachProductPage(client, ctx.cancel, 0,
                                     [&store](std::vector<Product>& page) {
                                       for (const Product& p : page) store.add(p);
                                     });
      !st)
    return fail(st.error());
  // index() runs once, after every page has been added and before the snapshot is diffed.
  store.index();
  auto diffed = diffProducts(*file, store);
  if (!diffed) return fail(diffed.error());
  std::vector<edit>& edits = *diffed;

  // Orders the edits by file row and then by field name, so the listing reads in file order. Edits
  // with equal row and field keep the order diffProducts gave them.
  std::stable_sort(edits.begin(), edits.end(), [](const edit& a, const edit& b) {
    return a.Row != b.Row ? a.Row < b.Row : a.Field < b.Field;
  });
  auto document = [&](bool dry) {
    json::Value doc = json::Value::object();
    doc.set("dry_run", dry);
    doc.set("edits", editList(edits));
    return doc;
  };
  // With nothing to change, the same document is reported whether or not this is a dry run, and no
  // request is made.
  if (edits.empty()) return emit(*ctx.out, asJSON, "Nothing differs from the store.\n", document(dryRun));

  std::string listing;
  // Each line names the variant when the edit belongs to one, and otherwise the product.
  for (const edit& e : edits) {
    listing += sprintf("  row %-4d %-18s %-16s %q → %q\n", e.Row, termSafe(e.VariantID.empty() ? e.ProductID : e.VariantID),
                       termSafe(e.Field), e.From, e.To);
  }
  // A dry run stops after the listing, before any request.
  if (dryRun) {
    return emit(*ctx.out, asJSON, listing + sprintf("\n%d field(s) would change. Nothing was sent.\n", edits.size()),
                document(true));
  }

  // Keyed by ID in a std::map, so each product or variant gets one request carrying all of its
  // changed cells, sent in ID order rather than file order. The keys view strings owned by store,
  // which lives until return.
  std::map<std::string_view, const api::Changes*> productOrder, variantOrder;
  std::map<std::string_view, std::string_view> variantProduct;
  for (size_t i = 0; i < store.products.size(); i++) {
    const StoredProduct& p = store.products[i];
    // changes is a 1-based index into store.changes, and 0 means none. An entry that is empty is
    // skipped too, so no empty update is sent.
    if (p.changes != 0 && !store.changes[p.changes - 1].empty()) productOrder[p.ID] = &store.changes[p.changes - 1];
  }
  for (size_t i = 0; i < store.variants.size(); i++) {
    const StoredVariant& v = store.variants[i];
    if (v.changes == 0 || store.changes[v.changes - 1].empty()) continue;
    variantOrder[v.ID] = &store.changes[v.changes - 1];
    // A variant update also needs its product's ID, which is taken from the product at index
    // rowProduct.
    variantProduct[v.ID] = store.products[v.rowProduct].ID;
  }
  // Every product is updated before any variant. The first failure returns at once, and the
  // requests already sent stay applied.
  for (const auto& [id, c] : productOrder) {
    if (auto st = api::UpdateProduct(client, ctx.cancel, id, *c); !st)
      return fail(errorf("updating product %s: %w", id, st.error()));
  }
  for (const auto& [id, c] : variantOrder) {
    if (auto st = api::UpdateVariant(client, ctx.cancel, variantProduct[id], id, *c); !st)
      return fail(errorf("updating variant %s: %w", id, st.error()));
  }
  // edits.size() counts changed cells, whereas the other two counts are of distinct products and
  // variants that were sent a request.
  return emit(*ctx.out, asJSON,
              listing + sprintf("\nApplied %d field(s) across %d product(s) and %d variant(s).\n", edits.size(),
                                productOrder.size(), variantOrder.size()),
              document(false));
}

}  // namespace

// Both run lambdas capture ctx by reference, so the Context must outlive the returned command.
std::unique_ptr<cli::Command> newProductsCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("products", "Export and import the catalogue as CSV");
  cmd->longHelp =
      "Writes one row per variant, with the product columns repeated, so a spreadsheet can edit it and push it "
      "back.\n\nIMPORT ONLY UPDATES. A row is matched by its product_id and variant_id and nothing else; a row "
      "missing them is refused rather than turned into a new product, because a flat file cannot express the "
      "option matrix a product needs to be created correctly.";

  auto exp = std::make_unique<cli::Command>("export", "Write the catalogue to a CSV file");
  exp->args = cli::NoArgs();
  // An empty --output means standard output.
  exp->flags().addString("output", 'o', "", "file to write (default: stdout)");
  exp->run = [&ctx](cli::Command& self, const cli::Args&) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    return runProductsExport(ctx, *client, self.getString("output"), jsonFlag(self));
  };

  auto imp = std::make_unique<cli::Command>("import <file>", "Apply a CSV back to the catalogue");
  imp->longHelp =
      "Sends only the cells that DIFFER from the store, so an untouched column is never rewritten and a stale "
      "export cannot quietly revert someone else's edit.\n\nRun with --dry-run first: it prints every field it "
      "would change, and sends nothing.";
  // The single argument is the CSV path, which reaches runProductsImport as args[0].
  imp->args = cli::ExactArgs(1);
  imp->flags().addBool("dry-run", 0, false, "report what would change and send nothing");
  imp->run = [&ctx](cli::Command& self, const cli::Args& args) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    return runProductsImport(ctx, *client, args[0], self.getBool("dry-run"), jsonFlag(self));
  };

  cmd->add(std::move(exp));
  cmd->add(std::move(imp));
  return cmd;
}

}  // namespace tb
