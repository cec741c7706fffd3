#include "api/localisation.hpp"

#include "base/format.hpp"
#include "base/url.hpp"

namespace tb::api {
namespace {

struct IDOnly {
  std::string ID;
};

bool fromJSON(const json::Value& v, IDOnly& out) { return readMember(v, "id", out.ID); }

}  // namespace

Result<std::vector<std::string>> ListResourceIDs(Client& c, const CancelContext& ctx, std::string_view type) {
  const TranslatableType* found = nullptr;
  std::string names;
  for (const auto& t : kTranslatableTypes) {
    if (t.type == type) found = &t;
    names += (names.empty() ? "" : " ") + std::string(t.type);
  }
  if (found == nullptr) return fail(errorf("%q is not a translatable resource type; use one of [%s]", type, names));
  auto listed = c.listAll<IDOnly>(ctx, std::string(found->path) + "?limit=100");
  if (!listed) return fail(listed.error());
  std::vector<std::string> ids;
  ids.reserve(listed->size());
  for (IDOnly& r : *listed)
    if (!r.ID.empty()) ids.push_back(std::move(r.ID));
  return ids;
}

Result<std::vector<Translation>> ListTranslations(Client& c, const CancelContext& ctx, std::string_view type,
                                                  std::string_view id, std::string_view locale) {
  std::vector<std::pair<std::string, std::string>> q{
      {"limit", "100"}, {"resource_type", std::string(type)}, {"resource_id", std::string(id)}};
  if (!locale.empty()) q.emplace_back("locale", std::string(locale));
  return c.listAll<Translation>(ctx, "/api/v1/translations?" + formEncode(q));
}

Status UpsertTranslation(Client& c, const CancelContext& ctx, const Translation& t) {
  json::Value body = json::Value::object();
  body.set("field", t.Field);
  body.set("locale", t.Locale);
  body.set("resource_id", t.ResourceID);
  body.set("resource_type", t.ResourceType);
  body.set("value", t.Value);
  return c.do_<void>(ctx, "PUT", "/api/v1/translations", body);
}

Result<std::vector<Locale>> ListLocales(Client& c, const CancelContext& ctx) {
  return c.listAll<Locale>(ctx, "/api/v1/locales");
}

bool fromJSON(const json::Value& v, Translation& out) {
  return readMember(v, "id", out.ID) && readMember(v, "resource_type", out.ResourceType) &&
         readMember(v, "resource_id", out.ResourceID) && readMember(v, "field", out.Field) &&
         readMember(v, "locale", out.Locale) && readMember(v, "value", out.Value) &&
         readMember(v, "origin", out.Origin);
}

bool fromJSON(const json::Value& v, Locale& out) {
  return readMember(v, "code", out.Code) && readMember(v, "name", out.Name) &&
         readMember(v, "is_default", out.IsDefault);
}

json::Value toJSON(const Translation& t) {
  json::Value o = json::Value::object();
  if (!t.ID.empty()) o.set("id", t.ID);
  o.set("resource_type", t.ResourceType);
  o.set("resource_id", t.ResourceID);
  o.set("field", t.Field);
  o.set("locale", t.Locale);
  o.set("value", t.Value);
  if (!t.Origin.empty()) o.set("origin", t.Origin);
  return o;
}

json::Value toJSON(const Locale& l) {
  json::Value o = json::Value::object();
  o.set("code", l.Code);
  if (!l.Name.empty()) o.set("name", l.Name);
  if (l.IsDefault) o.set("is_default", l.IsDefault);
  return o;
}

}  // namespace tb::api
