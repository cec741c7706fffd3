#include "themefile/shopify.hpp"

#include <sys/stat.h>

#include <string_view>

#include "base/files.hpp"
#include "base/format.hpp"
#include "themefile/themefile.hpp"

namespace tb::themefile {
namespace {

using api::ThemeFiles;

// The Shopify files that are read, in this order.
struct ShopifyFile {
  std::string_view path;
  bool required;
  std::string ThemeFiles::*field;
};
constexpr ShopifyFile kShopifyFiles[] = {
    {"templates/index.json", true, &ThemeFiles::Index},
    {"config/settings_data.json", false, &ThemeFiles::SettingsData},
    {"templates/product.json", false, &ThemeFiles::Product},
    {"templates/collection.json", false, &ThemeFiles::Collection},
    {"sections/header-group.json", false, &ThemeFiles::HeaderGroup},
    {"sections/footer-group.json", false, &ThemeFiles::FooterGroup},
};

}  // namespace

bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

Result<ThemeFiles> readShopifyTheme(const std::string& src, const std::string& root) {
  ThemeFiles files;
  for (const ShopifyFile& f : kShopifyFiles) {
    // Never waits on a pipe, and refuses a file far larger than any theme file.
    auto text = readRegular(joinPath(root, f.path), kConfigLimit, "a theme file");
    if (text) {
      files.*f.field = std::move(*text);
      continue;
    }
    // A file that is there but cannot be read is an error, not a file to do without.
    if (!text.error().is(ErrNotExist)) return fail(text.error());
    if (!f.required) continue;
    if (exists(joinPath(root, "templates/index.liquid"))) {
      return fail(errorf("%s is a pre-Online-Store-2.0 theme: it has templates/index.liquid and no %s, so its "
                         "layout lives in Liquid rather than in the JSON this reads. There is nothing here to "
                         "translate: %w",
                         src, f.path, ErrUsage));
    }
    return fail(errorf("%s does not look like a Shopify theme: no %s. Pull one first with `shopify theme pull`: %w",
                       src, f.path, ErrUsage));
  }
  return files;
}

json::Value translatedDocument(const api::ThemeTranslation& t) {
  json::Value doc = json::Value::object();
  doc.set("global", t.Global);
  json::Value order = json::Value::array();
  for (const std::string& key : t.SectionOrder) order.push(key);
  doc.set("sectionOrder", std::move(order));
  json::Value sections = json::Value::object();
  for (const auto& [key, section] : t.Sections) sections.set(key, section);
  doc.set("sections", std::move(sections));
  doc.set("version", json::Value::integer(t.Version));
  return doc;
}

int64_t schemaVersionFor(const std::string& target, const api::OnlineStore& store) {
  auto text = readRegular(target, kConfigLimit, "a builder document");
  if (!text) return store.SchemaVersion;
  auto on = json::parse(*text);
  const json::Value* v = on && on->isObject() ? on->find("schema_version") : nullptr;
  auto n = v ? v->asInt() : std::nullopt;
  return n && *n > 0 ? *n : store.SchemaVersion;
}

}  // namespace tb::themefile
