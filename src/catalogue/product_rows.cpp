/*
 * Lays out the rows of a products export and builds its export record, both while exporting and
 * afterwards from a file. productRows fills one 13-view array per row, reusing the product's
 * columns and a single price buffer, and passes it to a callback; recordProductRow turns such a
 * row into record items keyed by productRecordKey. productsRecordOf re-reads a CSV file instead,
 * taking each product from the first row naming it and each variant from the last, with booleans
 * and prices rewritten as the store would render them.
 */
#include "catalogue/product_rows.hpp"

#include <charconv>
#include <string>
#include <unordered_map>

#include "catalogue/snapshot.hpp"

namespace tb {

void productRows(const std::vector<api::Product>& products,
                 const std::function<void(const std::array<std::string_view, 13>&)>& each) {
  static const std::string kEmpty;
  // Shared by every variant, so row[8] is valid only until the next variant; 24 bytes hold any
  // int64 in decimal.
  char price[24];
  for (const api::Product& p : products) {
    // Columns 0 to 4 are set once per product; the variant columns 5 to 12 are overwritten for
    // each variant and stay empty for a product without any.
    std::array<std::string_view, 13> row{p.ID, p.Handle, p.Title, p.Status, p.Description ? *p.Description : kEmpty};
    if (p.Variants.empty()) {
      each(row);
      continue;
    }
    for (const api::Variant& v : p.Variants) {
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

// ('v', "42") gives the four bytes "v", NUL, "4", "2".
std::string productRecordKey(char kind, std::string_view id) {
  std::string k(1, kind);
  k.append(1, '\0').append(id);
  return k;
}

void recordProductRow(ExportRecordWriter& w, const std::array<std::string_view, 13>& row, bool firstOfProduct) {
  // Fields in ProductRecordField order: title, handle, description.
  if (firstOfProduct) w.add(productRecordKey('p', row[0]), {row[2], row[1], row[4]});
  // requires_shipping and currency_code are not recorded, and a row with no variant id adds no
  // variant item.
  if (!row[5].empty()) w.add(productRecordKey('v', row[5]), {row[6], row[7], row[8], row[10], row[11]});
}

std::string productsRecordOf(const CSVFile& file, std::string_view store) {
  auto column = [&file](std::string_view name) { return file.column(name); };
  auto cell = cellAt;
  const size_t cProduct = column("product_id"), cVariant = column("variant_id");
  std::unordered_map<std::string_view, size_t> firstRow, lastRow;
  std::vector<std::string_view> products, variants;  // in the order first named
  for (size_t i = 0; i < file.rows(); i++) {
    const csv::Record r = file.row(i);
    // emplace succeeds only the first time, so firstRow keeps a product's earliest row and
    // products lists each once, in first-named order.
    if (auto p = cell(r, cProduct); p && !p->empty() && firstRow.emplace(*p, i).second) products.push_back(*p);
    // insert_or_assign moves lastRow to the latest row but reports true only on the first insert,
    // so variants still lists each once.
    if (auto v = cell(r, cVariant); v && !v->empty() && lastRow.insert_or_assign(*v, i).second) variants.push_back(*v);
  }
  ExportRecordWriter w(kProductsKind, store);
  const size_t cTitle = column("title"), cHandle = column("handle"), cDescription = column("description");
  for (std::string_view p : products) {
    const csv::Record r = file.row(firstRow[p]);
    w.add(productRecordKey('p', p), {cell(r, cTitle), cell(r, cHandle), cell(r, cDescription)});
  }
  const size_t cTitleV = column("variant_title"), cSKU = column("sku"), cPrice = column("price_minor"),
               cManage = column("manage_inventory"), cBackorder = column("allow_backorder");
  // A boolean as the store now renders it: "TRUE" was sent as true, and reads "true".
  auto boolean = [&cell](const csv::Record& r, size_t c) {
    auto text = cell(r, c);
    auto b = text ? parseBool(*text) : std::nullopt;
    // A text that parseBool rejects is recorded as written.
    return b ? std::optional<std::string_view>(boolText(b)) : text;
  };
  // A price likewise: "+01999" was sent as 1999.
  char price[24];
  // price is overwritten on each call; each add uses only one number view, so one buffer is
  // enough.
  auto number = [&cell, &price](const csv::Record& r, size_t c) {
    auto text = cell(r, c);
    auto n = text ? parseInt64(*text) : std::nullopt;
    if (!n) return text;
    return std::optional<std::string_view>(
        std::string_view(price, static_cast<size_t>(std::to_chars(price, price + sizeof price, *n).ptr - price)));
  };
  for (std::string_view v : variants) {
    const csv::Record r = file.row(lastRow[v]);
    w.add(productRecordKey('v', v), {cell(r, cTitleV), cell(r, cSKU), number(r, cPrice), boolean(r, cManage),
                                     boolean(r, cBackorder)});
  }
  return std::move(w).finish();
}

}  // namespace tb
