// `products export`: the catalogue as one CSV row per variant, to standard output or
// a file.
#include "api/products.hpp"
#include "base/csv.hpp"
#include "base/format.hpp"
#include "catalogue/product_rows.hpp"
#include "cmd/products/products.hpp"
#include "cmdutil/catalogue_io.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"
#include "cmdutil/progress.hpp"

namespace tb {
namespace {

// Writes the catalogue as CSV in productRows' layout, while a progress display follows the client
// during the listing. When the output keeps a record, every row also goes into an export record
// tagged with the products kind and the store name. The record is attached to the output only
// after every row has been written. out.end then receives the writer, the error format and the
// summary.
Status runProductsExport(Context& ctx, api::Client& client, const std::string& output, const std::string& store,
                         bool asJSON) {
  Progress progress(ctx, asJSON, "Exporting products");
  progress.follow(client);
  progress.start();
  auto products = api::ListProducts(client, ctx.cancel, 0);
  progress.end();
  if (!products) return fail(products.error());

  ExportOutput out;
  if (auto st = out.open(ctx, output); !st) return st;
  csv::Writer w([&out](std::string_view bytes) { return out.write(bytes); });
  std::vector<std::string_view> fields(kColumns.begin(), kColumns.end());
  if (auto st = w.write(fields); !st) return fail(errorf("could not write the header: %w", st.error()));
  size_t rows = 0;
  Status failed;
  std::optional<ExportRecordWriter> record;
  // A record is built only when the output keeps one.
  if (out.keepsRecord()) record.emplace(kProductsKind, store);
  std::string_view lastProduct;
  productRows(*products, [&](const std::array<std::string_view, 13>& row) {
    if (!failed) return;
    fields.assign(row.begin(), row.end());
    if (auto st = w.write(fields); !st) failed = fail(errorf("could not write a row: %w", st.error()));
    // All rows of one product view the same ID string, so a change in its data pointer marks the
    // first row of a new product. rows == 0 covers the first row, while lastProduct is still
    // empty.
    if (record) recordProductRow(*record, row, rows == 0 || row[0].data() != lastProduct.data());
    lastProduct = row[0];
    rows++;
  });
  if (!failed) return failed;
  // A failed write has already returned, so a record is attached only when every row was written.
  if (record) out.setRecord(std::move(*record).finish());

  json::Value doc = json::Value::object();
  doc.set("output", output);
  doc.set("products", products->size());
  doc.set("rows", rows);
  return out.end(w, asJSON, "could not finish writing %s: %w",
                 sprintf("Wrote %s (%d products, %d rows)\n", termSafe(output), products->size(), rows), doc);
}

}  // namespace

std::unique_ptr<cli::Command> newProductsExportCmd(Context& ctx) {
  auto exp = std::make_unique<cli::Command>("export", "Write the catalogue to a CSV file");
  exp->args = cli::NoArgs();
  exp->longHelp = exportRecordHelp("products.csv");
  exp->flags().addString("output", 'o', "", "file to write (default: stdout)");
  exp->run = [&ctx](cli::Command& self, const cli::Args&) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    auto store = recordStore(self, ctx);
    if (!store) return fail(store.error());
    return runProductsExport(ctx, *client, self.getString("output"), *store, jsonFlag(self));
  };
  return exp;
}

}  // namespace tb
