#include "activity.hpp"

#include <openssl/sha.h>

#include <algorithm>
#include <initializer_list>

#include "api.hpp"
#include "base/multipart.hpp"
#include "base/random.hpp"
#include "base/url.hpp"
#include "seed_fields.hpp"
#include "state.hpp"

namespace emu {

using tb::Time;
using tb::json::Value;

int64_t Activity::usedBytes() const {
  int64_t n = 0;
  for (const auto& m : media) n += static_cast<int64_t>(m.bytes.size());
  return n;
}

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return tb::hexEncode(std::span<const uint8_t>(digest, sizeof digest));
}

namespace {

// ---- reading seed members -------------------------------------------------------

const Value* list(const Value& seed, std::string_view key) {
  const Value* v = seed.find(key);
  return v && !v->isNull() ? v : nullptr;
}

tb::Status loadEvents(const Value& v, Activity& a, Clock& clock, std::vector<Time*>& unset) {
  if (!v.isArray()) return tb::fail("events: expected a list");
  a.events.resize(v.items().size());
  for (size_t i = 0; i < v.items().size(); i++) {
    Fields o(v.items()[i], "events[" + std::to_string(i) + "]");
    AuditEvent& e = a.events[i];
    TRY(o.expectObject({"id", "actor_type", "action", "resource_type", "resource_id", "created_at"}));
    TRY(o.str("id", e.id));
    if (e.id.empty()) e.id = "evt_" + std::to_string(i + 1);
    TRY(o.str("actor_type", e.actorType));
    TRY(o.str("action", e.action));
    TRY(o.optStr("resource_type", e.resourceType));
    TRY(o.optStr("resource_id", e.resourceId));
    TRY(o.time("created_at", e.createdAt, clock, unset));
  }
  return {};
}

tb::Status loadOrders(const Value& v, Activity& a, Clock& clock, std::vector<Time*>& unset) {
  if (!v.isArray()) return tb::fail("orders: expected a list");
  a.orders.resize(v.items().size());
  for (size_t i = 0; i < v.items().size(); i++) {
    Fields o(v.items()[i], "orders[" + std::to_string(i) + "]");
    StoreOrder& r = a.orders[i];
    TRY(o.expectObject({"id", "display_id", "status", "email", "customer_id", "currency_code", "total_minor",
                 "amount_due_minor", "created_at", "updated_at", "line_items"}));
    TRY(o.str("id", r.id));
    if (r.id.empty()) r.id = "ord_" + std::to_string(i + 1);
    r.displayId = 1001 + static_cast<int64_t>(i);
    TRY(o.integer("display_id", r.displayId));
    TRY(o.str("status", r.status));
    TRY(o.str("email", r.email));
    TRY(o.str("customer_id", r.customerId));
    TRY(o.str("currency_code", r.currencyCode));
    TRY(o.integer("total_minor", r.totalMinor));
    TRY(o.integer("amount_due_minor", r.amountDueMinor));
    TRY(o.time("created_at", r.createdAt, clock, unset));
    TRY(o.time("updated_at", r.updatedAt, clock, unset));
    if (const Value* lines = o.get("line_items")) {
      if (!lines->isArray()) return tb::fail(o.at("line_items") + ": expected a list");
      for (size_t j = 0; j < lines->items().size(); j++) {
        Fields l(lines->items()[j], o.at("line_items") + "[" + std::to_string(j) + "]");
        OrderLineItem li;
        TRY(l.expectObject({"id", "product_title", "variant_title", "quantity", "unit_price_minor"}));
        TRY(l.str("id", li.id));
        TRY(l.str("product_title", li.productTitle));
        TRY(l.str("variant_title", li.variantTitle));
        TRY(l.integer("quantity", li.quantity));
        TRY(l.integer("unit_price_minor", li.unitPriceMinor));
        r.lineItems.push_back(std::move(li));
      }
    }
  }
  return {};
}

tb::Status loadSeo(const Value& v, Activity& a) {
  if (!v.isArray()) return tb::fail("seo: expected a list");
  for (size_t i = 0; i < v.items().size(); i++) {
    Fields o(v.items()[i], "seo[" + std::to_string(i) + "]");
    SeoOverride s;
    TRY(o.expectObject({"resource_type", "resource_id", "title", "description", "canonical_url", "no_index"}));
    TRY(o.str("resource_type", s.resourceType));
    TRY(o.str("resource_id", s.resourceId));
    TRY(o.optStr("title", s.title));
    TRY(o.optStr("description", s.description));
    TRY(o.optStr("canonical_url", s.canonicalUrl));
    TRY(o.boolean("no_index", s.noIndex));
    a.seo.push_back(std::move(s));
  }
  return {};
}

tb::Status loadMedia(const Value& v, Activity& a, Clock& clock, std::vector<Time*>& unset) {
  Fields m(v, "media");
  TRY(m.expectObject({"allowance_bytes", "files"}));
  if (m.get("allowance_bytes")) {
    int64_t n = 0;
    TRY(m.integer("allowance_bytes", n));
    if (n < 0) return tb::fail(m.at("allowance_bytes") + ": expected a number of bytes from 0");
    a.allowanceBytes = n;
  }
  const Value* files = m.get("files");
  if (!files) return {};
  if (!files->isArray()) return tb::fail(m.at("files") + ": expected a list");
  a.media.resize(files->items().size());
  for (size_t i = 0; i < files->items().size(); i++) {
    Fields o(files->items()[i], m.at("files") + "[" + std::to_string(i) + "]");
    StoredMedia& f = a.media[i];
    TRY(o.expectObject({"id", "filename", "content_type", "content_base64", "size_bytes", "sha256", "created_at"}));
    TRY(o.str("id", f.id));
    if (f.id.empty()) f.id = "med_" + std::to_string(i + 1);
    TRY(o.str("filename", f.filename));
    TRY(o.str("content_type", f.contentType));
    std::string b64;
    TRY(o.str("content_base64", b64));
    auto bytes = tb::base64Decode(b64);
    if (!bytes) return tb::fail(o.at("content_base64") + ": " + bytes.error().message());
    f.bytes = std::move(*bytes);
    TRY(o.time("created_at", f.createdAt, clock, unset));
  }
  return {};
}

// ---- the API's view of each record ------------------------------------------------

Value optionalText(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }

Value eventJson(const AuditEvent& e) {
  Value v = Value::object();
  v.set("id", e.id);
  v.set("actor_type", e.actorType);
  v.set("action", e.action);
  v.set("resource_type", optionalText(e.resourceType));
  v.set("resource_id", optionalText(e.resourceId));
  v.set("created_at", timeText(e.createdAt));
  return v;
}

Value orderJson(const StoreOrder& o) {
  Value v = Value::object();
  v.set("id", o.id);
  v.set("display_id", o.displayId);
  v.set("status", o.status);
  v.set("email", o.email);
  v.set("customer_id", o.customerId);
  v.set("currency_code", o.currencyCode);
  v.set("total_minor", o.totalMinor);
  v.set("amount_due_minor", o.amountDueMinor);
  v.set("created_at", timeText(o.createdAt));
  v.set("updated_at", timeText(o.updatedAt));
  Value lines = Value::array();
  for (const auto& l : o.lineItems) {
    Value li = Value::object();
    li.set("id", l.id);
    li.set("product_title", l.productTitle);
    li.set("variant_title", l.variantTitle);
    li.set("quantity", l.quantity);
    li.set("unit_price_minor", l.unitPriceMinor);
    lines.push(std::move(li));
  }
  v.set("line_items", std::move(lines));
  return v;
}

Value seoJson(const SeoOverride& s) {
  Value v = Value::object();
  v.set("resource_type", s.resourceType);
  v.set("resource_id", s.resourceId);
  if (s.title) v.set("title", *s.title);
  if (s.description) v.set("description", *s.description);
  if (s.canonicalUrl) v.set("canonical_url", *s.canonicalUrl);
  if (s.noIndex) v.set("no_index", true);
  return v;
}

std::string mediaKind(std::string_view contentType) {
  if (contentType.starts_with("image/")) return "image";
  if (contentType.starts_with("video/")) return "video";
  return "file";
}

Value mediaJson(const State& st, const StoredMedia& m) {
  Value v = Value::object();
  v.set("id", m.id);
  v.set("url", "https://cdn.tamborel.test/" + st.shop.domain + "/" + m.id + "/" + tb::pathEscape(m.filename));
  v.set("filename", m.filename);
  v.set("content_type", m.contentType);
  v.set("size_bytes", static_cast<int64_t>(m.bytes.size()));
  v.set("kind", mediaKind(m.contentType));
  v.set("created_at", timeText(m.createdAt));
  return v;
}

// The store's view of a stored file for a test: the record and its bytes' digest.
Value mediaControlJson(const State& st, const StoredMedia& m) {
  Value v = mediaJson(st, m);
  v.set("sha256", sha256Hex(m.bytes));
  return v;
}

// ---- writes through the control API -------------------------------------------------

void record(State& st, std::string actor, std::string action, std::string type, std::string id) {
  AuditEvent e;
  e.id = "evt_" + std::to_string(st.activity.events.size() + 1);
  for (bool taken = true; taken;) {
    taken = false;
    for (const auto& other : st.activity.events) taken = taken || other.id == e.id;
    if (taken) e.id += "x";
  }
  e.actorType = std::move(actor);
  e.action = std::move(action);
  e.resourceType = std::move(type);
  e.resourceId = std::move(id);
  e.createdAt = st.clock.tick();
  st.activity.events.push_back(std::move(e));
}

Response badControl(std::string message) { return errorResponse(400, "invalid_control", message); }

std::optional<Value> bodyObject(const Request& req, Response& err) {
  if (req.body.empty()) return Value::object();
  auto v = tb::json::parse(req.body);
  if (!v || !v->isObject()) {
    err = badControl("the body must be a JSON object");
    return std::nullopt;
  }
  return *v;
}

Response addEvent(State& st, const Request& req) {
  Response err;
  auto body = bodyObject(req, err);
  if (!body) return err;
  Value seed = Value::array();
  seed.push(*body);
  Activity scratch;
  std::vector<Time*> unset;
  if (auto s = loadEvents(seed, scratch, st.clock, unset); !s) return badControl(s.error().message());
  for (Time* t : unset) *t = st.clock.tick();
  AuditEvent e = std::move(scratch.events.front());
  if (!body->find("id")) e.id = "evt_" + std::to_string(st.activity.events.size() + 1);
  for (const auto& other : st.activity.events)
    if (other.id == e.id) return errorResponse(409, "conflict", "an event with the id " + tb::quote(e.id) + " exists");
  st.activity.events.push_back(e);
  return dataResponse(eventJson(e), 201);
}

Response addOrder(State& st, const Request& req) {
  Response err;
  auto body = bodyObject(req, err);
  if (!body) return err;
  Value seed = Value::array();
  seed.push(*body);
  Activity scratch;
  std::vector<Time*> unset;
  if (auto s = loadOrders(seed, scratch, st.clock, unset); !s) return badControl(s.error().message());
  const Time now = st.clock.tick();
  for (Time* t : unset) *t = now;
  StoreOrder o = std::move(scratch.orders.front());
  if (!body->find("id")) o.id = "ord_" + std::to_string(st.activity.orders.size() + 1);
  if (!body->find("display_id")) {
    int64_t top = 1000;
    for (const auto& other : st.activity.orders) top = std::max(top, other.displayId);
    o.displayId = top + 1;
  }
  if (!body->find("amount_due_minor")) o.amountDueMinor = o.totalMinor;
  for (const auto& other : st.activity.orders)
    if (other.id == o.id) return errorResponse(409, "conflict", "an order with the id " + tb::quote(o.id) + " exists");
  st.activity.orders.push_back(o);
  record(st, "customer", "order.created", "order", o.id);
  return dataResponse(orderJson(o), 201);
}

Response changeOrder(State& st, const Request& req, const std::string& id) {
  Response err;
  auto body = bodyObject(req, err);
  if (!body) return err;
  const Value* status = body->find("status");
  if (!status || !status->isString() || status->text().empty()) return badControl("status: expected a non-empty string");
  for (auto& o : st.activity.orders) {
    if (o.id != id) continue;
    o.status = status->text();
    o.updatedAt = st.clock.tick();
    record(st, "staff", "order.updated", "order", o.id);
    return dataResponse(orderJson(o));
  }
  return errorResponse(404, "not_found", "no order " + tb::quote(id));
}

Response mediaControl(State& st, const Request& req) {
  const std::string& p = req.path;
  if (p == "/_emulator/media") {
    if (req.method != "GET") return errorResponse(405, "method_not_allowed", req.method + " is not allowed on " + p);
    Value files = Value::array();
    for (const auto& m : st.activity.media) files.push(mediaControlJson(st, m));
    Value v = Value::object();
    v.set("files", std::move(files));
    v.set("used_bytes", st.activity.usedBytes());
    v.set("allowance_bytes", st.activity.allowanceBytes ? Value(*st.activity.allowanceBytes) : Value());
    return dataResponse(v);
  }
  if (p == "/_emulator/media/allowance") {
    if (req.method != "PUT") return errorResponse(405, "method_not_allowed", req.method + " is not allowed on " + p);
    Response err;
    auto body = bodyObject(req, err);
    if (!body) return err;
    const Value* b = body->find("bytes");
    auto n = b && b->isNumber() ? b->asInt() : std::nullopt;
    if (!b || (!b->isNull() && (!n || *n < 0))) return badControl("bytes: expected a number of bytes from 0, or null");
    st.activity.allowanceBytes = b->isNull() ? std::nullopt : n;
    return dataResponse(Value::object());
  }
  // /_emulator/media/{id}: the stored bytes as they are.
  const std::string id = p.substr(std::string_view("/_emulator/media/").size());
  for (const auto& m : st.activity.media) {
    if (m.id != id) continue;
    Response r;
    r.body = m.bytes;
    r.contentType = "application/octet-stream";
    return r;
  }
  return errorResponse(404, "not_found", "no media file " + tb::quote(id));
}

}  // namespace

tb::Status loadActivity(const Value& seed, Activity& out, Clock& clock) {
  std::vector<Time*> unset;
  if (const Value* v = list(seed, "events")) TRY(loadEvents(*v, out, clock, unset));
  if (const Value* v = list(seed, "orders")) TRY(loadOrders(*v, out, clock, unset));
  if (const Value* v = list(seed, "seo")) TRY(loadSeo(*v, out));
  if (const Value* v = list(seed, "media")) TRY(loadMedia(*v, out, clock, unset));
  for (Time* t : unset) *t = clock.tick();
  return {};
}

#undef TRY

void saveActivity(const Activity& a, Value& seed) {
  Value events = Value::array();
  for (const auto& e : a.events) events.push(eventJson(e));
  seed.set("events", std::move(events));
  Value orders = Value::array();
  for (const auto& o : a.orders) orders.push(orderJson(o));
  seed.set("orders", std::move(orders));
  Value seo = Value::array();
  for (const auto& s : a.seo) seo.push(seoJson(s));
  seed.set("seo", std::move(seo));
  Value media = Value::object();
  media.set("allowance_bytes", a.allowanceBytes ? Value(*a.allowanceBytes) : Value());
  Value files = Value::array();
  for (const auto& m : a.media) {
    Value f = Value::object();
    f.set("id", m.id);
    f.set("filename", m.filename);
    f.set("content_type", m.contentType);
    f.set("content_base64", tb::base64Encode(m.bytes));
    f.set("created_at", timeText(m.createdAt));
    files.push(std::move(f));
  }
  media.set("files", std::move(files));
  seed.set("media", std::move(media));
}

Response listEvents(State& st, const Request& req) {
  const auto action = req.param("action");
  const auto actor = req.param("actor_type");
  const auto resource = req.param("resource_id");
  std::vector<Value> items;
  const auto& events = st.activity.events;
  // Newest first; entries of the same instant in the reverse of their arrival.
  std::vector<const AuditEvent*> sorted;
  for (const auto& e : events) sorted.push_back(&e);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const AuditEvent* a, const AuditEvent* b) { return b->createdAt < a->createdAt; });
  for (const AuditEvent* e : sorted) {
    if (action && e->action != *action) continue;
    if (actor && e->actorType != *actor) continue;
    if (resource && e->resourceId.value_or("") != *resource) continue;
    items.push_back(eventJson(*e));
  }
  return pageOf(req, std::move(items));
}

Response listOrders(State& st, const Request& req) {
  const auto status = req.param("status");
  const auto customer = req.param("customer_id");
  std::vector<const StoreOrder*> sorted;
  for (const auto& o : st.activity.orders) sorted.push_back(&o);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const StoreOrder* a, const StoreOrder* b) { return b->createdAt < a->createdAt; });
  std::vector<Value> items;
  for (const StoreOrder* o : sorted) {
    if (status && o->status != *status) continue;
    if (customer && o->customerId != *customer) continue;
    items.push_back(orderJson(*o));
  }
  return pageOf(req, std::move(items));
}

Response listSeo(State& st, const Request& req) {
  std::vector<Value> items;
  for (const auto& s : st.activity.seo) items.push_back(seoJson(s));
  return pageOf(req, std::move(items));
}

Response uploadMedia(State& st, const Request& req) {
  const std::string type = req.header("Content-Type").value_or("");
  auto boundary = tb::multipart::boundaryOf(type);
  if (!boundary)
    return errorResponse(415, "unsupported_media_type",
                         "send the file as multipart/form-data with a boundary: " + boundary.error().message());
  auto parts = tb::multipart::parse(req.body, *boundary);
  if (!parts) return errorResponse(400, "invalid_multipart", "the multipart body is malformed: " + parts.error().message());
  const tb::multipart::Part* file = nullptr;
  std::string filename;
  for (const auto& part : *parts) {
    auto disposition = tb::multipart::parseMediaType(part.header("Content-Disposition").value_or(""));
    if (!disposition || disposition->type != "form-data" || disposition->param("name") != "file") continue;
    if (file) return errorResponse(422, "validation_failed", "send one part named file, not several");
    file = &part;
    filename = disposition->param("filename").value_or("");
  }
  if (!file || filename.empty())
    return errorResponse(422, "validation_failed", "a part named file with a filename is required");
  const int64_t size = static_cast<int64_t>(file->content.size());
  if (size > kMediaCeiling)
    return errorResponse(413, "payload_too_large",
                         "the file is " + std::to_string(size) + " bytes; the most one upload takes is " +
                             std::to_string(kMediaCeiling));
  Activity& a = st.activity;
  if (a.allowanceBytes && a.usedBytes() + size > *a.allowanceBytes)
    return errorResponse(402, "storage_full",
                         "the store is out of storage allowance: " + std::to_string(a.usedBytes()) + " of " +
                             std::to_string(*a.allowanceBytes) + " bytes used");
  StoredMedia m;
  m.id = "med_" + std::to_string(a.media.size() + 1);
  m.filename = filename;
  m.contentType = file->header("Content-Type").value_or("application/octet-stream");
  m.bytes = std::string(file->content);
  m.createdAt = st.clock.tick();
  a.media.push_back(std::move(m));
  return dataResponse(mediaJson(st, a.media.back()), 201);
}

std::optional<Response> activityControl(State& st, const Request& req) {
  const std::string& p = req.path;
  if (p == "/_emulator/events") {
    if (req.method != "POST") return errorResponse(405, "method_not_allowed", req.method + " is not allowed on " + p);
    return addEvent(st, req);
  }
  if (p == "/_emulator/orders") {
    if (req.method != "POST") return errorResponse(405, "method_not_allowed", req.method + " is not allowed on " + p);
    return addOrder(st, req);
  }
  if (p.starts_with("/_emulator/orders/")) {
    if (req.method != "POST") return errorResponse(405, "method_not_allowed", req.method + " is not allowed on " + p);
    auto id = percentDecode(p.substr(std::string_view("/_emulator/orders/").size()));
    if (!id) return badControl("malformed order id");
    return changeOrder(st, req, *id);
  }
  if (p == "/_emulator/media" || p.starts_with("/_emulator/media/")) return mediaControl(st, req);
  return std::nullopt;
}

}  // namespace emu
