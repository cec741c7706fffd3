// The rows of a products export: the column table and one row per variant, the
// product's columns repeated on each.
#pragma once

#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "api/products.hpp"
#include "catalogue/csv_file.hpp"
#include "catalogue/export_record.hpp"

namespace tb {

// The header of the export, in order.
constexpr std::array<std::string_view, 13> kColumns{
    "product_id", "handle",    "title",       "status",         "description",     "variant_id",       "variant_title",
    "sku",        "price_minor", "currency_code", "manage_inventory", "allow_backorder", "requires_shipping"};

// Each row of the export in order, one per variant (a product without variants gives
// one row with empty variant cells). The views are valid during the call only.
void productRows(const std::vector<api::Product>& products,
                 const std::function<void(const std::array<std::string_view, 13>&)>& each);

// The export record of a products file: an item for each product ("p", NUL, its id)
// with the fields below, and for each variant ("v", NUL, its id); each value as the
// export wrote it. An import compares it with the cell as it reads it (trimmed), so a
// stored value with spaces at its ends counts as changed in the file, as it does
// without a record.
std::string productRecordKey(char kind, std::string_view id);
enum ProductRecordField : size_t { kRecTitle, kRecHandle, kRecDescription };
enum VariantRecordField : size_t { kRecVariantTitle, kRecSKU, kRecPrice, kRecManage, kRecBackorder };
inline constexpr std::string_view kProductsKind = "products";

// Adds the items of one exported row (a product's first row adds the product too).
void recordProductRow(ExportRecordWriter& w, const std::array<std::string_view, 13>& row, bool firstOfProduct);

// The record of a file as it now stands, for after an import that sent everything:
// each product as the first row naming it has it, each variant as the last, each cell
// as the import reads it.
std::string productsRecordOf(const CSVFile& file, std::string_view store);

}  // namespace tb
