/*
 * Routes and guards the emulator's REST API. serveApi first serves health, the OpenAPI document
 * and setup paths without a key, then decodes the path into segments, authenticates the bearer
 * key, picks a handler from kRoutes by pattern and method, checks its scope, and for every method
 * but GET and HEAD demands an Idempotency-Key, replaying earlier answers from IdempotencyCache.
 * Handlers receive a Call that bundles the state, the request, the wildcard segments and the
 * parsed JSON body. Writes to templates and the builder document are optimistic: the body's
 * expected_updated_at, plus any If-Match header, must equal the stored updated_at, and each
 * accepted write stamps a fresh time from the state's clock.
 */
#include "api.hpp"

#include <chrono>
#include <expected>
#include <string_view>
#include <vector>

#include "base/random.hpp"
#include "activity.hpp"
#include "catalogue.hpp"
#include "setup.hpp"
#include "theme_import.hpp"
#include "webhooks.hpp"
#include "content.hpp"

namespace emu {

using tb::Time;
using tb::json::Value;

// The pointer leads into the cache itself, so it is only good until put evicts that key or clear
// runs.
const IdempotencyCache::Entry* IdempotencyCache::find(const std::string& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

// emplace leaves an existing entry in place, so a repeated key keeps its first answer and is not
// queued twice; order_ therefore holds each stored key exactly once. Eviction is oldest-inserted
// first: with a limit of 2, putting a, b and then c erases a.
void IdempotencyCache::put(const std::string& key, Entry entry) {
  if (entries_.emplace(key, std::move(entry)).second) order_.push_back(key);
  while (order_.size() > kMaxEntries) {
    entries_.erase(order_.front());
    order_.pop_front();
  }
}

// Both containers are cleared together so that order_ keeps naming exactly the keys in entries_.
void IdempotencyCache::clear() {
  entries_.clear();
  order_.clear();
}

namespace {

constexpr int64_t kDefaultLimit = 50;
constexpr int64_t kMaxLimit = 250;
// The longest Idempotency-Key, in bytes, that serveApi accepts.
constexpr size_t kMaxIdempotencyKey = 255;

// One Call is built per request; st and req are references that live only for the duration of the
// handler call.
struct Call {
  State& st;
  const Request& req;
  std::vector<std::string> args;  // the path segments that the route's "*" matched
  Value body;                     // the request's JSON object; empty when it sent none
};

using Handler = Response (*)(Call&);

// One row of kRoutes; takesBody decides whether serveApi parses the request body as a JSON object
// before the handler runs.
struct Route {
  std::string_view method;
  std::string_view pattern;  // "*" stands for one non-empty path segment
  std::string_view scope;    // empty: any valid key
  bool takesBody;
  Handler handler;
};

// ---- helpers -------------------------------------------------------------------

Response notFound(std::string_view message) { return errorResponse(404, "not_found", message); }

// Every body or field check in the handlers answers with this 422.
Response invalid(std::string_view message) { return errorResponse(422, "validation_failed", message); }

std::string quoted(std::string_view s) { return tb::quote(s); }

// A page of `items` chosen by the `limit` and `after` query keys.
Response page(const Request& req, std::vector<Value> items) {
  // The getter moves item i out of the vector when asked, so an item cannot be handed out a second
  // time with its content.
  return pageOf(req, items.size(), [&items](size_t i) { return std::move(items[i]); });
}

// The current time is written with timeText and the expected one in RFC 3339 with nanoseconds, so
// both can be compared in the message.
Response conflict(std::string_view what, const Time& now, const Time& expected) {
  return errorResponse(409, "conflict",
                       std::string(what) + " changed since you read it: it is at " + timeText(now) +
                           ", the request expected " + tb::formatRFC3339Nano(expected));
}

// The If-Match precondition, when the request carries one: the updated_at that the
// caller last read (quotes and a weak prefix allowed), or "*" for any version.
std::optional<Response> checkIfMatch(const Request& req, std::string_view what, const Time* current) {
  auto h = req.header("If-Match");
  // Without the header there is no precondition, and the body's expected_updated_at alone decides.
  if (!h) return std::nullopt;
  std::string_view v = *h;
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  // A weak prefix and then one pair of surrounding quotes are stripped: W/"*" becomes *.
  if (v.starts_with("W/")) v.remove_prefix(2);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  // A missing resource fails any If-Match, "*" included, because this check comes before the
  // wildcard test.
  if (!current)
    return errorResponse(412, "precondition_failed", std::string(what) + " does not exist");
  if (v == "*") return std::nullopt;
  auto t = tb::parseRFC3339(v);
  if (!t) return errorResponse(412, "precondition_failed", "If-Match must hold the updated_at you last read");
  // Times are compared only for equality; an earlier or later time fails alike.
  if (!(*t == *current))
    return errorResponse(412, "precondition_failed",
                         std::string(what) + " changed since you read it: it is at " + timeText(*current));
  return std::nullopt;
}

// The body's expected_updated_at: a time, or nothing for null (only where `nullMeans`
// says what null is for). Missing or malformed, it is a validation error.
std::expected<std::optional<Time>, Response> expectedTime(const Value& body, std::string_view nullMeans) {
  const Value* v = body.find("expected_updated_at");
  // The hint tells the caller what null would mean, but only for the calls that allow null.
  const std::string hint = nullMeans.empty() ? std::string() : ", or null " + std::string(nullMeans);
  if (!v) return std::unexpected(invalid("expected_updated_at is required: send the updated_at you last read" + hint));
  if (v->isNull()) {
    if (nullMeans.empty()) return std::unexpected(invalid("expected_updated_at must be the updated_at you last read, not null"));
    return std::optional<Time>();
  }
  if (!v->isString()) return std::unexpected(invalid("expected_updated_at must be an RFC 3339 time"));
  auto t = tb::parseRFC3339(v->text());
  // The parser's own message is appended so the caller sees why the time was rejected.
  if (!t) return std::unexpected(invalid("expected_updated_at must be an RFC 3339 time: " + t.error().message()));
  return std::optional<Time>(*t);
}

// ---- templates -----------------------------------------------------------------

Response listTemplates(Call& c) {
  std::vector<Value> items;
  // Items come in the iteration order of st.templates.
  for (const auto& [_, t] : c.st.templates) items.push_back(templateJson(t));
  return page(c.req, std::move(items));
}

Response getTemplate(Call& c) {
  // args[0] is the "*" segment, already percent-decoded by segments.
  auto it = c.st.templates.find(c.args[0]);
  if (it == c.st.templates.end()) return notFound("no storefront template named " + quoted(c.args[0]));
  return dataResponse(templateJson(it->second));
}

Response saveTemplate(Call& c) {
  const std::string& name = c.args[0];
  const Value* markup = c.body.find("draft_markup");
  if (!markup || !markup->isString()) return invalid("draft_markup is required and must be a string");
  // Null expected_updated_at here means create; a time means overwrite that version.
  auto expected = expectedTime(c.body, "to create a new template");
  if (!expected) return expected.error();
  auto it = c.st.templates.find(name);
  const std::string what = "template " + quoted(name);
  // With no template, current is null, so any If-Match header fails with 412 before the create
  // branch is reached.
  if (auto r = checkIfMatch(c.req, what, it == c.st.templates.end() ? nullptr : &it->second.updatedAt)) return *r;
  if (it == c.st.templates.end()) {
    // The caller expected an existing version that is not there, so nothing is created.
    if (*expected)
      return errorResponse(409, "conflict", what + " no longer exists, so there is nothing at the version the request expected");
    Template t;
    t.name = name;
    t.draftMarkup = markup->text();
    // The new time from the clock becomes the version that the next writer must send back.
    t.updatedAt = c.st.clock.tick();
    // The reference points at the element inside the map, so the response shows what was stored;
    // creation answers 201.
    auto& stored = c.st.templates[name] = std::move(t);
    return dataResponse(templateJson(stored), 201);
  }
  Template& t = it->second;
  // An existing template is never overwritten blind: a null expectation is refused with its
  // current time.
  if (!*expected)
    return errorResponse(409, "conflict",
                         what + " already exists (updated_at " + timeText(t.updatedAt) +
                             "); send that as expected_updated_at to overwrite it");
  if (!(**expected == t.updatedAt)) return conflict(what, t.updatedAt, **expected);
  t.draftMarkup = markup->text();
  t.updatedAt = c.st.clock.tick();
  return dataResponse(templateJson(t));
}

Response publishTemplate(Call& c) {
  auto it = c.st.templates.find(c.args[0]);
  if (it == c.st.templates.end()) return notFound("no storefront template named " + quoted(c.args[0]));
  Template& t = it->second;
  const std::string what = "template " + quoted(t.name);
  // Empty nullMeans refuses null, so *expected always holds a time below and **expected is safe.
  auto expected = expectedTime(c.body, "");
  if (!expected) return expected.error();
  if (auto r = checkIfMatch(c.req, what, &t.updatedAt)) return *r;
  if (!(**expected == t.updatedAt)) return conflict(what, t.updatedAt, **expected);
  // Publishing copies the draft and moves updatedAt on, so any client holding the old time must
  // read again before its next write.
  t.publishedMarkup = t.draftMarkup;
  t.published = true;
  t.updatedAt = c.st.clock.tick();
  return dataResponse(templateJson(t));
}

// ---- the builder document --------------------------------------------------------

constexpr std::string_view kBuilder = "the online store document";

Response getOnlineStore(Call& c) { return dataResponse(onlineStoreJson(c.st.onlineStore)); }

Response saveDraft(Call& c) {
  OnlineStore& os = c.st.onlineStore;
  const Value* draft = c.body.find("draft");
  if (!draft) return invalid("draft is required");
  const Value* sv = c.body.find("schema_version");
  // schema_version must be a JSON number that asInt turns into a whole number; anything else, or
  // below 1, fails.
  auto version = sv && sv->isNumber() ? sv->asInt() : std::nullopt;
  if (!version || *version < 1) return invalid("schema_version is required and must be a whole number from 1");
  auto expected = expectedTime(c.body, "");
  if (!expected) return expected.error();
  if (auto r = checkIfMatch(c.req, kBuilder, &os.updatedAt)) return *r;
  if (!(**expected == os.updatedAt)) return conflict(kBuilder, os.updatedAt, **expected);
  // The draft is stored as any JSON value, without further checks.
  os.draft = *draft;
  os.schemaVersion = *version;
  os.updatedAt = c.st.clock.tick();
  return dataResponse(onlineStoreJson(os));
}

// Starts at one past the revision count and pads to four digits: with three revisions it tries
// rev_0004, moving on to rev_0005 if that id is taken; past 9999 there is no padding, as in
// rev_12345.
std::string newRevisionId(const OnlineStore& os) {
  for (size_t n = os.revisions.size() + 1;; n++) {
    std::string id = std::to_string(n);
    id = "rev_" + std::string(id.size() < 4 ? 4 - id.size() : 0, '0') + id;
    bool taken = false;
    for (const auto& r : os.revisions) taken = taken || r.id == id;
    if (!taken) return id;
  }
}

Response publishOnlineStore(Call& c) {
  OnlineStore& os = c.st.onlineStore;
  auto expected = expectedTime(c.body, "");
  if (!expected) return expected.error();
  if (auto r = checkIfMatch(c.req, kBuilder, &os.updatedAt)) return *r;
  if (!(**expected == os.updatedAt)) return conflict(kBuilder, os.updatedAt, **expected);
  // The published copy and the new revision both take the draft, and the revision's createdAt
  // equals the new updatedAt.
  os.published = os.draft;
  os.updatedAt = c.st.clock.tick();
  Revision rev;
  // The id is chosen before push_back, so the new revision is not counted among the existing ones.
  rev.id = newRevisionId(os);
  rev.createdAt = os.updatedAt;
  rev.schemaVersion = os.schemaVersion;
  rev.config = os.draft;
  os.revisions.push_back(std::move(rev));
  return dataResponse(onlineStoreJson(os));
}

const Revision* findRevision(const OnlineStore& os, const std::string& id) {
  for (const auto& r : os.revisions)
    if (r.id == id) return &r;
  return nullptr;
}

Response listRevisions(Call& c) {
  std::vector<Value> items;
  const auto& revs = c.st.onlineStore.revisions;
  // Walking backwards lists the newest revision first; false selects the list form, while
  // getRevision passes true.
  for (auto it = revs.rbegin(); it != revs.rend(); ++it) items.push_back(revisionJson(*it, false));
  return page(c.req, std::move(items));
}

Response getRevision(Call& c) {
  const Revision* r = findRevision(c.st.onlineStore, c.args[0]);
  if (!r) return notFound("no revision " + quoted(c.args[0]));
  return dataResponse(revisionJson(*r, true));
}

// Restoring replaces only the draft and its schema version; the published copy and the revision
// list stay as they are.
Response restoreRevision(Call& c) {
  OnlineStore& os = c.st.onlineStore;
  const Revision* r = findRevision(os, c.args[0]);
  if (!r) return notFound("no revision " + quoted(c.args[0]));
  auto expected = expectedTime(c.body, "");
  if (!expected) return expected.error();
  if (auto resp = checkIfMatch(c.req, kBuilder, &os.updatedAt)) return *resp;
  if (!(**expected == os.updatedAt)) return conflict(kBuilder, os.updatedAt, **expected);
  // r points into os.revisions, which this handler does not change, so it stays valid while it is
  // read.
  os.draft = r->config;
  os.schemaVersion = r->schemaVersion;
  os.updatedAt = c.st.clock.tick();
  return dataResponse(onlineStoreJson(os));
}

// ---- the rest ----------------------------------------------------------------------

Response commerceSchema(Call& c) { return dataResponse(c.st.commerceSchema); }

Response shop(Call& c) { return dataResponse(shopJson(c.st.shop)); }

Response mintPreviewSession(Call& c) {
  // Eight random bytes give a 16-character hex token.
  uint8_t bytes[8] = {};
  tb::secureRandom(bytes);  // on failure the zero token still works here
  const std::string token = tb::hexEncode(bytes);
  Value v = Value::object();
  v.set("url", "https://" + c.st.shop.domain + "/?preview=" + token);
  // tick advances the clock, and the session expires one hour after that new time.
  v.set("expires_at", timeText(c.st.clock.tick().add(std::chrono::hours(1))));
  return dataResponse(v, 201);
}

// The body is an empty object when the caller sent none.
Response themeTranslation(Call& c) { return translateTheme(c.body); }

// ---- webhooks (webhooks.cpp) ------------------------------------------------------

Response listWebhookEndpoints(Call& c) { return page(c.req, webhookEndpointItems(c.st)); }

Response listWebhookDeliveries(Call& c) {
  // The deliveries call can reject the query itself, in which case its error is returned instead
  // of a page.
  auto items = webhookDeliveryItems(c.st, c.req);
  if (!items) return items.error();
  return page(c.req, std::move(*items));
}

Response getWebhookPayload(Call& c) { return webhookPayload(c.st, c.req, c.args[0]); }
Response redeliverDelivery(Call& c) { return redeliverWebhook(c.st, c.args[0]); }
Response testEndpoint(Call& c) { return testWebhookEndpoint(c.st, c.args[0]); }

// The catalogue's routes are served by catalogue.cpp.
template <CatalogueHandler F>
Response catalogue(Call& c) {
  // Catalogue handlers get the catalogue, the request, the wildcard segments and the parsed body.
  return F(c.st.catalogue, c.req, c.args, c.body);
}
// ---- pages and blog posts (content.cpp) ----------------------------------------------

Response listPages(Call& c) { return page(c.req, listContent(c.st, ContentKind::Page)); }
Response getPage(Call& c) { return getContent(c.st, ContentKind::Page, c.args[0]); }
Response createPage(Call& c) { return createContent(c.st, ContentKind::Page, c.body); }
Response updatePage(Call& c) { return updateContent(c.st, ContentKind::Page, c.args[0], c.body); }
Response listBlogPosts(Call& c) { return page(c.req, listContent(c.st, ContentKind::Post)); }
Response getBlogPost(Call& c) { return getContent(c.st, ContentKind::Post, c.args[0]); }
Response createBlogPost(Call& c) { return createContent(c.st, ContentKind::Post, c.body); }
Response updateBlogPost(Call& c) { return updateContent(c.st, ContentKind::Post, c.args[0], c.body); }

// serveApi scans every row without stopping, so all patterns that match the path add their method
// to Allow. For example, DELETE on /api/v1/products/abc matches the GET and PATCH rows only and
// gets a 405 with Allow: GET, PATCH. An empty scope admits any valid key.
constexpr Route kRoutes[] = {
    {"GET", "/api/v1/shop", "", false, shop},
    {"GET", "/api/v1/storefront-templates", "read_storefront", false, listTemplates},
    {"GET", "/api/v1/storefront-templates/*", "read_storefront", false, getTemplate},
    {"PUT", "/api/v1/storefront-templates/*", "write_storefront", true, saveTemplate},
    {"POST", "/api/v1/storefront-templates/*/publish", "write_storefront", true, publishTemplate},
    {"GET", "/api/v1/online-store", "read_storefront", false, getOnlineStore},
    {"PUT", "/api/v1/online-store/draft", "write_storefront", true, saveDraft},
    {"POST", "/api/v1/online-store/publish", "write_storefront", true, publishOnlineStore},
    {"GET", "/api/v1/online-store/revisions", "read_storefront", false, listRevisions},
    {"GET", "/api/v1/online-store/revisions/*", "read_storefront", false, getRevision},
    {"POST", "/api/v1/online-store/revisions/*/restore", "write_storefront", true, restoreRevision},
    {"POST", "/api/v1/storefront-preview-sessions", "read_storefront", false, mintPreviewSession},
    {"POST", "/api/v1/storefront-theme-translations", "read_storefront", true, themeTranslation},
    {"GET", "/api/v1/commerce-schema", "read_storefront", false, commerceSchema},
    {"GET", "/api/v1/events", "read_events", false, [](Call& c) { return listEvents(c.st, c.req); }},
    {"GET", "/api/v1/orders", "read_orders", false, [](Call& c) { return listOrders(c.st, c.req); }},
    {"GET", "/api/v1/seo", "read_seo", false, [](Call& c) { return listSeo(c.st, c.req); }},
    {"POST", "/api/v1/media-files", "write_media", false, [](Call& c) { return uploadMedia(c.st, c.req); }},
    {"GET", "/api/v1/webhook-endpoints", "read_webhooks", false, listWebhookEndpoints},
    {"POST", "/api/v1/webhook-endpoints/*/test", "write_webhooks", true, testEndpoint},
    {"GET", "/api/v1/webhook-deliveries", "read_webhooks", false, listWebhookDeliveries},
    {"GET", "/api/v1/webhook-deliveries/*/payload", "read_webhooks", false, getWebhookPayload},
    {"POST", "/api/v1/webhook-deliveries/*/redeliver", "write_webhooks", true, redeliverDelivery},
    {"GET", "/api/v1/products", "read_products", false, catalogue<listProducts>},
    {"POST", "/api/v1/products", "write_products", true, catalogue<createProduct>},
    {"GET", "/api/v1/products/*", "read_products", false, catalogue<getProduct>},
    {"PATCH", "/api/v1/products/*", "write_products", true, catalogue<updateProduct>},
    {"POST", "/api/v1/products/*/variants", "write_products", true, catalogue<createVariant>},
    {"PATCH", "/api/v1/products/*/variants/*", "write_products", true, catalogue<updateVariant>},
    {"GET", "/api/v1/collections", "read_products", false, catalogue<listCollections>},
    {"GET", "/api/v1/categories", "read_products", false, catalogue<listCategories>},
    {"GET", "/api/v1/redirects", "read_storefront", false, catalogue<listRedirects>},
    {"POST", "/api/v1/redirects", "write_storefront", true, catalogue<createRedirect>},
    {"PATCH", "/api/v1/redirects/*", "write_storefront", true, catalogue<updateRedirect>},
    {"DELETE", "/api/v1/redirects/*", "write_storefront", false, catalogue<deleteRedirect>},
    {"GET", "/api/v1/locales", "read_translations", false, catalogue<listLocales>},
    {"GET", "/api/v1/translations", "read_translations", false, catalogue<listTranslations>},
    {"PUT", "/api/v1/translations", "write_translations", true, catalogue<upsertTranslation>},
    {"GET", "/api/v1/metafields", "read_products", false, catalogue<listMetafields>},
    {"PUT", "/api/v1/metafields", "write_products", true, catalogue<upsertMetafield>},
    {"GET", "/api/v1/metafield-definitions", "read_products", false, catalogue<listMetafieldDefinitions>},
    {"GET", "/api/v1/pages", "read_content", false, listPages},
    {"POST", "/api/v1/pages", "write_content", true, createPage},
    {"GET", "/api/v1/pages/*", "read_content", false, getPage},
    {"PATCH", "/api/v1/pages/*", "write_content", true, updatePage},
    {"GET", "/api/v1/blog-posts", "read_content", false, listBlogPosts},
    {"POST", "/api/v1/blog-posts", "write_content", true, createBlogPost},
    {"GET", "/api/v1/blog-posts/*", "read_content", false, getBlogPost},
    {"PATCH", "/api/v1/blog-posts/*", "write_content", true, updateBlogPost},
};

// The decoded segments of a path, or nothing when an escape in it is malformed.
std::optional<std::vector<std::string>> segments(std::string_view path) {
  std::vector<std::string> out;
  // Starting at 1 skips the leading slash. "/a/b" gives a and b, "/a/" gives a and an empty
  // segment, and "/" gives a single empty segment.
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // One malformed escape makes the whole path unusable.
    auto seg = percentDecode(path.substr(start, end - start));
    if (!seg) return std::nullopt;
    out.push_back(std::move(*seg));
    start = end + 1;
  }
  return out;
}

bool matches(std::string_view pattern, const std::vector<std::string>& segs, std::vector<std::string>& args) {
  // The pattern is split again on each call; patterns hold no escapes, so this cannot fail for the
  // table's rows.
  auto pat = segments(pattern);
  if (!pat || pat->size() != segs.size()) return false;
  std::vector<std::string> found;
  for (size_t i = 0; i < segs.size(); i++) {
    if ((*pat)[i] == "*") {
      // A "*" never matches an empty segment, so a path with a double slash in a wildcard position
      // does not match.
      if (segs[i].empty()) return false;
      found.push_back(segs[i]);
    } else if ((*pat)[i] != segs[i]) {
      return false;
    }
  }
  // args is written only on a full match, so a failed pattern leaves the caller's vector
  // untouched.
  args = std::move(found);
  return true;
}

// The key of the request, or the 401 that refuses it.
std::expected<const ApiKey*, Response> authenticate(const State& st, const Request& req) {
  auto h = req.header("Authorization");
  if (!h || h->empty())
    return std::unexpected(errorResponse(401, "unauthorized", "missing api key: send the header Authorization: Bearer <key>"));
  std::string_view v = *h;
  // The scheme is matched case-insensitively and must be followed by a space; further spaces
  // around the key are trimmed below.
  if (v.size() < 7 || !equalsIgnoreCase(v.substr(0, 7), "bearer "))
    return std::unexpected(errorResponse(401, "unauthorized", "the Authorization header must read Bearer <key>"));
  v.remove_prefix(7);
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  const ApiKey* key = st.findKey(std::string(v));
  if (!key) return std::unexpected(errorResponse(401, "unauthorized", "the api key is not valid"));
  // A known key that has been revoked gets its own message, distinct from an unknown key.
  if (key->revoked) return std::unexpected(errorResponse(401, "unauthorized", "the api key has been revoked"));
  return key;
}

}  // namespace

// The public entry point for callers outside this file; it uses the same paging as the handlers
// here.
Response pageOf(const Request& req, std::vector<Value> items) { return page(req, std::move(items)); }

Response serveApi(State& st, IdempotencyCache& cache, const Request& req) {
  // These paths are answered before the /api/v1/ prefix check and before authentication, so they
  // need no key.
  if (req.path == "/health") return serveHealth(st, req);
  if (req.path == "/openapi.yaml") return openapiDocument(req);
  if (auto r = serveSetup(st, req)) return *r;
  // A path with a bad escape is answered as an unknown endpoint, the same as a path outside
  // /api/v1/.
  auto segs = segments(req.path);
  if (!req.path.starts_with("/api/v1/") || !segs)
    return notFound("no such endpoint: " + req.method + " " + req.path);

  auto key = authenticate(st, req);
  if (!key) return key.error();

  // HEAD matches the GET routes and, like GET, needs no Idempotency-Key.
  const std::string method = req.method == "HEAD" ? std::string("GET") : req.method;
  const Route* route = nullptr;
  std::vector<std::string> args;
  std::string allowed;
  for (const auto& r : kRoutes) {
    std::vector<std::string> a;
    if (!matches(r.pattern, *segs, a)) continue;
    allowed += (allowed.empty() ? "" : ", ") + std::string(r.method);
    if (r.method == method) {
      route = &r;
      args = std::move(a);
    }
  }
  // No matching pattern means 404; a matching pattern without a matching method means 405 with the
  // methods listed in table order.
  if (!route && allowed.empty()) return notFound("no such endpoint: " + req.method + " " + req.path);
  if (!route) {
    Response r = errorResponse(405, "method_not_allowed", req.method + " is not allowed on " + req.path);
    r.setHeader("Allow", allowed);
    return r;
  }
  // Scope is checked only after routing, so an unknown path gives 404 rather than 403 even for a
  // key with few scopes.
  if (!route->scope.empty() && !(*key)->allows(std::string(route->scope)))
    return errorResponse(403, "forbidden", "the api key lacks the " + quoted(route->scope) + " scope");

  // Writes must name themselves, so that a retry is answered and not applied again.
  std::string cacheKey, fingerprint;
  if (method != "GET") {
    auto ik = req.header("Idempotency-Key");
    if (!ik || ik->empty())
      return errorResponse(400, "idempotency_key_required",
                           "an Idempotency-Key header is required on " + req.method + " requests");
    if (ik->size() > kMaxIdempotencyKey)
      return errorResponse(400, "invalid_idempotency_key", "the Idempotency-Key header is longer than 255 characters");
    // Prefixing the key's token keeps two API keys that use the same Idempotency-Key apart; the
    // newline separates the two parts.
    cacheKey = (*key)->token + "\n" + *ik;
    // The fingerprint covers method, path, query and a hash of the body, so reusing a key for
    // different content is refused, while an exact retry is replayed.
    fingerprint = req.method + " " + req.path + "?" + req.query + "\n" + sha256Hex(req.body);
    if (const auto* seen = cache.find(cacheKey)) {
      if (seen->fingerprint != fingerprint)
        return errorResponse(422, "idempotency_key_reused",
                             "this Idempotency-Key was already used for a different request");
      // The replay is a copy of the stored response with a marker header; the handler does not run
      // again.
      Response replay = seen->response;
      replay.setHeader("Idempotent-Replayed", "true");
      return replay;
    }
  }

  // The body defaults to an empty object, so handlers can call find on it without checking for a
  // missing body.
  Call call{st, req, std::move(args), Value::object()};
  Response resp;
  // Only routes that take a body have it parsed; others, such as the media upload, read the raw
  // request themselves.
  if (route->takesBody && !req.body.empty()) {
    auto parsed = tb::json::parse(req.body);
    if (!parsed)
      resp = errorResponse(400, "invalid_json", "the request body is not valid JSON: " + parsed.error().message());
    else if (!parsed->isObject())
      resp = errorResponse(400, "invalid_json", "the request body must be a JSON object");
    else
      call.body = std::move(*parsed);
  }
  // An empty body means parsing did not fail, since each error above fills the body.
  if (resp.body.empty()) resp = route->handler(call);
  // Only writes are cached, and only answers below 500, so a server error can be retried while a
  // 4xx, invalid JSON included, is replayed.
  if (!cacheKey.empty() && resp.status < 500) cache.put(cacheKey, {fingerprint, resp});
  return resp;
}

}  // namespace emu
