/*
 * Holds the catalogue in memory. It turns each record into JSON, keeps indexes from ids and joined
 * keys to positions in the record vectors, hands out ids from one counter, reads records for both
 * the seed and request bodies, and loads and saves the seed section. The indexes hold positions,
 * so reindex must run whenever a vector is replaced; the add methods append one record and index
 * it. loadCatalogue builds a whole new catalogue, fills in missing ids, refuses repeated ids, and
 * replaces the caller's catalogue only on success. saveCatalogue writes the same members back.
 */
#include "catalogue_store.hpp"

#include <algorithm>
#include <cstdio>
#include <span>
#include <utility>

#include "base/format.hpp"
#include "seed_fields.hpp"

namespace emu {

using tb::json::Value;

namespace {

// Empty strings are left out of the JSON rather than written as "".
void setIf(Value& o, const char* key, const std::string& v) {
  if (!v.empty()) o.set(key, v);
}

// ---- index keys ------------------------------------------------------------------------

std::string metafieldIdentity(std::string_view type, std::string_view id, std::string_view ns, std::string_view key) {
  // Parts are joined with NUL bytes, so ("ab","c") and ("a","bc") give different keys as long as
  // no part holds a NUL itself.
  std::string k;
  k.append(type).append(1, '\0').append(id).append(1, '\0').append(ns).append(1, '\0').append(key);
  return k;
}

std::string translationKey(std::string_view locale, std::string_view type, std::string_view id,
                           std::string_view field) {
  // Uses the same joining, with the locale first; translation() and addTranslation both build keys
  // through this function.
  std::string k;
  k.append(locale).append(1, '\0').append(type).append(1, '\0').append(id).append(1, '\0').append(field);
  return k;
}

std::string resourceKey(std::string_view type, std::string_view id) {
  // Groups translations by resource, for translationsOf.
  std::string k;
  k.append(type).append(1, '\0').append(id);
  return k;
}

}  // namespace

// ---- JSON of each record -------------------------------------------------------------

Value variantJson(const CatVariant& v) {
  // Optional members are written only when set, so an unset sku or flag is absent rather than
  // null.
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
  // A status code of 0 is left out.
  if (r.statusCode != 0) o.set("status_code", r.statusCode);
  setIf(o, "source", r.source);
  return o;
}

Value localeJson(const CatLocale& l) {
  Value o = Value::object();
  o.set("code", l.code);
  setIf(o, "name", l.name);
  // is_default appears only when true.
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
  // validation is copied as given and left out when null.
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
  // value is always written, null included.
  o.set("value", m.value);
  return o;
}

// ---- the store and its indexes ----------------------------------------------------------

bool Catalogue::empty() const {
  // The currency code plays no part; every one of the nine lists must be empty.
  return products.empty() && redirects.empty() && locales.empty() && collections.empty() && categories.empty() &&
         pages.empty() && translations.empty() && definitions.empty() && metafields.empty();
}

// The indexes hold positions in the vectors, so they must be rebuilt whenever a vector is replaced
// or reordered, as after loading. Where an id or key repeats, the later position wins.
void Catalogue::reindex() {
  productById.clear();
  variantOwner.clear();
  metafieldByIdentity.clear();
  translationByKey.clear();
  translationsByResource.clear();
  productById.reserve(products.size());
  for (size_t i = 0; i < products.size(); i++) {
    productById[products[i].id] = i;
    // variantOwner maps each variant id to its product's position.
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

// serial grows before each try and is shared by every prefix, so ids of all kinds draw on one
// counter. Example: with prefix "prod" and serial at 6 the id is "prod_0007"; at 12344 it is
// "prod_12345". Numbers that `taken` refuses are skipped and not reused.
std::string Catalogue::newId(std::string_view prefix, const std::function<bool(const std::string&)>& taken) {
  for (;;) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*s_%04llu", static_cast<int>(prefix.size()), prefix.data(),
                  static_cast<unsigned long long>(++serial));
    if (!taken(buf)) return buf;
  }
}

// The pointer points into `products`; adding a product can reallocate the vector, so it must not
// be held across addProduct.
CatProduct* Catalogue::product(const std::string& id) {
  auto it = productById.find(id);
  return it == productById.end() ? nullptr : &products[it->second];
}

// Appends the product and indexes it with all its variants; the caller must have given it an id
// not yet in productById.
CatProduct& Catalogue::addProduct(CatProduct p) {
  products.push_back(std::move(p));
  const size_t index = products.size() - 1;
  productById[products[index].id] = index;
  for (const auto& v : products[index].variants) variantOwner[v.id] = index;
  return products[index];
}

CatVariant& Catalogue::addVariant(CatProduct& p, CatVariant v) {
  // `p` must be a product of this catalogue: its position is read from productById, where
  // operator[] would otherwise add a new entry.
  variantOwner[v.id] = productById[p.id];
  p.variants.push_back(std::move(v));
  return p.variants.back();
}

CatTranslation* Catalogue::translation(std::string_view locale, std::string_view type, std::string_view id,
                                       std::string_view field) {
  auto it = translationByKey.find(translationKey(locale, type, id, field));
  return it == translationByKey.end() ? nullptr : &translations[it->second];
}

const std::vector<size_t>* Catalogue::translationsOf(std::string_view type, std::string_view id) const {
  auto it = translationsByResource.find(resourceKey(type, id));
  return it == translationsByResource.end() ? nullptr : &it->second;
}

// The caller must first check that no translation has the same key, as upsertTranslation does;
// otherwise the key index would move to the new record while the old one stays in the per-resource
// list.
CatTranslation& Catalogue::addTranslation(CatTranslation t) {
  translations.push_back(std::move(t));
  const size_t i = translations.size() - 1;
  const CatTranslation& added = translations[i];
  translationByKey[translationKey(added.locale, added.resourceType, added.resourceId, added.field)] = i;
  translationsByResource[resourceKey(added.resourceType, added.resourceId)].push_back(i);
  return translations[i];
}

CatMetafield* Catalogue::metafield(std::string_view type, std::string_view id, std::string_view ns,
                                   std::string_view key) {
  auto it = metafieldByIdentity.find(metafieldIdentity(type, id, ns, key));
  return it == metafieldByIdentity.end() ? nullptr : &metafields[it->second];
}

// As with translations, the caller must first check that no metafield has the same identity.
CatMetafield& Catalogue::addMetafield(CatMetafield m) {
  metafields.push_back(std::move(m));
  const CatMetafield& added = metafields.back();
  metafieldByIdentity[metafieldIdentity(added.resourceType, added.resourceId, added.ns, added.key)] =
      metafields.size() - 1;
  return metafields.back();
}

// ---- reading records, for the seed and for request bodies ------------------------------

tb::Status readVariant(const Fields& f, CatVariant& v, bool withId) {
  // `id` must stay first: without withId the subspan drops it, so a body naming id is refused.
  static constexpr std::string_view kFields[] = {"id",          "title",         "sku",
                                                 "price_minor", "currency_code", "manage_inventory",
                                                 "allow_backorder", "requires_shipping"};
  TRY(f.expectObject(std::span<const std::string_view>(kFields).subspan(withId ? 0 : 1)));
  TRY(f.str("id", v.id));
  TRY(f.str("title", v.title));
  TRY(f.optStr("sku", v.sku));
  TRY(f.integer("price_minor", v.priceMinor));
  TRY(f.str("currency_code", v.currencyCode));
  TRY(f.optBool("manage_inventory", v.manageInventory));
  TRY(f.optBool("allow_backorder", v.allowBackorder));
  TRY(f.optBool("requires_shipping", v.requiresShipping));
  // Negative prices are refused after reading; zero is allowed.
  if (v.priceMinor < 0) return tb::fail(f.at("price_minor") + " must not be negative");
  return {};
}

// Does not check which members are present: each caller calls expectObject with its own list (the
// seed adds id, create adds variants). status is checked only when it is sent.
tb::Status readProduct(const Fields& f, CatProduct& p) {
  TRY(f.str("handle", p.handle));
  TRY(f.str("title", p.title));
  TRY(f.optStr("subtitle", p.subtitle));
  TRY(f.optStr("description", p.description));
  TRY(f.str("status", p.status));
  if (f.has("status") && p.status != "active" && p.status != "draft" && p.status != "archived")
    return tb::fail(f.at("status") + " must be active, draft or archived");
  return {};
}

// ---- the seed section --------------------------------------------------------------------

namespace {

constexpr auto kMustBe = Fields::Wording::MustBe;

template <class T, class Read>
tb::Status loadList(const Value& top, std::string_view key, std::vector<T>& out, Read read) {
  // A missing or null list leaves `out` empty. Each item's messages name its place, as in
  // catalogue.products[2].
  const Value* list = top.find(key);
  if (!list || list->isNull()) return {};
  if (!list->isArray()) return tb::fail("catalogue." + std::string(key) + ": expected a list");
  out.reserve(list->items().size());
  for (size_t i = 0; i < list->items().size(); i++) {
    Fields f(list->items()[i], "catalogue." + std::string(key) + "[" + std::to_string(i) + "]", kMustBe);
    T item;
    TRY(read(f, item));
    out.push_back(std::move(item));
  }
  return {};
}

tb::Status loadProduct(const Fields& f, CatProduct& p) {
  TRY(f.expectObject({"id", "handle", "title", "subtitle", "description", "status", "variants"}));
  TRY(f.str("id", p.id));
  TRY(readProduct(f, p));
  const Value* vs = f.get("variants");
  // Variants are read with their ids; loadCatalogue fills in missing ids and currencies.
  if (!vs) return {};
  if (!vs->isArray()) return tb::fail(f.at("variants") + ": expected a list");
  for (size_t i = 0; i < vs->items().size(); i++) {
    CatVariant var;
    TRY(readVariant(Fields(vs->items()[i], f.at("variants") + "[" + std::to_string(i) + "]", kMustBe), var, true));
    p.variants.push_back(std::move(var));
  }
  return {};
}

tb::Status loadRedirect(const Fields& f, CatRedirect& x) {
  TRY(f.expectObject({"id", "from_path", "to_path", "status_code", "source"}));
  TRY(f.str("id", x.id));
  TRY(f.str("from_path", x.fromPath));
  TRY(f.str("to_path", x.toPath));
  TRY(f.integer("status_code", x.statusCode));
  TRY(f.str("source", x.source));
  return {};
}

tb::Status loadLocale(const Fields& f, CatLocale& l) {
  TRY(f.expectObject({"code", "name", "is_default"}));
  TRY(f.str("code", l.code));
  TRY(f.str("name", l.name));
  TRY(f.boolean("is_default", l.isDefault));
  // A locale must have a code; its name may be empty.
  if (l.code.empty()) return tb::fail(f.at("code") + ": a locale needs a code");
  return {};
}

tb::Status loadResource(const Fields& f, CatResource& x) {
  TRY(f.expectObject({"id", "title"}));
  TRY(f.str("id", x.id));
  TRY(f.str("title", x.title));
  return {};
}

tb::Status loadTranslation(const Fields& f, CatTranslation& t) {
  TRY(f.expectObject({"id", "resource_type", "resource_id", "field", "locale", "value", "origin"}));
  TRY(f.str("id", t.id));
  TRY(f.str("resource_type", t.resourceType));
  TRY(f.str("resource_id", t.resourceId));
  TRY(f.str("field", t.field));
  TRY(f.str("locale", t.locale));
  TRY(f.str("value", t.value));
  TRY(f.str("origin", t.origin));
  return {};
}

tb::Status loadDefinition(const Fields& f, CatDefinition& d) {
  TRY(f.expectObject({"id", "resource_type", "namespace", "key", "type", "label", "description", "validation"}));
  TRY(f.str("id", d.id));
  TRY(f.str("resource_type", d.resourceType));
  TRY(f.str("namespace", d.ns));
  TRY(f.str("key", d.key));
  TRY(f.str("type", d.type));
  TRY(f.str("label", d.label));
  TRY(f.str("description", d.description));
  // validation may be any JSON value and is copied unchecked.
  if (const Value* val = f.get("validation")) d.validation = *val;
  return {};
}

tb::Status loadMetafield(const Fields& f, CatMetafield& m) {
  TRY(f.expectObject({"id", "resource_type", "resource_id", "namespace", "key", "definition_id", "value"}));
  TRY(f.str("id", m.id));
  TRY(f.str("resource_type", m.resourceType));
  TRY(f.str("resource_id", m.resourceId));
  TRY(f.str("namespace", m.ns));
  TRY(f.str("key", m.key));
  TRY(f.str("definition_id", m.definitionId));
  // The value may be any JSON and is not checked against its definition.
  if (const Value* val = f.get("value")) m.value = *val;
  return {};
}

}  // namespace

tb::Status loadCatalogue(const Value& v, Catalogue& c) {
  TRY(Fields(v, "catalogue", kMustBe)
          .expectObject({"products", "redirects", "locales", "collections", "categories", "pages", "translations",
                         "metafield_definitions", "metafields"}));
  // The catalogue is built aside and moved into `c` only at the end, so any refusal leaves `c`
  // untouched; only the currency code is carried over.
  Catalogue out;
  out.currencyCode = c.currencyCode;
  TRY(loadList(v, "products", out.products, loadProduct));
  TRY(loadList(v, "redirects", out.redirects, loadRedirect));
  TRY(loadList(v, "locales", out.locales, loadLocale));
  TRY(loadList(v, "collections", out.collections, loadResource));
  TRY(loadList(v, "categories", out.categories, loadResource));
  TRY(loadList(v, "pages", out.pages, loadResource));
  TRY(loadList(v, "translations", out.translations, loadTranslation));
  TRY(loadList(v, "metafield_definitions", out.definitions, loadDefinition));
  TRY(loadList(v, "metafields", out.metafields, loadMetafield));

  // Ids left out are given in order; ids given twice are refused.
  out.reindex();
  // The first reindex lets generated ids skip ids that are listed explicitly: if the next serial
  // would make "prod_0001" and a later product lists that id, the unnamed product gets
  // "prod_0002".
  auto fill = [&out](std::string& id, std::string_view prefix, const std::function<bool(const std::string&)>& taken) {
    if (id.empty()) id = out.newId(prefix, taken);
  };
  // One `seen` count covers products and their variants, so a variant id equal to a product id is
  // also refused as listed twice. The second occurrence of any id fails.
  std::unordered_map<std::string, int> seen;
  for (auto& p : out.products) {
    fill(p.id, "prod", [&](const std::string& id) { return out.productById.contains(id) || seen.contains(id); });
    if (seen[p.id]++) return tb::fail("catalogue.products: the id " + tb::quote(p.id) + " is listed twice");
    for (auto& var : p.variants) {
      // A variant without a currency takes the store's.
      if (var.currencyCode.empty()) var.currencyCode = out.currencyCode;
      fill(var.id, "var", [&](const std::string& id) { return out.variantOwner.contains(id) || seen.contains(id); });
      if (seen[var.id]++)
        return tb::fail("catalogue.products: the variant id " + tb::quote(var.id) + " is listed twice");
    }
  }
  // Redirect ids are counted apart from product ids.
  seen.clear();
  for (auto& r : out.redirects) {
    fill(r.id, "rdr", [&](const std::string& id) { return seen.contains(id); });
    if (seen[r.id]++) return tb::fail("catalogue.redirects: the id " + tb::quote(r.id) + " is listed twice");
  }
  // Translation, metafield and definition ids are filled in but not checked for repeats.
  for (auto& t : out.translations) fill(t.id, "tr", [](const std::string&) { return false; });
  for (auto& m : out.metafields) fill(m.id, "mf", [](const std::string&) { return false; });
  for (auto& d : out.definitions) fill(d.id, "def", [](const std::string&) { return false; });
  // A second reindex is needed because the first one keyed records without ids under the empty
  // string.
  out.reindex();
  c = std::move(out);
  return {};
}

// Writes all nine lists, empty ones included. Every member it writes is one that loadCatalogue
// accepts.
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

}  // namespace emu
