#include "api/products.hpp"

#include "base/format.hpp"
#include "base/url.hpp"

namespace tb::api {
namespace {

constexpr std::string_view kProducts = "/api/v1/products";
constexpr std::string_view kRedirects = "/api/v1/redirects";
constexpr std::string_view kMetafields = "/api/v1/metafields";
constexpr std::string_view kDefinitions = "/api/v1/metafield-definitions";

// Member `key` as its raw JSON text; missing leaves `out` alone.
bool readRaw(const json::Value& obj, std::string_view key, std::string& out) {
  if (obj.isNull()) return true;
  if (!obj.isObject()) return false;
  if (const json::Value* m = obj.find(key)) out = m->raw().empty() ? json::write(*m) : m->raw();
  return true;
}

json::Value changesBody(const Changes& changes) {
  json::Value body = json::Value::object();
  for (const auto& [k, v] : changes) body.set(k, v);
  return body;
}

// The raw JSON value as a compact value that json::write prints as its text.
json::Value rawValue(const std::string& text) {
  if (text.empty()) return json::Value();
  auto v = json::parse(text, {.keepRaw = true});
  if (!v) return json::Value();
  return std::move(*v);
}

void setIf(json::Value& obj, std::string_view key, const std::string& v) {
  if (!v.empty()) obj.set(std::string(key), v);
}

json::Value redirectBody(const Redirect& r) {
  json::Value body = json::Value::object();
  body.set("from_path", r.FromPath);
  if (r.StatusCode != 0) body.set("status_code", r.StatusCode);
  body.set("to_path", r.ToPath);
  return body;
}

}  // namespace

Result<std::string> idSegment(std::string_view what, std::string_view id) {
  if (id.empty() || id == "." || id == "..") return fail(errorf("%s %q cannot be used in a request path", what, id));
  return pathEscape(id);
}

Result<std::vector<Product>> ListProducts(Client& c, const CancelContext& ctx, int limit) {
  if (limit < 1 || limit > 99) limit = 100;
  return c.listAll<Product>(ctx, sprintf("%s?limit=%d", kProducts, limit));
}

Status EachProductPage(Client& c, const CancelContext& ctx, int limit,
                       const std::function<void(std::vector<Product>&)>& each) {
  if (limit < 1 || limit > 99) limit = 100;
  std::vector<Product> page;
  return c.doPages(ctx, sprintf("%s?limit=%d", kProducts, limit), [&](const json::Value& data) {
    if (!fromJSON(data, page)) return false;
    each(page);
    return true;
  });
}

Status UpdateProduct(Client& c, const CancelContext& ctx, std::string_view productID, const Changes& changes) {
  if (changes.empty()) return {};
  auto seg = idSegment("product", productID);
  if (!seg) return fail(seg.error());
  return c.do_<void>(ctx, "PATCH", std::string(kProducts) + "/" + *seg, changesBody(changes));
}

Status UpdateVariant(Client& c, const CancelContext& ctx, std::string_view productID, std::string_view variantID,
                     const Changes& changes) {
  if (changes.empty()) return {};
  auto p = idSegment("product", productID);
  if (!p) return fail(p.error());
  auto v = idSegment("variant", variantID);
  if (!v) return fail(v.error());
  return c.do_<void>(ctx, "PATCH", std::string(kProducts) + "/" + *p + "/variants/" + *v, changesBody(changes));
}

Result<std::vector<Redirect>> ListRedirects(Client& c, const CancelContext& ctx) {
  return c.listAll<Redirect>(ctx, kRedirects);
}

Status CreateRedirect(Client& c, const CancelContext& ctx, const Redirect& r) {
  return c.do_<void>(ctx, "POST", kRedirects, redirectBody(r));
}

Status UpdateRedirect(Client& c, const CancelContext& ctx, std::string_view id, const Redirect& r) {
  auto seg = idSegment("redirect", id);
  if (!seg) return fail(seg.error());
  return c.do_<void>(ctx, "PATCH", std::string(kRedirects) + "/" + *seg, redirectBody(r));
}

static std::string metafieldsPath(std::string_view resourceType, std::string_view resourceID) {
  std::vector<std::pair<std::string, std::string>> q{{"limit", "100"}};
  if (!resourceType.empty()) q.emplace_back("resource_type", std::string(resourceType));
  if (!resourceID.empty()) q.emplace_back("resource_id", std::string(resourceID));
  return std::string(kMetafields) + "?" + formEncode(q);
}

Result<std::vector<Metafield>> ListMetafields(Client& c, const CancelContext& ctx, std::string_view resourceType,
                                              std::string_view resourceID) {
  return c.listAll<Metafield>(ctx, metafieldsPath(resourceType, resourceID));
}

Status EachMetafieldPage(Client& c, const CancelContext& ctx, std::string_view resourceType,
                         std::string_view resourceID, const std::function<void(std::vector<Metafield>&)>& each) {
  std::vector<Metafield> page;
  return c.doPages(ctx, metafieldsPath(resourceType, resourceID), [&](const json::Value& data) {
    if (!fromJSON(data, page)) return false;
    each(page);
    return true;
  });
}

Status UpsertMetafield(Client& c, const CancelContext& ctx, const Metafield& m) {
  json::Value body = json::Value::object();
  body.set("resource_type", m.ResourceType);
  body.set("resource_id", m.ResourceID);
  setIf(body, "definition_id", m.DefinitionID);
  if (!m.Value.empty()) body.set("value", rawValue(m.Value));
  return c.do_<void>(ctx, "PUT", kMetafields, body);
}

Result<std::vector<MetafieldDefinition>> ListMetafieldDefinitions(Client& c, const CancelContext& ctx) {
  return c.listAll<MetafieldDefinition>(ctx, std::string(kDefinitions) + "?limit=100");
}

bool fromJSON(const json::Value& v, Variant& out) {
  return readMember(v, "id", out.ID) && readMember(v, "title", out.Title) && readMember(v, "sku", out.SKU) &&
         readMember(v, "price_minor", out.PriceMinor) && readMember(v, "currency_code", out.CurrencyCode) &&
         readMember(v, "manage_inventory", out.ManageInventory) &&
         readMember(v, "allow_backorder", out.AllowBackorder) &&
         readMember(v, "requires_shipping", out.RequiresShipping);
}

bool fromJSON(const json::Value& v, Product& out) {
  return readMember(v, "id", out.ID) && readMember(v, "handle", out.Handle) && readMember(v, "title", out.Title) &&
         readMember(v, "subtitle", out.Subtitle) && readMember(v, "description", out.Description) &&
         readMember(v, "status", out.Status) && readMember(v, "variants", out.Variants);
}

bool fromJSON(const json::Value& v, Redirect& out) {
  return readMember(v, "id", out.ID) && readMember(v, "from_path", out.FromPath) &&
         readMember(v, "to_path", out.ToPath) && readMember(v, "status_code", out.StatusCode) &&
         readMember(v, "source", out.Source);
}

bool fromJSON(const json::Value& v, Metafield& out) {
  return readMember(v, "id", out.ID) && readMember(v, "resource_type", out.ResourceType) &&
         readMember(v, "resource_id", out.ResourceID) && readMember(v, "namespace", out.Namespace) &&
         readMember(v, "key", out.Key) && readMember(v, "definition_id", out.DefinitionID) &&
         readRaw(v, "value", out.Value);
}

bool fromJSON(const json::Value& v, MetafieldDefinition& out) {
  return readMember(v, "id", out.ID) && readMember(v, "resource_type", out.ResourceType) &&
         readMember(v, "namespace", out.Namespace) && readMember(v, "key", out.Key) &&
         readMember(v, "type", out.Type) && readMember(v, "label", out.Label) &&
         readMember(v, "description", out.Description) && readRaw(v, "validation", out.Validation);
}

json::Value toJSON(const Variant& v) {
  json::Value o = json::Value::object();
  setIf(o, "id", v.ID);
  setIf(o, "title", v.Title);
  if (v.SKU) o.set("sku", *v.SKU);
  if (v.PriceMinor != 0) o.set("price_minor", v.PriceMinor);
  setIf(o, "currency_code", v.CurrencyCode);
  if (v.ManageInventory) o.set("manage_inventory", *v.ManageInventory);
  if (v.AllowBackorder) o.set("allow_backorder", *v.AllowBackorder);
  if (v.RequiresShipping) o.set("requires_shipping", *v.RequiresShipping);
  return o;
}

json::Value toJSON(const Product& p) {
  json::Value o = json::Value::object();
  setIf(o, "id", p.ID);
  setIf(o, "handle", p.Handle);
  setIf(o, "title", p.Title);
  if (p.Subtitle) o.set("subtitle", *p.Subtitle);
  if (p.Description) o.set("description", *p.Description);
  setIf(o, "status", p.Status);
  if (!p.Variants.empty()) {
    json::Value list = json::Value::array();
    for (const Variant& v : p.Variants) list.push(toJSON(v));
    o.set("variants", std::move(list));
  }
  return o;
}

json::Value toJSON(const Redirect& r) {
  json::Value o = json::Value::object();
  setIf(o, "id", r.ID);
  o.set("from_path", r.FromPath);
  o.set("to_path", r.ToPath);
  if (r.StatusCode != 0) o.set("status_code", r.StatusCode);
  setIf(o, "source", r.Source);
  return o;
}

json::Value toJSON(const Metafield& m) {
  json::Value o = json::Value::object();
  setIf(o, "id", m.ID);
  o.set("resource_type", m.ResourceType);
  o.set("resource_id", m.ResourceID);
  setIf(o, "namespace", m.Namespace);
  setIf(o, "key", m.Key);
  setIf(o, "definition_id", m.DefinitionID);
  if (!m.Value.empty()) o.set("value", rawValue(m.Value));
  return o;
}

json::Value toJSON(const MetafieldDefinition& d) {
  json::Value o = json::Value::object();
  o.set("id", d.ID);
  o.set("resource_type", d.ResourceType);
  o.set("namespace", d.Namespace);
  o.set("key", d.Key);
  o.set("type", d.Type);
  setIf(o, "label", d.Label);
  setIf(o, "description", d.Description);
  if (!d.Validation.empty()) o.set("validation", rawValue(d.Validation));
  return o;
}

}  // namespace tb::api
