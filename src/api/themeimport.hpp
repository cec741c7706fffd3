// The platform's translation of a Shopify Online Store 2.0 theme: its JSON
// configuration files go in as text, and a builder document comes back, with what had
// no equivalent here listed apart.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "base/cancel.hpp"
#include "base/error.hpp"
#include "base/json.hpp"

namespace tb::api {

// The text of each Shopify file exactly as read; empty when the theme has none.
struct ThemeFiles {
  std::string SettingsData;  // config/settings_data.json
  std::string Index;         // templates/index.json
  std::string Product;       // templates/product.json
  std::string Collection;    // templates/collection.json
  std::string HeaderGroup;   // sections/header-group.json
  std::string FooterGroup;   // sections/footer-group.json
};

struct UnmappedSection {
  std::string ShopifyType;  // the Shopify section type
  std::string Source;       // where it was found
  std::string Reason;       // why it did not come across
};

struct ThemeTranslation {
  int64_t Version = 0;
  json::Value Global;                           // the document's global settings
  std::vector<std::pair<std::string, json::Value>> Sections;  // by key, in the order sent
  std::vector<std::string> SectionOrder;
  std::vector<UnmappedSection> Unmapped;
};

json::Value toJSON(const ThemeFiles& f);
bool fromJSON(const json::Value& v, UnmappedSection& out);
bool fromJSON(const json::Value& v, ThemeTranslation& out);

// POST /api/v1/storefront-theme-translations.
Result<ThemeTranslation> TranslateTheme(Client& c, const CancelContext& ctx, const ThemeFiles& files);

}  // namespace tb::api
