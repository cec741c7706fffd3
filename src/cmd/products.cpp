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
#include "cmd/exchange.hpp"
#include "cmd/output.hpp"
#include "cmd/target.hpp"

namespace tb {
namespace {

using api::Product;
using api::Variant;

constexpr std::array<std::string_view, 13> kColumns{
    "product_id", "handle",    "title",       "status",         "description",     "variant_id",       "variant_title",
    "sku",        "price_minor", "currency_code", "manage_inventory", "allow_backorder", "requires_shipping"};

std::string_view boolText(const std::optional<bool>& b) {
  if (!b) return "";
  return *b ? "true" : "false";
}

// Go's strconv.ParseBool.
std::optional<bool> parseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return std::nullopt;
}

}  // namespace

// Each row of the export in order, one per variant (a product without variants gives
// one row with empty variant cells). The views are valid during the call only.
void productRows(const std::vector<Product>& products,
                 const std::function<void(const std::array<std::string_view, 13>&)>& each) {
  static const std::string kEmpty;
  char price[24];
  for (const Product& p : products) {
    std::array<std::string_view, 13> row{p.ID, p.Handle, p.Title, p.Status, p.Description ? *p.Description : kEmpty};
    if (p.Variants.empty()) {
      each(row);
      continue;
    }
    for (const Variant& v : p.Variants) {
      auto end = std::to_chars(price, price + sizeof price, v.PriceMinor).ptr;
      row[5] = v.ID;
      row[6] = v.Title;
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

Status runProductsExport(Context& ctx, api::Client& client, const std::string& output, bool asJSON) {
  auto products = api::ListProducts(client, ctx.cancel, 0);
  if (!products) return fail(products.error());

  ExportOutput out;
  if (auto st = out.open(ctx, output); !st) return st;
  csv::Writer w([&out](std::string_view bytes) { return out.write(bytes); });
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
  if (!failed) return failed;
  if (auto st = w.flush(); !st) return fail(errorf("could not write the csv: %w", st.error()));
  if (!out.toFile()) return out.finish();
  if (auto st = out.finish(); !st) return fail(errorf("could not finish writing %s: %w", output, st.error()));

  json::Value doc = json::Value::object();
  doc.set("output", output);
  doc.set("products", products->size());
  doc.set("rows", rows);
  return emit(*ctx.out, asJSON, sprintf("Wrote %s (%d products, %d rows)\n", termSafe(output), products->size(), rows),
              doc);
}

Status runProductsImport(Context& ctx, api::Client& client, const std::string& path, bool dryRun, bool asJSON) {
  auto file = loadCSV(ctx, path);
  if (!file) return fail(file.error());
  if (file->table.size() < 2) return fail(errorf("%s has a header and no rows: %w", path, ErrUsage));
  for (std::string_view col : {"product_id", "variant_id"}) {
    if (!file->index.contains(col))
      return fail(errorf("%s has no %s column, so no row can be matched to anything: %w", path, col, ErrUsage));
  }

  auto listed = api::ListProducts(client, ctx.cancel, 0);
  if (!listed) return fail(listed.error());
  // One lookup per row and identifier: each entry holds the stored record, its pending
  // changes and, for a variant, the product of the last row that named it.
  struct productEntry {
    const Product* p;
    api::Changes changes;
  };
  struct variantEntry {
    const Variant* v;
    std::string_view product;
    api::Changes changes;
  };
  std::unordered_map<std::string_view, productEntry> products;
  std::unordered_map<std::string_view, variantEntry> variants;
  products.reserve(listed->size());
  size_t variantCount = 0;
  for (const Product& p : *listed) variantCount += p.Variants.size();
  variants.reserve(variantCount);
  for (const Product& p : *listed) {
    products.try_emplace(p.ID, productEntry{&p, {}});
    for (const Variant& v : p.Variants) variants.try_emplace(v.ID, variantEntry{&v, {}, {}});
  }

  std::vector<edit> edits;
  static const std::string kEmpty;

  for (size_t i = 0; i < file->rows(); i++) {
    const csv::Record rec = file->row(i);
    const int64_t row = static_cast<int64_t>(i) + 2;
    const std::string_view pid = file->cell(rec, "product_id").value_or("");
    if (pid.empty())
      return fail(errorf("row %d has no product_id; import only updates, it does not create: %w", row, ErrUsage));
    auto pit = products.find(pid);
    if (pit == products.end())
      return fail(errorf("row %d names product %s, which this store does not have: %w", row, termSafe(pid), ErrUsage));
    const Product& p = *pit->second.p;
    api::Changes* pc = &pit->second.changes;
    for (std::string_view field : {"title", "handle", "description"}) {
      auto c = file->cell(rec, field);
      if (!c) continue;
      const std::string& stored = field == "title" ? p.Title : field == "handle" ? p.Handle : p.Description ? *p.Description : kEmpty;
      if (*c == stored) continue;
      if (pc->contains(field)) continue;
      pc->emplace(std::string(field), json::Value(*c));
      edits.push_back({row, p.ID, "", std::string(field), stored, std::string(*c)});
    }

    const std::string_view vid = file->cell(rec, "variant_id").value_or("");
    if (vid.empty()) continue;
    auto vit = variants.find(vid);
    if (vit == variants.end())
      return fail(errorf("row %d names variant %s, which this store does not have: %w", row, termSafe(vid), ErrUsage));
    const Variant& v = *vit->second.v;
    vit->second.product = p.ID;
    api::Changes* vc = &vit->second.changes;
    auto change = [&](std::string_view field, json::Value value, std::string from, std::string_view to) {
      (*vc)[std::string(field)] = std::move(value);
      edits.push_back({row, p.ID, v.ID, std::string(field), std::move(from), std::string(to)});
    };
    if (auto c = file->cell(rec, "variant_title"); c && *c != v.Title) change("title", json::Value(*c), v.Title, *c);
    if (auto c = file->cell(rec, "sku"); c && *c != (v.SKU ? *v.SKU : kEmpty))
      change("sku", json::Value(*c), v.SKU ? *v.SKU : kEmpty, *c);
    if (auto c = file->cell(rec, "price_minor"); c && !c->empty()) {
      auto n = parseInt64(*c);
      if (!n || *n < 0)
        return fail(errorf("row %d: price_minor %q is not a whole number of minor units (1999 for 19.99): %w", row, *c,
                           ErrUsage));
      if (*n != v.PriceMinor) change("price_minor", json::Value(*n), std::to_string(v.PriceMinor), *c);
    }
    for (std::string_view col : {"manage_inventory", "allow_backorder"}) {
      auto c = file->cell(rec, col);
      if (!c || c->empty()) continue;
      const std::string_view stored = boolText(col == "manage_inventory" ? v.ManageInventory : v.AllowBackorder);
      if (*c == stored) continue;
      auto b = parseBool(*c);
      if (!b) return fail(errorf("row %d: %s %q is not true or false: %w", row, col, *c, ErrUsage));
      change(col, json::Value(*b), std::string(stored), *c);
    }
  }

  std::stable_sort(edits.begin(), edits.end(), [](const edit& a, const edit& b) {
    return a.Row != b.Row ? a.Row < b.Row : a.Field < b.Field;
  });
  auto document = [&](bool dry) {
    json::Value doc = json::Value::object();
    doc.set("dry_run", dry);
    doc.set("edits", editList(edits));
    return doc;
  };
  if (edits.empty()) return emit(*ctx.out, asJSON, "Nothing differs from the store.\n", document(dryRun));

  std::string listing;
  for (const edit& e : edits) {
    listing += sprintf("  row %-4d %-18s %-16s %q → %q\n", e.Row, termSafe(e.VariantID.empty() ? e.ProductID : e.VariantID),
                       termSafe(e.Field), e.From, e.To);
  }
  if (dryRun) {
    return emit(*ctx.out, asJSON, listing + sprintf("\n%d field(s) would change. Nothing was sent.\n", edits.size()),
                document(true));
  }

  std::map<std::string_view, const api::Changes*> productOrder, variantOrder;
  std::map<std::string_view, std::string_view> variantProduct;
  for (const auto& [id, e] : products)
    if (!e.changes.empty()) productOrder[id] = &e.changes;
  for (const auto& [id, e] : variants) {
    if (e.changes.empty()) continue;
    variantOrder[id] = &e.changes;
    variantProduct[id] = e.product;
  }
  for (const auto& [id, c] : productOrder) {
    if (auto st = api::UpdateProduct(client, ctx.cancel, id, *c); !st)
      return fail(errorf("updating product %s: %w", id, st.error()));
  }
  for (const auto& [id, c] : variantOrder) {
    if (auto st = api::UpdateVariant(client, ctx.cancel, variantProduct[id], id, *c); !st)
      return fail(errorf("updating variant %s: %w", id, st.error()));
  }
  return emit(*ctx.out, asJSON,
              listing + sprintf("\nApplied %d field(s) across %d product(s) and %d variant(s).\n", edits.size(),
                                productOrder.size(), variantOrder.size()),
              document(false));
}

}  // namespace

std::unique_ptr<cli::Command> newProductsCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("products", "Export and import the catalogue as CSV");
  cmd->longHelp =
      "Writes one row per variant, with the product columns repeated, so a spreadsheet can edit it and push it "
      "back.\n\nIMPORT ONLY UPDATES. A row is matched by its product_id and variant_id and nothing else; a row "
      "missing them is refused rather than turned into a new product, because a flat file cannot express the "
      "option matrix a product needs to be created correctly.";

  auto exp = std::make_unique<cli::Command>("export", "Write the catalogue to a CSV file");
  exp->args = cli::NoArgs();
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
