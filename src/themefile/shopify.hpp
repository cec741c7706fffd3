// A Shopify Online Store 2.0 theme read for translation, and the translated builder
// document in the form a theme directory holds it. Only the theme's JSON
// configuration files are read; no Liquid.
#pragma once

#include <cstdint>
#include <string>

#include "api/templates.hpp"
#include "api/themeimport.hpp"
#include "base/error.hpp"
#include "base/json.hpp"

namespace tb::themefile {

// Whether anything at all is at `path`.
bool exists(const std::string& path);

// The JSON files of the Shopify theme at `root`, the directory the user named `src`
// (messages name it so). templates/index.json is required: without it the error says
// whether this is a pre-2.0 theme (templates/index.liquid) or no theme at all, and
// wraps ErrUsage. Other files may be missing; a file that is there but cannot be read
// is an error.
Result<api::ThemeFiles> readShopifyTheme(const std::string& src, const std::string& root);

// The translated document, keys in the order people read it: global, sectionOrder,
// sections, version. What was left out is reported, not written.
json::Value translatedDocument(const api::ThemeTranslation& t);

// The schema version to write into the builder document at `target`: the positive one
// already there, else the store's.
int64_t schemaVersionFor(const std::string& target, const api::OnlineStore& store);

}  // namespace tb::themefile
