// The rows of a products export: the column table and one row per variant, the
// product's columns repeated on each.
#pragma once

#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "api/products.hpp"

namespace tb {

// The header of the export, in order.
constexpr std::array<std::string_view, 13> kColumns{
    "product_id", "handle",    "title",       "status",         "description",     "variant_id",       "variant_title",
    "sku",        "price_minor", "currency_code", "manage_inventory", "allow_backorder", "requires_shipping"};

// Each row of the export in order, one per variant (a product without variants gives
// one row with empty variant cells). The views are valid during the call only.
void productRows(const std::vector<api::Product>& products,
                 const std::function<void(const std::array<std::string_view, 13>&)>& each);

}  // namespace tb
