// The theme translation endpoint: a Shopify Online Store 2.0 theme's JSON files in,
// a builder document out. Deterministic: the same files always give the same answer.
#pragma once

#include "base/json.hpp"
#include "exchange.hpp"

namespace emu {

// POST /api/v1/storefront-theme-translations with `body`, the request's JSON object:
// the texts of settings_data, index (required), product, collection, header_group and
// footer_group. 422 names a file that is not a JSON object of the expected shape.
Response translateTheme(const tb::json::Value& body);

}  // namespace emu
