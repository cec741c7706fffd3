/*
 * Keeps pages and blog posts as JSON objects in the state's two lists, and checks seed records and
 * request bodies against a per-kind table of fields. The table fixes each member's type, whether a
 * request may set it, and the order members take. loadContent, createContent and updateContent all
 * pass records through ordered, so stored records hold only table fields, in table order. Ids come
 * from newId, slugs are kept unique within a kind by slugTaken, and create and update stamp times
 * from the state's clock. The OpenAPI text is compiled in and served as it stands.
 */
#include "content.hpp"

#include <span>
#include <string_view>

#include "base/format.hpp"

namespace emu {

using tb::json::Value;

namespace {

// The YAML text of emulator/openapi.yaml, embedded by the build.
constexpr std::string_view kOpenAPI =
#include "openapi_yaml.inc"
    ;

// One member of a record. Text must be a string, OptText a string or null, Any takes any JSON, and
// Tags takes null or a list of strings. writable false means a request body may not carry the
// member; seed records are not held to it.
struct Field {
  std::string_view name;
  enum Kind { Text, OptText, Any, Tags } kind;
  bool writable;  // accepted in a create or update
};

// The order of this table is the order of members in every stored page and every page answer.
constexpr Field kPageFields[] = {
    {"id", Field::Text, false},          {"slug", Field::Text, true},
    {"title", Field::Text, true},        {"body", Field::Text, true},
    {"status", Field::Text, false},      {"meta_title", Field::OptText, true},
    {"meta_description", Field::OptText, true}, {"published_at", Field::OptText, false},
    {"created_at", Field::Text, false},  {"updated_at", Field::Text, false},
};

constexpr Field kPostFields[] = {
    {"id", Field::Text, false},
    {"slug", Field::Text, true},
    {"title", Field::Text, true},
    {"body", Field::Any, true},
    {"status", Field::Text, false},
    {"excerpt", Field::OptText, true},
    {"category", Field::OptText, true},
    {"author_name", Field::OptText, true},
    {"author_bio", Field::OptText, true},
    {"cover_image_url", Field::OptText, true},
    {"seo_meta_title", Field::OptText, true},
    {"seo_meta_description", Field::OptText, true},
    {"seo_og_image_url", Field::OptText, true},
    {"tags", Field::Tags, true},
    {"published_at", Field::OptText, false},
    {"created_at", Field::Text, false},
    {"updated_at", Field::Text, false},
};

// Any kind other than Page gets the post table.
std::span<const Field> fieldsOf(ContentKind k) {
  if (k == ContentKind::Page) return kPageFields;
  return kPostFields;
}

const char* noun(ContentKind k) { return k == ContentKind::Page ? "page" : "blog post"; }

std::vector<Value>& itemsOf(State& st, ContentKind k) { return k == ContentKind::Page ? st.pages : st.blogPosts; }
const std::vector<Value>& itemsOf(const State& st, ContentKind k) {
  return k == ContentKind::Page ? st.pages : st.blogPosts;
}

const Field* findField(ContentKind k, std::string_view name) {
  for (const Field& f : fieldsOf(k))
    if (f.name == name) return &f;
  return nullptr;
}

// "" when the value fits the field, else what is wrong with it.
std::string checkValue(const Field& f, const Value& v) {
  switch (f.kind) {
    case Field::Text: return v.isString() ? "" : std::string(f.name) + " must be a string";
    case Field::OptText: return v.isString() || v.isNull() ? "" : std::string(f.name) + " must be a string or null";
    case Field::Any: return "";
    // A null is taken as no tags, but one non-string item refuses the whole list; for example
    // ["a", 1] fails.
    case Field::Tags:
      if (v.isNull()) return "";
      if (!v.isArray()) return "tags must be a list of strings";
      for (const Value& t : v.items())
        if (!t.isString()) return "tags must be a list of strings";
      return "";
  }
  return "";
}

// The record with its members in the API's order, absent ones left out (null
// optionals are kept as null).
Value ordered(ContentKind k, const Value& v) {
  Value out = Value::object();
  for (const Field& f : fieldsOf(k))
    if (const Value* m = v.find(f.name)) out.set(std::string(f.name), *m);
  return out;
}

std::string newId(const State& st, ContentKind k) {
  const std::string prefix = k == ContentKind::Page ? "page_" : "post_";
  // Counting starts one past the current count and goes up until an id is free. With three pages
  // of which one is page_0004, n=4 is taken and n=5 gives "page_0005". Numbers of five digits get
  // no padding, as in "page_12345".
  for (size_t n = itemsOf(st, k).size() + 1;; n++) {
    std::string id = std::to_string(n);
    id = prefix + std::string(id.size() < 4 ? 4 - id.size() : 0, '0') + id;
    bool taken = false;
    // Records without an id never count as taking one.
    for (const Value& v : itemsOf(st, k)) taken = taken || (v.find("id") && v.find("id")->text() == id);
    if (!taken) return id;
  }
}

Value* findItem(State& st, ContentKind k, const std::string& id) {
  for (Value& v : itemsOf(st, k))
    if (const Value* i = v.find("id"); i && i->text() == id) return &v;
  return nullptr;
}

// except lets an update keep its own slug without clashing with itself.
bool slugTaken(const State& st, ContentKind k, const std::string& slug, const Value* except) {
  for (const Value& v : itemsOf(st, k))
    if (&v != except && v.find("slug") && v.find("slug")->text() == slug) return true;
  return false;
}

// Checks a create or update body; "" when it is fine.
std::string checkBody(ContentKind k, const Value& body, bool create) {
  // Members are checked in the body's order and the first bad one decides the message.
  for (const auto& [name, v] : body.members()) {
    const Field* f = findField(k, name);
    if (!f) return "unknown field " + tb::quote(name);
    if (!f->writable) return name + " cannot be set through the API";
    if (auto bad = checkValue(*f, v); !bad.empty()) return bad;
  }
  // Only a create needs slug and title; an update may leave both out.
  for (std::string_view req : {"slug", "title"}) {
    const Value* v = body.find(req);
    if (create && !v) return std::string(req) + " is required";
  }
  // An update that sends "slug": "" is refused here, even though the type check passed.
  if (const Value* s = body.find("slug"); s && s->text().empty()) return "slug must not be empty";
  return "";
}

Response invalid(std::string_view message) { return errorResponse(422, "validation_failed", message); }

}  // namespace

// Seed records are checked for known keys and types, but not for writable, so a seed may set id,
// status and the timestamps. Timestamps it leaves out stay absent.
tb::Status loadContent(const Value& v, ContentKind kind, std::vector<Value>& out) {
  const std::string section = kind == ContentKind::Page ? "pages" : "blog_posts";
  if (!v.isArray()) return tb::fail(section + ": expected a list");
  State scratch;
  for (size_t i = 0; i < v.items().size(); i++) {
    const Value& item = v.items()[i];
    const std::string where = section + "[" + std::to_string(i) + "]";
    if (!item.isObject()) return tb::fail(where + ": expected an object");
    for (const auto& [name, m] : item.members()) {
      const Field* f = findField(kind, name);
      if (!f) return tb::fail(where + ": unknown key " + tb::quote(name));
      if (auto bad = checkValue(*f, m); !bad.empty()) return tb::fail(where + ": " + bad);
    }
    Value rec = ordered(kind, item);
    // The scratch state holds only the records loaded so far, so newId counts and avoids just
    // those.
    itemsOf(scratch, kind) = out;
    if (!rec.find("id")) rec.set("id", newId(scratch, kind));
    if (!rec.find("status")) rec.set("status", "draft");
    if (!rec.find("body") && kind == ContentKind::Page) rec.set("body", "");
    // ordered runs a second time because id, status and body were appended after the table order
    // was set.
    out.push_back(ordered(kind, rec));
  }
  return {};
}

std::vector<Value> listContent(const State& st, ContentKind kind) { return itemsOf(st, kind); }

Response getContent(const State& st, ContentKind kind, const std::string& id) {
  for (const Value& v : itemsOf(st, kind))
    if (const Value* i = v.find("id"); i && i->text() == id) return dataResponse(v);
  return errorResponse(404, "not_found", std::string("no ") + noun(kind) + " " + tb::quote(id));
}

Response createContent(State& st, ContentKind kind, const Value& body) {
  if (auto bad = checkBody(kind, body, true); !bad.empty()) return invalid(bad);
  // checkBody with create=true has made sure slug exists and is a string, so find cannot return
  // null here.
  const std::string slug = body.find("slug")->text();
  if (slugTaken(st, kind, slug, nullptr))
    return errorResponse(409, "slug_taken", std::string("another ") + noun(kind) + " already has the slug " + tb::quote(slug));
  Value rec = body;
  rec.set("id", newId(st, kind));
  rec.set("status", "draft");
  if (kind == ContentKind::Page && !rec.find("body")) rec.set("body", "");
  // One clock tick serves both stamps, so a new record has created_at equal to updated_at.
  const std::string now = timeText(st.clock.tick());
  rec.set("created_at", now);
  rec.set("updated_at", now);
  itemsOf(st, kind).push_back(ordered(kind, rec));
  return dataResponse(itemsOf(st, kind).back(), 201);
}

// The checks run in a fixed order: an unknown id gives 404 before a bad body gives 422, and a bad
// body gives 422 before a slug clash gives 409.
Response updateContent(State& st, ContentKind kind, const std::string& id, const Value& body) {
  Value* item = findItem(st, kind, id);
  if (!item) return errorResponse(404, "not_found", std::string("no ") + noun(kind) + " " + tb::quote(id));
  if (auto bad = checkBody(kind, body, false); !bad.empty()) return invalid(bad);
  if (const Value* s = body.find("slug"); s && slugTaken(st, kind, s->text(), item))
    return errorResponse(409, "slug_taken",
                         std::string("another ") + noun(kind) + " already has the slug " + tb::quote(s->text()));
  Value rec = *item;
  // Each given member replaces the stored one; a null sent for an OptText field is stored as null,
  // not removed.
  for (const auto& [name, v] : body.members()) rec.set(name, v);
  rec.set("updated_at", timeText(st.clock.tick()));
  *item = ordered(kind, rec);
  return dataResponse(*item);
}

Response openapiDocument(const Request& req) {
  // HEAD gets the same response as GET here, body included. Any other method gets 405 with an
  // Allow header.
  if (req.method != "GET" && req.method != "HEAD") {
    Response r = errorResponse(405, "method_not_allowed", req.method + " is not allowed on /openapi.yaml");
    r.setHeader("Allow", "GET, HEAD");
    return r;
  }
  Response r;
  r.contentType = "application/yaml";
  r.body = std::string(kOpenAPI);
  return r;
}

}  // namespace emu
