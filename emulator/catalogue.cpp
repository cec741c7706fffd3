/*
 * Handles the catalogue's routes. Each handler takes the store, the request, the path segments and
 * the JSON body, checks the body, changes the store only through the Catalogue's lookup and add
 * methods, and returns a data or error response. Lists go through pageOf, which builds JSON only
 * for the items on the page; filtered lists first gather the positions that match. Writes read
 * into a fresh record or a copy of the stored one, so a refused body leaves the store as it was.
 * Refusals are 422, unknown records 404 and id clashes 409; new records are answered 201.
 */
#include "catalogue.hpp"

#include <algorithm>
#include <functional>
#include <string_view>

#include "base/format.hpp"
#include "seed_fields.hpp"

namespace emu {

using tb::json::Value;
using Args = std::vector<std::string>;

namespace {

// A page holds 50 items when `limit` is absent; a larger limit is cut to 250 rather than refused.
constexpr int64_t kDefaultLimit = 50;
constexpr int64_t kMaxLimit = 250;
// The resource types a translation may name; resourceExists relies on upsertTranslation checking
// against this list first.
constexpr std::string_view kTypes[] = {"product", "collection", "category", "page"};

// Every refused body goes out as 422 validation_failed, with the message naming the member.
Response invalid(std::string_view message) { return errorResponse(422, "validation_failed", message); }
Response invalid(const tb::Error& e) { return invalid(e.message()); }
Response notFound(std::string_view message) { return errorResponse(404, "not_found", message); }
std::string quoted(std::string_view s) { return tb::quote(s); }

// The members of a request body, each named alone ("title must be a string").
Fields bodyFields(const Value& body) { return Fields(body, "", Fields::Wording::MustBe); }

}  // namespace

// ---- paging ------------------------------------------------------------------------

// One page of a list of `total` items, each built by `item(i)` only when it is on the
// page. Cursors are "c" and the position of the next item.
Response pageOf(const Request& req, size_t total, const std::function<Value(size_t)>& item) {
  // Only 1 to 9 ASCII digits count as a number, which keeps stoll from throwing or overflowing;
  // anything else, and "0", becomes a 400. Example: limit=300 is cut to 250, while limit=-5 and
  // limit=ten are refused.
  int64_t limit = kDefaultLimit;
  if (auto l = req.param("limit")) {
    bool digits = !l->empty() && l->size() <= 9;
    for (char c : *l) digits = digits && c >= '0' && c <= '9';
    limit = digits ? std::stoll(*l) : 0;
    if (limit < 1) return errorResponse(400, "invalid_parameter", "limit must be a whole number from 1 to 250");
    if (limit > kMaxLimit) limit = kMaxLimit;
  }
  size_t offset = 0;
  // An empty `after` means the first page. A cursor is "c" and 1 to 9 digits, so stoull cannot
  // overflow. A cursor past the end is refused; one equal to `total` gives an empty last page.
  if (auto after = req.param("after"); after && !after->empty()) {
    bool ok = after->size() > 1 && after->size() <= 10 && (*after)[0] == 'c';
    for (size_t i = 1; ok && i < after->size(); i++) ok = (*after)[i] >= '0' && (*after)[i] <= '9';
    if (ok) offset = static_cast<size_t>(std::stoull(after->substr(1)));
    if (!ok || offset > total)
      return errorResponse(400, "invalid_cursor", "the after cursor is not one this list handed out");
  }
  // Example: total 120, limit 50. With no cursor the page holds items 0..49 and next_cursor is
  // "c50"; with after=c100 it holds items 100..119, has_more is false and next_cursor is empty.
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
  // The cursor counts positions among the matches, not in `all`: c10 means the eleventh match, not
  // the eleventh record.
  return pageOf(req, picked.size(), [&](size_t i) { return json(all[picked[i]]); });
}

}  // namespace

// ---- products --------------------------------------------------------------------------

Response listProducts(Catalogue& c, const Request& req, const Args&, const Value&) {
  return pageOf(req, c.products.size(), [&c](size_t i) { return productJson(c.products[i]); });
}

namespace {

// Scans every product. `exceptId` lets an update keep its own handle.
bool handleTaken(const Catalogue& c, const std::string& handle, const std::string& exceptId) {
  for (const auto& p : c.products)
    if (p.handle == handle && p.id != exceptId) return true;
  return false;
}

// Lowercases ASCII letters, keeps digits and turns each run of any other bytes into one hyphen,
// dropping leading and trailing hyphens: "Blue T-Shirt!" becomes "blue-t-shirt". A title with no
// letters or digits gives "product".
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
  // Reads into the caller's `v`; `true` lets the body carry its own id.
  if (auto read = readVariant(Fields(body, where, Fields::Wording::MustBe), v, true); !read)
    return invalid(read.error());
  if (v.title.empty()) v.title = "Default";
  if (v.currencyCode.empty()) v.currencyCode = c.currencyCode;
  // A given id must be new to the whole store. A generated id is checked against variantOwner, so
  // it never matches a stored variant.
  if (v.id.empty()) v.id = c.newId("var", [&c](const std::string& id) { return c.variantOwner.contains(id); });
  else if (c.variantOwner.contains(v.id))
    return errorResponse(409, "conflict", "a variant with the id " + quoted(v.id) + " exists");
  return std::nullopt;
}

}  // namespace

Response getProduct(Catalogue& c, const Request&, const Args& args, const Value&) {
  CatProduct* p = c.product(args[0]);
  if (!p) return notFound("no product " + quoted(args[0]));
  return dataResponse(productJson(*p));
}

Response createProduct(Catalogue& c, const Request&, const Args&, const Value& body) {
  const Fields f = bodyFields(body);
  CatProduct p;
  // Members outside the list are refused before any member is read.
  auto read = [&]() -> tb::Status {
    TRY(f.expectObject({"handle", "title", "subtitle", "description", "status", "variants"}));
    return readProduct(f, p);
  };
  if (auto s = read(); !s) return invalid(s.error());
  if (p.title.empty()) return invalid("title is required");
  // Without a handle, one is made from the title and then suffixed -2, -3 and so on until it is
  // free: if "blue-t-shirt" is taken, the product gets "blue-t-shirt-2". A given handle that is
  // taken is refused instead.
  if (p.handle.empty()) {
    p.handle = slug(p.title);
    for (int n = 2; handleTaken(c, p.handle, ""); n++) p.handle = slug(p.title) + "-" + std::to_string(n);
  } else if (handleTaken(c, p.handle, "")) {
    return invalid("handle " + quoted(p.handle) + " is already used by another product");
  }
  if (const Value* vs = f.get("variants")) {
    if (!vs->isArray()) return invalid("variants must be a list");
    for (size_t i = 0; i < vs->items().size(); i++) {
      CatVariant v;
      if (auto refused = newVariant(c, vs->items()[i], "variants[" + std::to_string(i) + "]", v)) return *refused;
      // Variants from this body are not in variantOwner yet, so a repeat within the same list is
      // caught here. That includes a given id equal to one generated for an earlier entry.
      for (const auto& other : p.variants)
        if (other.id == v.id) return errorResponse(409, "conflict", "a variant with the id " + quoted(v.id) + " exists");
      p.variants.push_back(std::move(v));
    }
  }
  // The product id is made only after every variant is accepted; addProduct indexes the product
  // and its variants together.
  p.id = c.newId("prod", [&c](const std::string& id) { return c.productById.contains(id); });
  return dataResponse(productJson(c.addProduct(std::move(p))), 201);
}

Response updateProduct(Catalogue& c, const Request&, const Args& args, const Value& body) {
  CatProduct* p = c.product(args[0]);
  if (!p) return notFound("no product " + quoted(args[0]));
  const Fields f = bodyFields(body);
  // Changes are read into a copy, so a refused body leaves the stored product unchanged.
  // `variants` is not accepted here; variants change through their own routes.
  CatProduct next = *p;
  auto read = [&]() -> tb::Status {
    TRY(f.expectObject({"handle", "title", "subtitle", "description", "status"}));
    return readProduct(f, next);
  };
  if (auto s = read(); !s) return invalid(s.error());
  // The handle is checked only when it changes to a non-empty value that another product uses.
  if (!next.handle.empty() && next.handle != p->handle && handleTaken(c, next.handle, p->id))
    return invalid("handle " + quoted(next.handle) + " is already used by another product");
  *p = std::move(next);
  return dataResponse(productJson(*p));
}

Response createVariant(Catalogue& c, const Request&, const Args& args, const Value& body) {
  CatProduct* p = c.product(args[0]);
  if (!p) return notFound("no product " + quoted(args[0]));
  CatVariant v;
  if (auto refused = newVariant(c, body, "", v)) return *refused;
  // addVariant records the new variant's owner, so later creates see its id as taken.
  return dataResponse(variantJson(c.addVariant(*p, std::move(v))), 201);
}

Response updateVariant(Catalogue& c, const Request&, const Args& args, const Value& body) {
  CatProduct* p = c.product(args[0]);
  if (!p) return notFound("no product " + quoted(args[0]));
  auto it = std::find_if(p->variants.begin(), p->variants.end(), [&](const CatVariant& v) { return v.id == args[1]; });
  if (it == p->variants.end()) return notFound("product " + quoted(args[0]) + " has no variant " + quoted(args[1]));
  CatVariant next = *it;
  // `false` keeps `id` out of the accepted members, so a variant's id never changes through an
  // update.
  if (auto read = readVariant(bodyFields(body), next, false); !read) return invalid(read.error());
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

bool isRedirectStatus(int64_t s) { return s == 301 || s == 302 || s == 307 || s == 308; }

// Shared by create and update. On update `r` starts as a copy of the stored redirect, and the id
// comparison in the loop lets it keep its own from_path.
std::optional<Response> readRedirect(const Catalogue& c, const Value& body, CatRedirect& r, bool create) {
  const Fields f = bodyFields(body);
  auto read = [&]() -> tb::Status {
    TRY(f.expectObject({"from_path", "to_path", "status_code"}));
    TRY(f.str("from_path", r.fromPath));
    TRY(f.str("to_path", r.toPath));
    return f.integer("status_code", r.statusCode);
  };
  if (auto s = read(); !s) return invalid(s.error());
  // Presence is required only on create; the emptiness check below also catches an update that
  // clears a path.
  if (create && (!f.has("from_path") || !f.has("to_path"))) return invalid("from_path and to_path are required");
  if (r.fromPath.empty() || r.toPath.empty()) return invalid("from_path and to_path must not be empty");
  if (!isRedirectStatus(r.statusCode)) return invalid("status_code must be 301, 302, 307 or 308");
  // Each from_path may redirect only once across the store; this check scans every redirect.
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
  // Redirects made through the API are marked with source "api".
  r.source = "api";
  if (auto refused = readRedirect(c, body, r, true)) return *refused;
  // Redirects have no id index, so the taken test scans the list.
  r.id = c.newId("rdr", [&c](const std::string& id) {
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
  // A deletion is answered with an empty object.
  return dataResponse(Value::object());
}

// ---- translations ------------------------------------------------------------------------

Response listLocales(Catalogue& c, const Request& req, const Args&, const Value&) {
  return pageOf(req, c.locales.size(), [&c](size_t i) { return localeJson(c.locales[i]); });
}

namespace {

// `type` must already be one of kTypes: any type other than product, collection or category is
// looked up among pages.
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
  // A filter left empty matches everything. The locale filter applies even when the index has
  // already narrowed by resource.
  auto keep = [&](size_t i) {
    const CatTranslation& t = c.translations[i];
    if ((type.empty() || t.resourceType == type) && (id.empty() || t.resourceId == id) &&
        (locale.empty() || t.locale == locale))
      picked.push_back(i);
  };
  // With both type and id, the per-resource index gives the candidates directly; otherwise every
  // translation is scanned.
  if (!type.empty() && !id.empty()) {
    if (const std::vector<size_t>* of = c.translationsOf(type, id))
      for (size_t i : *of) keep(i);
  } else {
    for (size_t i = 0; i < c.translations.size(); i++) keep(i);
  }
  return pageOfPicked(req, c.translations, picked, translationJson);
}

Response upsertTranslation(Catalogue& c, const Request&, const Args&, const Value& body) {
  const Fields f = bodyFields(body);
  CatTranslation t;
  auto read = [&]() -> tb::Status {
    TRY(f.expectObject({"resource_type", "resource_id", "field", "locale", "value"}));
    TRY(f.str("resource_type", t.resourceType));
    TRY(f.str("resource_id", t.resourceId));
    TRY(f.str("field", t.field));
    TRY(f.str("locale", t.locale));
    return f.str("value", t.value);
  };
  if (auto s = read(); !s) return invalid(s.error());
  // `value` may be an empty string, so its presence is checked apart from the other four members.
  if (t.resourceType.empty() || t.resourceId.empty() || t.field.empty() || t.locale.empty())
    return invalid("resource_type, resource_id, field and locale are required");
  if (!f.has("value")) return invalid("value is required");
  if (std::find(std::begin(kTypes), std::end(kTypes), t.resourceType) == std::end(kTypes))
    return invalid(quoted(t.resourceType) + " is not a translatable resource type");
  if (!resourceExists(c, t.resourceType, t.resourceId))
    return notFound("no " + t.resourceType + " " + quoted(t.resourceId));
  // A store with no locales accepts any locale code.
  if (!c.locales.empty() && std::none_of(c.locales.begin(), c.locales.end(),
                                         [&](const CatLocale& l) { return l.code == t.locale; }))
    return invalid("the locale " + quoted(t.locale) + " is not enabled on this store");
  // There is one translation per locale, resource type, resource id and field. An existing one is
  // overwritten in place and answered 200; a new one is answered 201. Either way its origin
  // becomes "api".
  if (CatTranslation* stored = c.translation(t.locale, t.resourceType, t.resourceId, t.field)) {
    stored->value = t.value;
    stored->origin = "api";
    return dataResponse(translationJson(*stored));
  }
  // Nothing is reported taken: the id comes straight from the next serial number.
  t.id = c.newId("tr", [](const std::string&) { return false; });
  t.origin = "api";
  return dataResponse(translationJson(c.addTranslation(std::move(t))), 201);
}

// ---- metafields --------------------------------------------------------------------------

Response listMetafields(Catalogue& c, const Request& req, const Args&, const Value&) {
  const std::string type = req.param("resource_type").value_or("");
  const std::string id = req.param("resource_id").value_or("");
  // With no filter, the whole list is paged directly without gathering positions.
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
  // Beyond being a number, number_integer also needs asInt to give a value.
  if (type == "number_integer") return v.isNumber() && v.asInt().has_value();
  if (type == "number_decimal") return v.isNumber();
  if (type == "boolean") return v.isBool();
  if (type == "single_line_text_field" || type == "multi_line_text_field" || type == "url" || type == "color")
    return v.isString();
  // For list types only the outer shape is checked, not each element.
  if (type.starts_with("list.")) return v.isArray();
  return true;
}

}  // namespace

Response upsertMetafield(Catalogue& c, const Request&, const Args&, const Value& body) {
  const Fields f = bodyFields(body);
  CatMetafield m;
  auto read = [&]() -> tb::Status {
    TRY(f.expectObject({"resource_type", "resource_id", "definition_id", "value"}));
    TRY(f.str("resource_type", m.resourceType));
    TRY(f.str("resource_id", m.resourceId));
    return f.str("definition_id", m.definitionId);
  };
  if (auto s = read(); !s) return invalid(s.error());
  if (m.resourceType.empty() || m.resourceId.empty()) return invalid("resource_type and resource_id are required");
  if (m.definitionId.empty()) return invalid("definition_id is required: the definition decides the value's type");
  const Value* value = body.find("value");  // null is a value: it clears the metafield
  if (!value) return invalid("value is required");
  // The definition decides namespace, key and type: the body cannot set them, and its
  // resource_type must match the definition's.
  auto def = std::find_if(c.definitions.begin(), c.definitions.end(),
                          [&](const CatDefinition& d) { return d.id == m.definitionId; });
  if (def == c.definitions.end()) return invalid("no metafield definition " + quoted(m.definitionId));
  if (def->resourceType != m.resourceType)
    return invalid("definition " + quoted(def->id) + " is for " + def->resourceType + ", not " + m.resourceType);
  // A null value skips the type check.
  if (!value->isNull() && !fitsType(def->type, *value))
    return invalid("value does not fit the definition's type " + quoted(def->type));
  m.ns = def->ns;
  m.key = def->key;
  m.value = *value;
  // A metafield is unique per resource type, resource id, namespace and key. An existing one takes
  // the new definition id and value and is answered 200; otherwise a new record is added and
  // answered 201.
  if (CatMetafield* stored = c.metafield(m.resourceType, m.resourceId, m.ns, m.key)) {
    stored->definitionId = m.definitionId;
    stored->value = std::move(m.value);
    return dataResponse(metafieldJson(*stored));
  }
  m.id = c.newId("mf", [](const std::string&) { return false; });
  return dataResponse(metafieldJson(c.addMetafield(std::move(m))), 201);
}

Response listMetafieldDefinitions(Catalogue& c, const Request& req, const Args&, const Value&) {
  return pageOf(req, c.definitions.size(), [&c](size_t i) { return definitionJson(c.definitions[i]); });
}

}  // namespace emu
