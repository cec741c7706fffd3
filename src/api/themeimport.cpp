#include "api/themeimport.hpp"

namespace tb::api {

json::Value toJSON(const ThemeFiles& f) {
  json::Value o = json::Value::object();
  o.set("settings_data", f.SettingsData);
  o.set("index", f.Index);
  o.set("product", f.Product);
  o.set("collection", f.Collection);
  o.set("header_group", f.HeaderGroup);
  o.set("footer_group", f.FooterGroup);
  return o;
}

bool fromJSON(const json::Value& v, UnmappedSection& out) {
  return readMember(v, "shopify_type", out.ShopifyType) && readMember(v, "source", out.Source) &&
         readMember(v, "reason", out.Reason);
}

bool fromJSON(const json::Value& v, ThemeTranslation& out) {
  if (!readMember(v, "version", out.Version) || !readMember(v, "global", out.Global) ||
      !readMember(v, "sectionOrder", out.SectionOrder) || !readMember(v, "unmapped", out.Unmapped))
    return false;
  const json::Value* sections = v.isObject() ? v.find("sections") : nullptr;
  if (sections == nullptr || sections->isNull()) return true;
  if (!sections->isObject()) return false;
  for (const auto& [key, section] : sections->members()) out.Sections.emplace_back(key, section);
  return true;
}

Result<ThemeTranslation> TranslateTheme(Client& c, const CancelContext& ctx, const ThemeFiles& files) {
  return c.do_<ThemeTranslation>(ctx, "POST", "/api/v1/storefront-theme-translations", files);
}

}  // namespace tb::api
