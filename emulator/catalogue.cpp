#include "catalogue.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "base/format.hpp"

namespace emu {

using tb::json::Value;
using Args = std::vector<std::string>;

namespace {

constexpr int64_t kDefaultLimit = 50;
constexpr int64_t kMaxLimit = 250;
constexpr std::string_view kTypes[] = {"product", "collection", "category", "page"};

Response invalid(std::string_view message) { return errorResponse(422, "validation_failed", message); }
Response notFound(std::string_view message) { return errorResponse(404, "not_found", message); }
std::string quoted(std::string_view s) { return tb::quote(s); }

// ---- paging ------------------------------------------------------------------------

}  // namespace

// One page of a list of `total` items, each built by `item(i)` only when it is on the
// page. Cursors are "c" and the position of the next item.
Response pageOf(const Request& req, size_t total, const std::function<Value(size_t)>& item) {
  int64_t limit = kDefaultLimit;
  if (auto l = req.param("limit")) {
    bool digits = !l->empty() && l->size() <= 9;
    for (char c : *l) digits = digits && c >= '0' && c <= '9';
    limit = digits ? std::stoll(*l) : 0;
    if (limit < 1) return errorResponse(400, "invalid_parameter", "limit must be a whole number from 1 to 250");
    if (limit > kMaxLimit) limit = kMaxLimit;
  }
  size_t offset = 0;
  if (auto after = req.param("after"); after && !after->empty()) {
    bool ok = after->size() > 1 && after->size() <= 10 && (*after)[0] == 'c';
    for (size_t i = 1; ok && i < after->size(); i++) ok = (*after)[i] >= '0' && (*after)[i] <= '9';
    if (ok) offset = static_cast<size_t>(std::stoull(after->substr(1)));
    if (!ok || offset > total)
      return errorResponse(400, "invalid_cursor", "the after cursor is not one this list handed out");
  }
  const size_t end = std::min(total, offset + static_cast<size_t>(limit));
  Value data = Value::array();
  data.items().reserve(end - offset);
  for (size_t i = offset; i < end; i++) data.push(item(i));
  Value pg = Value::object();
  const bool more = end < total;
  pg.set("next_cursor", more ? "c" + std::to_string(end) : std::string());
  pg.set("has_more", more);
  return pageResponse(data, pg);
}

namespace {

// A page of the items of `all` at the positions in `picked`.
template <class T, class F>
Response pageOfPicked(const Request& req, const std::vector<T>& all, const std::vector<size_t>& picked, F json) {
  return pageOf(req, picked.size(), [&](size_t i) { return json(all[picked[i]]); });
}

// ---- JSON of each record -------------------------------------------------------------

void setIf(Value& o, const char* key, const std::string& v) {
  if (!v.empty()) o.set(key, v);
}

Value variantJson(const CatVariant& v) {
  Value o = Value::object();
  o.set("id", v.id);
  o.set("title", v.title);
  if (v.sku) o.set("sku", *v.sku);
  o.set("price_minor", v.priceMinor);
  o.set("currency_code", v.currencyCode);
  if (v.manageInventory) o.set("manage_inventory", *v.manageInventory);
  if (v.allowBackorder) o.set("allow_backorder", *v.allowBackorder);
  if (v.requiresShipping) o.set("requires_shipping", *v.requiresShipping);
  return o;
}

Value productJson(const CatProduct& p) {
  Value o = Value::object();
  o.set("id", p.id);
  o.set("handle", p.handle);
  o.set("title", p.title);
  if (p.subtitle) o.set("subtitle", *p.subtitle);
  if (p.description) o.set("description", *p.description);
  o.set("status", p.status);
  Value vs = Value::array();
  for (const auto& v : p.variants) vs.push(variantJson(v));
  o.set("variants", std::move(vs));
  return o;
}

Value redirectJson(const CatRedirect& r) {
  Value o = Value::object();
  o.set("id", r.id);
  o.set("from_path", r.fromPath);
  o.set("to_path", r.toPath);
  if (r.statusCode != 0) o.set("status_code", r.statusCode);
  setIf(o, "source", r.source);
  return o;
}

Value localeJson(const CatLocale& l) {
  Value o = Value::object();
  o.set("code", l.code);
  setIf(o, "name", l.name);
  if (l.isDefault) o.set("is_default", true);
  return o;
}

Value resourceJson(const CatResource& r) {
  Value o = Value::object();
  o.set("id", r.id);
  o.set("title", r.title);
  return o;
}

Value translationJson(const CatTranslation& t) {
  Value o = Value::object();
  o.set("id", t.id);
  o.set("resource_type", t.resourceType);
  o.set("resource_id", t.resourceId);
  o.set("field", t.field);
  o.set("locale", t.locale);
  o.set("value", t.value);
  setIf(o, "origin", t.origin);
  return o;
}

Value definitionJson(const CatDefinition& d) {
  Value o = Value::object();
  o.set("id", d.id);
  o.set("resource_type", d.resourceType);
  o.set("namespace", d.ns);
  o.set("key", d.key);
  o.set("type", d.type);
  setIf(o, "label", d.label);
  setIf(o, "description", d.description);
  if (!d.validation.isNull()) o.set("validation", d.validation);
  return o;
}

Value metafieldJson(const CatMetafield& m) {
  Value o = Value::object();
  o.set("id", m.id);
  o.set("resource_type", m.resourceType);
  o.set("resource_id", m.resourceId);
  o.set("namespace", m.ns);
  o.set("key", m.key);
  setIf(o, "definition_id", m.definitionId);
  o.set("value", m.value);
  return o;
}

std::string metafieldIdentity(std::string_view type, std::string_view id, std::string_view ns, std::string_view key) {
  std::string k;
  k.append(type).append(1, '\0').append(id).append(1, '\0').append(ns).append(1, '\0').append(key);
  return k;
}

std::string translationKey(std::string_view locale, std::string_view type, std::string_view id,
                           std::string_view field) {
  std::string k;
  k.append(locale).append(1, '\0').append(type).append(1, '\0').append(id).append(1, '\0').append(field);
  return k;
}

std::string resourceKey(std::string_view type, std::string_view id) {
  std::string k;
  k.append(type).append(1, '\0').append(id);
  return k;
}

// ---- reading objects, for the seed and for request bodies ------------------------------

// Reads the members of one object; the first problem is kept and names the member.
class Reader {
 public:
  Reader(const Value& v, std::string where) : v_(v), where_(std::move(where)) {}

  bool known(std::initializer_list<std::string_view> names) { return known(names.begin(), names.end()); }
  template <size_t N>
  bool known(const std::string_view (&names)[N]) {
    return known(names, names + N);
  }
  bool known(const std::string_view* first, const std::string_view* last) {
    if (!v_.isObject()) return failWith(where_ + ": expected an object");
    for (const auto& [k, _] : v_.members())
      if (std::find(first, last, k) == last) return failWith(name(k) + " is not a known field");
    return true;
  }
  const Value* get(std::string_view key) const { return v_.isObject() ? v_.find(key) : nullptr; }
  bool has(std::string_view key) const { return get(key) != nullptr; }

  void str(std::string_view key, std::string& out) {
    const Value* f = get(key);
    if (!f || f->isNull()) return;
    if (!f->isString()) failWith(name(key) + " must be a string");
    else out = f->text();
  }
  void optStr(std::string_view key, std::optional<std::string>& out) {
    const Value* f = get(key);
    if (!f) return;
    if (f->isNull()) out.reset();
    else if (!f->isString()) failWith(name(key) + " must be a string or null");
    else out = f->text();
  }
  void optBool(std::string_view key, std::optional<bool>& out) {
    const Value* f = get(key);
    if (!f) return;
    if (f->isNull()) out.reset();
    else if (!f->isBool()) failWith(name(key) + " must be true, false or null");
    else out = f->asBool();
  }
  void boolean(std::string_view key, bool& out) {
    const Value* f = get(key);
    if (!f || f->isNull()) return;
    if (!f->isBool()) failWith(name(key) + " must be true or false");
    else out = f->asBool();
  }
  void integer(std::string_view key, int64_t& out) {
    const Value* f = get(key);
    if (!f || f->isNull()) return;
    auto n = f->isNumber() ? f->asInt() : std::nullopt;
    if (!n) failWith(name(key) + " must be a whole number");
    else out = *n;
  }
  bool failWith(std::string message) {
    if (error.empty()) error = std::move(message);
    return false;
  }
  bool ok() const { return error.empty(); }
  std::string name(std::string_view key) const { return where_.empty() ? std::string(key) : where_ + "." + std::string(key); }

  std::string error;

 private:
  const Value& v_;
  std::string where_;
};

std::string newId(Catalogue& c, std::string_view prefix, const std::function<bool(const std::string&)>& taken) {
  for (;;) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*s_%04llu", static_cast<int>(prefix.size()), prefix.data(),
                  static_cast<unsigned long long>(++c.serial));
    if (!taken(buf)) return buf;
  }
}

bool productTaken(const Catalogue& c, const std::string& id) { return c.productById.contains(id); }
bool variantTaken(const Catalogue& c, const std::string& id) { return c.variantOwner.contains(id); }

void readVariant(Reader& r, CatVariant& v) {
  r.str("id", v.id);
  r.str("title", v.title);
  r.optStr("sku", v.sku);
  r.integer("price_minor", v.priceMinor);
  r.str("currency_code", v.currencyCode);
  r.optBool("manage_inventory", v.manageInventory);
  r.optBool("allow_backorder", v.allowBackorder);
  r.optBool("requires_shipping", v.requiresShipping);
  if (v.priceMinor < 0) r.failWith(r.name("price_minor") + " must not be negative");
}

constexpr std::string_view kVariantFields[] = {"id",           "title",           "sku",
                                               "price_minor",  "currency_code",   "manage_inventory",
                                               "allow_backorder", "requires_shipping"};

void readProductFields(Reader& r, CatProduct& p) {
  r.str("handle", p.handle);
  r.str("title", p.title);
  r.optStr("subtitle", p.subtitle);
  r.optStr("description", p.description);
  r.str("status", p.status);
  if (r.has("status") && p.status != "active" && p.status != "draft" && p.status != "archived")
    r.failWith(r.name("status") + " must be active, draft or archived");
}

template <class T>
tb::Status loadList(const Value& top, std::string_view key, std::vector<T>& out,
                    const std::function<void(Reader&, T&)>& read) {
  const Value* list = top.find(key);
  if (!list || list->isNull()) return {};
  if (!list->isArray()) return tb::fail("catalogue." + std::string(key) + ": expected a list");
  out.reserve(list->items().size());
  for (size_t i = 0; i < list->items().size(); i++) {
    Reader r(list->items()[i], "catalogue." + std::string(key) + "[" + std::to_string(i) + "]");
    T item;
    read(r, item);
    if (!r.ok()) return tb::fail(r.error);
    out.push_back(std::move(item));
  }
  return {};
}

bool isRedirectStatus(int64_t s) { return s == 301 || s == 302 || s == 307 || s == 308; }

}  // namespace

bool Catalogue::empty() const {
  return products.empty() && redirects.empty() && locales.empty() && collections.empty() && categories.empty() &&
         pages.empty() && translations.empty() && definitions.empty() && metafields.empty();
}

void Catalogue::reindex() {
  productById.clear();
  variantOwner.clear();
  metafieldByIdentity.clear();
  translationByKey.clear();
  translationsByResource.clear();
  productById.reserve(products.size());
  for (size_t i = 0; i < products.size(); i++) {
    productById[products[i].id] = i;
    for (const auto& v : products[i].variants) variantOwner[v.id] = i;
  }
  metafieldByIdentity.reserve(metafields.size());
  for (size_t i = 0; i < metafields.size(); i++) {
    const auto& m = metafields[i];
    metafieldByIdentity[metafieldIdentity(m.resourceType, m.resourceId, m.ns, m.key)] = i;
  }
  for (size_t i = 0; i < translations.size(); i++) {
    const auto& t = translations[i];
    translationByKey[translationKey(t.locale, t.resourceType, t.resourceId, t.field)] = i;
    translationsByResource[resourceKey(t.resourceType, t.resourceId)].push_back(i);
  }
}

tb::Status loadCatalogue(const Value& v, Catalogue& c) {
  Reader top(v, "catalogue");
  if (!top.known({"products", "redirects", "locales", "collections", "categories", "pages", "translations",
                  "metafield_definitions", "metafields"}))
    return tb::fail(top.error);
  Catalogue fresh;
  fresh.currencyCode = c.currencyCode;
  Catalogue& out = fresh;
  auto st = loadList<CatProduct>(v, "products", out.products, [](Reader& r, CatProduct& p) {
    if (!r.known({"id", "handle", "title", "subtitle", "description", "status", "variants"})) return;
    r.str("id", p.id);
    readProductFields(r, p);
    const Value* vs = r.get("variants");
    if (!vs || vs->isNull()) return;
    if (!vs->isArray()) {
      r.failWith(r.name("variants") + ": expected a list");
      return;
    }
    for (size_t i = 0; i < vs->items().size() && r.ok(); i++) {
      Reader vr(vs->items()[i], r.name("variants") + "[" + std::to_string(i) + "]");
      CatVariant var;
      if (vr.known(kVariantFields)) readVariant(vr, var);
      if (!vr.ok()) r.failWith(vr.error);
      p.variants.push_back(std::move(var));
    }
  });
  if (!st) return st;
  st = loadList<CatRedirect>(v, "redirects", out.redirects, [](Reader& r, CatRedirect& x) {
    if (!r.known({"id", "from_path", "to_path", "status_code", "source"})) return;
    r.str("id", x.id);
    r.str("from_path", x.fromPath);
    r.str("to_path", x.toPath);
    r.integer("status_code", x.statusCode);
    r.str("source", x.source);
  });
  if (!st) return st;
  st = loadList<CatLocale>(v, "locales", out.locales, [](Reader& r, CatLocale& l) {
    if (!r.known({"code", "name", "is_default"})) return;
    r.str("code", l.code);
    r.str("name", l.name);
    r.boolean("is_default", l.isDefault);
    if (l.code.empty()) r.failWith(r.name("code") + ": a locale needs a code");
  });
  if (!st) return st;
  auto readResource = [](Reader& r, CatResource& x) {
    if (!r.known({"id", "title"})) return;
    r.str("id", x.id);
    r.str("title", x.title);
  };
  for (auto [key, list] : {std::pair<const char*, std::vector<CatResource>*>{"collections", &out.collections},
                           {"categories", &out.categories},
                           {"pages", &out.pages}}) {
    st = loadList<CatResource>(v, key, *list, readResource);
    if (!st) return st;
  }
  st = loadList<CatTranslation>(v, "translations", out.translations, [](Reader& r, CatTranslation& t) {
    if (!r.known({"id", "resource_type", "resource_id", "field", "locale", "value", "origin"})) return;
    r.str("id", t.id);
    r.str("resource_type", t.resourceType);
    r.str("resource_id", t.resourceId);
    r.str("field", t.field);
    r.str("locale", t.locale);
    r.str("value", t.value);
    r.str("origin", t.origin);
  });
  if (!st) return st;
  st = loadList<CatDefinition>(v, "metafield_definitions", out.definitions, [](Reader& r, CatDefinition& d) {
    if (!r.known({"id", "resource_type", "namespace", "key", "type", "label", "description", "validation"})) return;
    r.str("id", d.id);
    r.str("resource_type", d.resourceType);
    r.str("namespace", d.ns);
    r.str("key", d.key);
    r.str("type", d.type);
    r.str("label", d.label);
    r.str("description", d.description);
    if (const Value* val = r.get("validation")) d.validation = *val;
  });
  if (!st) return st;
  st = loadList<CatMetafield>(v, "metafields", out.metafields, [](Reader& r, CatMetafield& m) {
    if (!r.known({"id", "resource_type", "resource_id", "namespace", "key", "definition_id", "value"})) return;
    r.str("id", m.id);
    r.str("resource_type", m.resourceType);
    r.str("resource_id", m.resourceId);
    r.str("namespace", m.ns);
    r.str("key", m.key);
    r.str("definition_id", m.definitionId);
    if (const Value* val = r.get("value")) m.value = *val;
  });
  if (!st) return st;

  // Ids left out are given in order; ids given twice are refused.
  out.reindex();
  auto fill = [&out](std::string& id, std::string_view prefix, const std::function<bool(const std::string&)>& taken) {
    if (id.empty()) id = newId(out, prefix, taken);
  };
  std::unordered_map<std::string, int> seen;
  for (auto& p : out.products) {
    fill(p.id, "prod", [&](const std::string& id) { return productTaken(out, id) || seen.contains(id); });
    if (seen[p.id]++) return tb::fail("catalogue.products: the id " + quoted(p.id) + " is listed twice");
    for (auto& var : p.variants) {
      if (var.currencyCode.empty()) var.currencyCode = out.currencyCode;
      fill(var.id, "var", [&](const std::string& id) { return variantTaken(out, id) || seen.contains(id); });
      if (seen[var.id]++) return tb::fail("catalogue.products: the variant id " + quoted(var.id) + " is listed twice");
    }
  }
  seen.clear();
  for (auto& r : out.redirects) {
    fill(r.id, "rdr", [&](const std::string& id) { return seen.contains(id); });
    if (seen[r.id]++) return tb::fail("catalogue.redirects: the id " + quoted(r.id) + " is listed twice");
  }
  for (auto& t : out.translations) fill(t.id, "tr", [](const std::string&) { return false; });
  for (auto& m : out.metafields) fill(m.id, "mf", [](const std::string&) { return false; });
  for (auto& d : out.definitions) fill(d.id, "def", [](const std::string&) { return false; });
  out.reindex();
  c = std::move(fresh);
  return {};
}

Value saveCatalogue(const Catalogue& c) {
  Value o = Value::object();
  auto list = [&o](const char* key, const auto& items, auto json) {
    Value l = Value::array();
    for (const auto& item : items) l.push(json(item));
    o.set(key, std::move(l));
  };
  list("products", c.products, productJson);
  list("redirects", c.redirects, redirectJson);
  list("locales", c.locales, localeJson);
  list("collections", c.collections, resourceJson);
  list("categories", c.categories, resourceJson);
  list("pages", c.pages, resourceJson);
  list("translations", c.translations, translationJson);
  list("metafield_definitions", c.definitions, definitionJson);
  list("metafields", c.metafields, metafieldJson);
  return o;
}

// ---- products --------------------------------------------------------------------------

Response listProducts(Catalogue& c, const Request& req, const Args&, const Value&) {
  return pageOf(req, c.products.size(), [&c](size_t i) { return productJson(c.products[i]); });
}

namespace {

CatProduct* findProduct(Catalogue& c, const std::string& id) {
  auto it = c.productById.find(id);
  return it == c.productById.end() ? nullptr : &c.products[it->second];
}

bool handleTaken(const Catalogue& c, const std::string& handle, const std::string& exceptId) {
  for (const auto& p : c.products)
    if (p.handle == handle && p.id != exceptId) return true;
  return false;
}

std::string slug(std::string_view title) {
  std::string s;
  for (char ch : title) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) s += ch;
    else if (ch >= 'A' && ch <= 'Z') s += static_cast<char>(ch - 'A' + 'a');
    else if (!s.empty() && s.back() != '-') s += '-';
  }
  while (!s.empty() && s.back() == '-') s.pop_back();
  return s.empty() ? "product" : s;
}

// A new variant from a request body, or the response that refuses it.
std::optional<Response> newVariant(Catalogue& c, const Value& body, const std::string& where, CatVariant& v) {
  Reader r(body, where);
  if (!r.known(kVariantFields)) return invalid(r.error);
  readVariant(r, v);
  if (!r.ok()) return invalid(r.error);
  if (v.title.empty()) v.title = "Default";
  if (v.currencyCode.empty()) v.currencyCode = c.currencyCode;
  if (v.id.empty()) v.id = newId(c, "var", [&c](const std::string& id) { return variantTaken(c, id); });
  else if (variantTaken(c, v.id)) return errorResponse(409, "conflict", "a variant with the id " + quoted(v.id) + " exists");
  return std::nullopt;
}

}  // namespace

Response getProduct(Catalogue& c, const Request&, const Args& args, const Value&) {
  CatProduct* p = findProduct(c, args[0]);
  if (!p) return notFound("no product " + quoted(args[0]));
  return dataResponse(productJson(*p));
}

Response createProduct(Catalogue& c, const Request&, const Args&, const Value& body) {
  Reader r(body, "");
  if (!r.known({"handle", "title", "subtitle", "description", "status", "variants"})) return invalid(r.error);
  CatProduct p;
  readProductFields(r, p);
  if (!r.ok()) return invalid(r.error);
  if (p.title.empty()) return invalid("title is required");
  if (p.handle.empty()) {
    p.handle = slug(p.title);
    for (int n = 2; handleTaken(c, p.handle, ""); n++) p.handle = slug(p.title) + "-" + std::to_string(n);
  } else if (handleTaken(c, p.handle, "")) {
    return invalid("handle " + quoted(p.handle) + " is already used by another product");
  }
  if (const Value* vs = r.get("variants"); vs && !vs->isNull()) {
    if (!vs->isArray()) return invalid("variants must be a list");
    for (size_t i = 0; i < vs->items().size(); i++) {
      CatVariant v;
      if (auto refused = newVariant(c, vs->items()[i], "variants[" + std::to_string(i) + "]", v)) return *refused;
      for (const auto& other : p.variants)
        if (other.id == v.id) return errorResponse(409, "conflict", "a variant with the id " + quoted(v.id) + " exists");
      p.variants.push_back(std::move(v));
    }
  }
  p.id = newId(c, "prod", [&c](const std::string& id) { return productTaken(c, id); });
  c.products.push_back(std::move(p));
  const size_t index = c.products.size() - 1;
  c.productById[c.products[index].id] = index;
  for (const auto& v : c.products[index].variants) c.variantOwner[v.id] = index;
  return dataResponse(productJson(c.products[index]), 201);
}

Response updateProduct(Catalogue& c, const Request&, const Args& args, const Value& body) {
  CatProduct* p = findProduct(c, args[0]);
  if (!p) return notFound("no product " + quoted(args[0]));
  Reader r(body, "");
  if (!r.known({"handle", "title", "subtitle", "description", "status"})) return invalid(r.error);
  CatProduct next = *p;
  readProductFields(r, next);
  if (!r.ok()) return invalid(r.error);
  if (!next.handle.empty() && next.handle != p->handle && handleTaken(c, next.handle, p->id))
    return invalid("handle " + quoted(next.handle) + " is already used by another product");
  *p = std::move(next);
  return dataResponse(productJson(*p));
}

Response createVariant(Catalogue& c, const Request&, const Args& args, const Value& body) {
  CatProduct* p = findProduct(c, args[0]);
  if (!p) return notFound("no product " + quoted(args[0]));
  CatVariant v;
  if (auto refused = newVariant(c, body, "", v)) return *refused;
  c.variantOwner[v.id] = c.productById[p->id];
  p->variants.push_back(std::move(v));
  return dataResponse(variantJson(p->variants.back()), 201);
}

Response updateVariant(Catalogue& c, const Request&, const Args& args, const Value& body) {
  CatProduct* p = findProduct(c, args[0]);
  if (!p) return notFound("no product " + quoted(args[0]));
  auto it = std::find_if(p->variants.begin(), p->variants.end(), [&](const CatVariant& v) { return v.id == args[1]; });
  if (it == p->variants.end()) return notFound("product " + quoted(args[0]) + " has no variant " + quoted(args[1]));
  Reader r(body, "");
  std::initializer_list<std::string_view> fields = {"title", "sku", "price_minor", "currency_code",
                                                    "manage_inventory", "allow_backorder", "requires_shipping"};
  if (!r.known(fields)) return invalid(r.error);
  CatVariant next = *it;
  readVariant(r, next);
  if (!r.ok()) return invalid(r.error);
  *it = std::move(next);
  return dataResponse(variantJson(*it));
}

// ---- translatable resources --------------------------------------------------------------

Response listCollections(Catalogue& c, const Request& req, const Args&, const Value&) {
  return pageOf(req, c.collections.size(), [&c](size_t i) { return resourceJson(c.collections[i]); });
}
Response listCategories(Catalogue& c, const Request& req, const Args&, const Value&) {
  return pageOf(req, c.categories.size(), [&c](size_t i) { return resourceJson(c.categories[i]); });
}
Response listPages(Catalogue& c, const Request& req, const Args&, const Value&) {
  return pageOf(req, c.pages.size(), [&c](size_t i) { return resourceJson(c.pages[i]); });
}

// ---- redirects ---------------------------------------------------------------------------

namespace {

std::optional<Response> readRedirect(const Catalogue& c, const Value& body, CatRedirect& r, bool create) {
  Reader rd(body, "");
  if (!rd.known({"from_path", "to_path", "status_code"})) return invalid(rd.error);
  rd.str("from_path", r.fromPath);
  rd.str("to_path", r.toPath);
  rd.integer("status_code", r.statusCode);
  if (!rd.ok()) return invalid(rd.error);
  if (create && (!rd.has("from_path") || !rd.has("to_path"))) return invalid("from_path and to_path are required");
  if (r.fromPath.empty() || r.toPath.empty()) return invalid("from_path and to_path must not be empty");
  if (!isRedirectStatus(r.statusCode)) return invalid("status_code must be 301, 302, 307 or 308");
  for (const auto& other : c.redirects)
    if (other.fromPath == r.fromPath && other.id != r.id)
      return invalid("from_path " + quoted(r.fromPath) + " already redirects (" + other.id + ")");
  return std::nullopt;
}

}  // namespace

Response listRedirects(Catalogue& c, const Request& req, const Args&, const Value&) {
  return pageOf(req, c.redirects.size(), [&c](size_t i) { return redirectJson(c.redirects[i]); });
}

Response createRedirect(Catalogue& c, const Request&, const Args&, const Value& body) {
  CatRedirect r;
  r.source = "api";
  if (auto refused = readRedirect(c, body, r, true)) return *refused;
  r.id = newId(c, "rdr", [&c](const std::string& id) {
    return std::any_of(c.redirects.begin(), c.redirects.end(), [&](const CatRedirect& x) { return x.id == id; });
  });
  c.redirects.push_back(std::move(r));
  return dataResponse(redirectJson(c.redirects.back()), 201);
}

Response updateRedirect(Catalogue& c, const Request&, const Args& args, const Value& body) {
  auto it = std::find_if(c.redirects.begin(), c.redirects.end(), [&](const CatRedirect& r) { return r.id == args[0]; });
  if (it == c.redirects.end()) return notFound("no redirect " + quoted(args[0]));
  CatRedirect next = *it;
  if (auto refused = readRedirect(c, body, next, false)) return *refused;
  *it = std::move(next);
  return dataResponse(redirectJson(*it));
}

Response deleteRedirect(Catalogue& c, const Request&, const Args& args, const Value&) {
  auto it = std::find_if(c.redirects.begin(), c.redirects.end(), [&](const CatRedirect& r) { return r.id == args[0]; });
  if (it == c.redirects.end()) return notFound("no redirect " + quoted(args[0]));
  c.redirects.erase(it);
  return dataResponse(Value::object());
}

// ---- translations ------------------------------------------------------------------------

Response listLocales(Catalogue& c, const Request& req, const Args&, const Value&) {
  return pageOf(req, c.locales.size(), [&c](size_t i) { return localeJson(c.locales[i]); });
}

namespace {

bool resourceExists(const Catalogue& c, std::string_view type, const std::string& id) {
  if (type == "product") return c.productById.contains(id);
  const std::vector<CatResource>* list = type == "collection" ? &c.collections
                                         : type == "category" ? &c.categories
                                                              : &c.pages;
  return std::any_of(list->begin(), list->end(), [&](const CatResource& r) { return r.id == id; });
}

}  // namespace

Response listTranslations(Catalogue& c, const Request& req, const Args&, const Value&) {
  const std::string type = req.param("resource_type").value_or("");
  const std::string id = req.param("resource_id").value_or("");
  const std::string locale = req.param("locale").value_or("");
  std::vector<size_t> picked;
  auto keep = [&](size_t i) {
    const CatTranslation& t = c.translations[i];
    if ((type.empty() || t.resourceType == type) && (id.empty() || t.resourceId == id) &&
        (locale.empty() || t.locale == locale))
      picked.push_back(i);
  };
  if (!type.empty() && !id.empty()) {
    if (auto it = c.translationsByResource.find(resourceKey(type, id)); it != c.translationsByResource.end())
      for (size_t i : it->second) keep(i);
  } else {
    for (size_t i = 0; i < c.translations.size(); i++) keep(i);
  }
  return pageOfPicked(req, c.translations, picked, translationJson);
}

Response upsertTranslation(Catalogue& c, const Request&, const Args&, const Value& body) {
  Reader r(body, "");
  if (!r.known({"resource_type", "resource_id", "field", "locale", "value"})) return invalid(r.error);
  CatTranslation t;
  r.str("resource_type", t.resourceType);
  r.str("resource_id", t.resourceId);
  r.str("field", t.field);
  r.str("locale", t.locale);
  r.str("value", t.value);
  if (!r.ok()) return invalid(r.error);
  if (t.resourceType.empty() || t.resourceId.empty() || t.field.empty() || t.locale.empty())
    return invalid("resource_type, resource_id, field and locale are required");
  if (!r.has("value")) return invalid("value is required");
  if (std::find(std::begin(kTypes), std::end(kTypes), t.resourceType) == std::end(kTypes))
    return invalid(quoted(t.resourceType) + " is not a translatable resource type");
  if (!resourceExists(c, t.resourceType, t.resourceId))
    return notFound("no " + t.resourceType + " " + quoted(t.resourceId));
  if (!c.locales.empty() && std::none_of(c.locales.begin(), c.locales.end(),
                                         [&](const CatLocale& l) { return l.code == t.locale; }))
    return invalid("the locale " + quoted(t.locale) + " is not enabled on this store");
  const std::string key = translationKey(t.locale, t.resourceType, t.resourceId, t.field);
  if (auto it = c.translationByKey.find(key); it != c.translationByKey.end()) {
    CatTranslation& stored = c.translations[it->second];
    stored.value = t.value;
    stored.origin = "api";
    return dataResponse(translationJson(stored));
  }
  t.id = newId(c, "tr", [](const std::string&) { return false; });
  t.origin = "api";
  c.translations.push_back(std::move(t));
  const size_t i = c.translations.size() - 1;
  c.translationByKey[key] = i;
  c.translationsByResource[resourceKey(c.translations[i].resourceType, c.translations[i].resourceId)].push_back(i);
  return dataResponse(translationJson(c.translations[i]), 201);
}

// ---- metafields --------------------------------------------------------------------------

Response listMetafields(Catalogue& c, const Request& req, const Args&, const Value&) {
  const std::string type = req.param("resource_type").value_or("");
  const std::string id = req.param("resource_id").value_or("");
  if (type.empty() && id.empty())
    return pageOf(req, c.metafields.size(), [&c](size_t i) { return metafieldJson(c.metafields[i]); });
  std::vector<size_t> picked;
  for (size_t i = 0; i < c.metafields.size(); i++) {
    const CatMetafield& m = c.metafields[i];
    if ((type.empty() || m.resourceType == type) && (id.empty() || m.resourceId == id)) picked.push_back(i);
  }
  return pageOfPicked(req, c.metafields, picked, metafieldJson);
}

namespace {

// Whether `v` has the shape a definition's type asks for; types it does not know take any value.
bool fitsType(std::string_view type, const Value& v) {
  if (type == "number_integer") return v.isNumber() && v.asInt().has_value();
  if (type == "number_decimal") return v.isNumber();
  if (type == "boolean") return v.isBool();
  if (type == "single_line_text_field" || type == "multi_line_text_field" || type == "url" || type == "color")
    return v.isString();
  if (type.starts_with("list.")) return v.isArray();
  return true;
}

}  // namespace

Response upsertMetafield(Catalogue& c, const Request&, const Args&, const Value& body) {
  Reader r(body, "");
  if (!r.known({"resource_type", "resource_id", "definition_id", "value"})) return invalid(r.error);
  CatMetafield m;
  r.str("resource_type", m.resourceType);
  r.str("resource_id", m.resourceId);
  r.str("definition_id", m.definitionId);
  if (!r.ok()) return invalid(r.error);
  if (m.resourceType.empty() || m.resourceId.empty()) return invalid("resource_type and resource_id are required");
  if (m.definitionId.empty()) return invalid("definition_id is required: the definition decides the value's type");
  const Value* value = r.get("value");
  if (!value) return invalid("value is required");
  auto def = std::find_if(c.definitions.begin(), c.definitions.end(),
                          [&](const CatDefinition& d) { return d.id == m.definitionId; });
  if (def == c.definitions.end()) return invalid("no metafield definition " + quoted(m.definitionId));
  if (def->resourceType != m.resourceType)
    return invalid("definition " + quoted(def->id) + " is for " + def->resourceType + ", not " + m.resourceType);
  if (!value->isNull() && !fitsType(def->type, *value))
    return invalid("value does not fit the definition's type " + quoted(def->type));
  m.ns = def->ns;
  m.key = def->key;
  m.value = *value;
  const std::string key = metafieldIdentity(m.resourceType, m.resourceId, m.ns, m.key);
  if (auto it = c.metafieldByIdentity.find(key); it != c.metafieldByIdentity.end()) {
    CatMetafield& stored = c.metafields[it->second];
    stored.definitionId = m.definitionId;
    stored.value = std::move(m.value);
    return dataResponse(metafieldJson(stored));
  }
  m.id = newId(c, "mf", [](const std::string&) { return false; });
  c.metafields.push_back(std::move(m));
  c.metafieldByIdentity[key] = c.metafields.size() - 1;
  return dataResponse(metafieldJson(c.metafields.back()), 201);
}

Response listMetafieldDefinitions(Catalogue& c, const Request& req, const Args&, const Value&) {
  return pageOf(req, c.definitions.size(), [&c](size_t i) { return definitionJson(c.definitions[i]); });
}

}  // namespace emu
