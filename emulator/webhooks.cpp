#include "webhooks.hpp"

#include <httplib.h>

#include <algorithm>
#include <chrono>

#include "base/format.hpp"
#include "base/hmac.hpp"
#include "base/random.hpp"

namespace emu {

using tb::Time;
using tb::json::Value;

namespace {

// How long a send may take; the platform gives a receiver 5 seconds to answer.
constexpr time_t kConnectSeconds = 2;
constexpr time_t kAnswerSeconds = 5;
constexpr int64_t kMaxEventsPerCall = 10000;
constexpr std::string_view kTestEvent = "webhook.test";

std::string_view kStatuses[] = {"pending", "succeeded", "failed"};

tb::Error seedError(const std::string& where, const std::string& what) { return tb::Error(where + ": " + what); }

std::optional<Time> optionalTime(const Value& obj, std::string_view key, const std::string& where,
                                 std::optional<tb::Error>& err) {
  const Value* v = obj.find(key);
  if (!v || v->isNull()) return std::nullopt;
  if (!v->isString()) {
    err = seedError(where + "." + std::string(key), "expected an RFC 3339 time");
    return std::nullopt;
  }
  auto t = tb::parseRFC3339(v->text());
  if (!t) {
    err = seedError(where + "." + std::string(key), t.error().message());
    return std::nullopt;
  }
  return *t;
}

// Reads the members of one seed object through `read`, refusing unknown keys.
template <class F>
tb::Status eachMember(const Value& v, const std::string& where, std::initializer_list<std::string_view> known, F read) {
  if (!v.isObject()) return tb::fail(where + ": expected an object");
  for (const auto& [k, val] : v.members()) {
    if (std::find(known.begin(), known.end(), k) == known.end())
      return tb::fail(where + ": unknown key \"" + k + "\"");
    if (val.isNull()) continue;
    if (auto st = read(k, val, where + "." + k); !st) return st;
  }
  return {};
}

tb::Status wantString(const Value& v, const std::string& where, std::string& out) {
  if (!v.isString()) return tb::fail(where + ": expected a string");
  out = v.text();
  return {};
}

std::string newSecret() {
  uint8_t key[24] = {};
  tb::secureRandom(key);
  return std::string(tb::kWebhookSecretPrefix) +
         tb::base64Encode(std::string_view(reinterpret_cast<const char*>(key), sizeof key));
}

Value endpointJson(const WebhookEndpoint& e) {
  Value v = Value::object();
  v.set("id", e.id);
  v.set("url", e.url);
  Value topics = Value::array();
  for (const auto& t : e.topics) topics.push(t);
  v.set("subscribed_events", std::move(topics));
  v.set("is_active", e.active);
  v.set("auto_disabled_at", e.autoDisabledAt ? Value(timeText(*e.autoDisabledAt)) : Value());
  v.set("created_at", timeText(e.createdAt));
  return v;
}

Value deliveryJson(const WebhookDelivery& d) {
  Value v = Value::object();
  v.set("id", d.id);
  v.set("endpoint_id", d.endpointId);
  v.set("event_type", d.eventType);
  v.set("status", d.status);
  v.set("attempts", d.attempts);
  v.set("last_status_code", d.lastStatusCode ? Value(*d.lastStatusCode) : Value());
  v.set("last_error", d.lastError ? Value(*d.lastError) : Value());
  v.set("created_at", timeText(d.createdAt));
  return v;
}

WebhookEndpoint* findEndpoint(State& st, const std::string& id) {
  for (auto& e : st.webhookEndpoints)
    if (e.id == id) return &e;
  return nullptr;
}

WebhookDelivery* findDelivery(State& st, const std::string& id) {
  for (auto& d : st.webhookDeliveries)
    if (d.id == id) return &d;
  return nullptr;
}

WebhookDelivery& newDelivery(State& st, const WebhookEndpoint& e, const std::string& topic, std::string payload) {
  WebhookDelivery d;
  char id[32];
  do {
    std::snprintf(id, sizeof id, "whd_%06llu", static_cast<unsigned long long>(++st.webhookSeq));
  } while (findDelivery(st, id));
  d.id = id;
  d.endpointId = e.id;
  d.eventType = topic;
  d.createdAt = st.clock.tick();
  d.payload = std::move(payload);
  st.webhookDeliveries.push_back(std::move(d));
  return st.webhookDeliveries.back();
}

// Where a URL points, when it is http on this machine: host (without brackets), port
// and the path with its query.
struct Target {
  std::string host;
  int port = 80;
  std::string path;
};

std::optional<Target> loopbackTarget(const std::string& url) {
  constexpr std::string_view scheme = "http://";
  if (url.size() < scheme.size() || !equalsIgnoreCase(std::string_view(url).substr(0, scheme.size()), scheme))
    return std::nullopt;
  std::string_view rest = std::string_view(url).substr(scheme.size());
  const size_t slash = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, slash);
  Target t;
  t.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (t.path[0] != '/') t.path = "/" + t.path;
  if (size_t hash = t.path.find('#'); hash != std::string::npos) t.path.resize(hash);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority, port;
  if (authority.starts_with("[")) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after[0] != ':') return std::nullopt;
    if (!after.empty()) port = after.substr(1);
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (!port.empty()) {
    if (port.size() > 5) return std::nullopt;
    int p = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      p = p * 10 + (c - '0');
    }
    if (p < 1 || p > 65535) return std::nullopt;
    t.port = p;
  }
  std::string lower(host);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  bool loopback = lower == "localhost" || lower == "::1";
  if (!loopback && lower.starts_with("127.")) {
    int dots = 0;
    loopback = true;
    for (char c : lower) {
      if (c == '.') dots++;
      else if (c < '0' || c > '9') loopback = false;
    }
    loopback = loopback && dots == 3;
  }
  if (!loopback) return std::nullopt;
  t.host = lower == "localhost" ? "127.0.0.1" : lower;
  return t;
}

struct SendOutcome {
  std::optional<int> status;
  std::string error;
};

// One signed POST of the delivery's payload to the endpoint.
SendOutcome post(const WebhookEndpoint& e, const WebhookDelivery& d) {
  auto target = loopbackTarget(e.url);
  if (!target) return {std::nullopt, "the emulator delivers only to http URLs on this machine (localhost, 127.0.0.1, [::1])"};
  std::string_view secret = e.secret;
  if (secret.starts_with(tb::kWebhookSecretPrefix)) secret.remove_prefix(tb::kWebhookSecretPrefix.size());
  auto key = tb::base64Decode(secret);
  if (!key) return {std::nullopt, "the endpoint's signing secret is not valid Base64"};
  const std::string timestamp = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                   std::chrono::system_clock::now().time_since_epoch())
                                                   .count());
  auto signature = tb::standardWebhooksSignature(*key, d.id, timestamp, d.payload);
  if (!signature) return {std::nullopt, signature.error().message()};

  httplib::Client client(target->host, target->port);
  client.set_connection_timeout(kConnectSeconds, 0);
  client.set_read_timeout(kAnswerSeconds, 0);
  client.set_write_timeout(kAnswerSeconds, 0);
  httplib::Headers headers = {
      {"webhook-id", d.id},
      {"webhook-timestamp", timestamp},
      {"webhook-signature", *signature},
      {"webhook-event-type", d.eventType},
      {"User-Agent", "Tamborel-Webhooks/emulator"},
  };
  auto res = client.Post(target->path, headers, d.payload, "application/json");
  if (!res) return {std::nullopt, httplib::to_string(res.error())};
  return {res->status, ""};
}

// Sends `d` once and records the attempt.
void deliver(State& st, WebhookDelivery& d) {
  WebhookEndpoint* e = findEndpoint(st, d.endpointId);
  SendOutcome out = e ? post(*e, d) : SendOutcome{std::nullopt, "the endpoint no longer exists"};
  d.attempts++;
  d.lastStatusCode = out.status ? std::optional<int64_t>(*out.status) : std::nullopt;
  d.lastError = out.status ? std::nullopt : std::optional<std::string>(out.error);
  d.status = out.status && *out.status >= 200 && *out.status < 300 ? "succeeded" : "failed";
}

// The key of the request, found again for the scope checks that depend on the record.
const ApiKey* requestKey(const State& st, const Request& req) {
  auto h = req.header("Authorization");
  if (!h || h->size() < 7) return nullptr;
  std::string_view v = std::string_view(*h).substr(7);
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return st.findKey(std::string(v));
}

}  // namespace

tb::Status loadWebhooks(const Value& seed, State& st) {
  std::vector<bool> given;  // whether the seed gave each record's time
  if (const Value* list = seed.find("webhook_endpoints"); list && !list->isNull()) {
    if (!list->isArray()) return tb::fail("webhook_endpoints: expected a list");
    for (size_t i = 0; i < list->items().size(); i++) {
      const Value& item = list->items()[i];
      const std::string where = "webhook_endpoints[" + std::to_string(i) + "]";
      WebhookEndpoint e;
      std::optional<tb::Error> err;
      auto st1 = eachMember(item, where, {"id", "url", "subscribed_events", "is_active", "auto_disabled_at", "created_at", "secret"},
                            [&](const std::string& k, const Value& v, const std::string& at) -> tb::Status {
                              if (k == "id") return wantString(v, at, e.id);
                              if (k == "url") return wantString(v, at, e.url);
                              if (k == "secret") return wantString(v, at, e.secret);
                              if (k == "is_active") {
                                if (!v.isBool()) return tb::fail(at + ": expected true or false");
                                e.active = v.asBool();
                                return {};
                              }
                              if (k == "subscribed_events") {
                                if (!v.isArray()) return tb::fail(at + ": expected a list of topics");
                                for (const auto& t : v.items()) {
                                  if (!t.isString()) return tb::fail(at + ": expected a list of topics");
                                  e.topics.push_back(t.text());
                                }
                                return {};
                              }
                              return {};
                            });
      if (!st1) return st1;
      e.autoDisabledAt = optionalTime(item, "auto_disabled_at", where, err);
      auto created = optionalTime(item, "created_at", where, err);
      if (err) return tb::fail(*err);
      if (e.id.empty()) return tb::fail(where + ".id: an endpoint needs an id");
      if (findEndpoint(st, e.id)) return tb::fail(where + ".id: \"" + e.id + "\" is listed twice");
      if (e.secret.empty()) e.secret = newSecret();
      std::string_view key = e.secret;
      if (key.starts_with(tb::kWebhookSecretPrefix)) key.remove_prefix(tb::kWebhookSecretPrefix.size());
      if (!tb::base64Decode(key)) return tb::fail(where + ".secret: expected whsec_ followed by Base64");
      if (created) {
        e.createdAt = *created;
        st.clock.observe(*created);
      }
      st.webhookEndpoints.push_back(std::move(e));
      given.push_back(created.has_value());
    }
  }
  if (const Value* list = seed.find("webhook_deliveries"); list && !list->isNull()) {
    if (!list->isArray()) return tb::fail("webhook_deliveries: expected a list");
    for (size_t i = 0; i < list->items().size(); i++) {
      const Value& item = list->items()[i];
      const std::string where = "webhook_deliveries[" + std::to_string(i) + "]";
      WebhookDelivery d;
      std::optional<tb::Error> err;
      auto st1 = eachMember(item, where,
                            {"id", "endpoint_id", "event_type", "status", "attempts", "last_status_code", "last_error",
                             "created_at", "payload"},
                            [&](const std::string& k, const Value& v, const std::string& at) -> tb::Status {
                              if (k == "id") return wantString(v, at, d.id);
                              if (k == "endpoint_id") return wantString(v, at, d.endpointId);
                              if (k == "event_type") return wantString(v, at, d.eventType);
                              if (k == "status") return wantString(v, at, d.status);
                              if (k == "last_error") {
                                std::string e;
                                if (auto s = wantString(v, at, e); !s) return s;
                                d.lastError = e;
                                return {};
                              }
                              if (k == "attempts" || k == "last_status_code") {
                                auto n = v.isNumber() ? v.asInt() : std::nullopt;
                                if (!n || *n < 0) return tb::fail(at + ": expected a whole number");
                                if (k == "attempts") d.attempts = *n;
                                else d.lastStatusCode = *n;
                                return {};
                              }
                              if (k == "payload") d.payload = tb::json::write(v);
                              return {};
                            });
      if (!st1) return st1;
      auto created = optionalTime(item, "created_at", where, err);
      if (err) return tb::fail(*err);
      if (d.id.empty()) return tb::fail(where + ".id: a delivery needs an id");
      if (findDelivery(st, d.id)) return tb::fail(where + ".id: \"" + d.id + "\" is listed twice");
      if (d.eventType.empty()) return tb::fail(where + ".event_type: a delivery needs an event type");
      if (d.payload.empty()) d.payload = "{}";
      if (created) {
        d.createdAt = *created;
        st.clock.observe(*created);
      }
      st.webhookDeliveries.push_back(std::move(d));
      given.push_back(created.has_value());
    }
  }
  // Times left out are the load time, later than every time given.
  size_t n = 0;
  for (auto& e : st.webhookEndpoints)
    if (!given[n++]) e.createdAt = st.clock.tick();
  for (auto& d : st.webhookDeliveries)
    if (!given[n++]) d.createdAt = st.clock.tick();
  std::stable_sort(st.webhookDeliveries.begin(), st.webhookDeliveries.end(),
                   [](const WebhookDelivery& a, const WebhookDelivery& b) { return a.createdAt < b.createdAt; });
  return {};
}

void saveWebhooks(const State& st, Value& seed) {
  if (st.webhookEndpoints.empty() && st.webhookDeliveries.empty()) return;  // a store without webhooks
  Value endpoints = Value::array();
  for (const auto& e : st.webhookEndpoints) {
    Value v = endpointJson(e);
    v.set("secret", e.secret);
    endpoints.push(std::move(v));
  }
  seed.set("webhook_endpoints", std::move(endpoints));
  Value deliveries = Value::array();
  for (const auto& d : st.webhookDeliveries) {
    Value v = deliveryJson(d);
    v.set("payload", tb::json::parse(d.payload).value_or(Value()));
    deliveries.push(std::move(v));
  }
  seed.set("webhook_deliveries", std::move(deliveries));
}

std::vector<Value> webhookEndpointItems(const State& st) {
  std::vector<Value> items;
  for (const auto& e : st.webhookEndpoints) items.push_back(endpointJson(e));
  return items;
}

std::expected<std::vector<Value>, Response> webhookDeliveryItems(const State& st, const Request& req) {
  auto endpoint = req.param("endpoint_id");
  auto status = req.param("status");
  if (status && !status->empty() &&
      std::find(std::begin(kStatuses), std::end(kStatuses), *status) == std::end(kStatuses))
    return std::unexpected(errorResponse(400, "invalid_parameter", "status must be one of pending, succeeded, failed"));
  std::vector<Value> items;
  for (auto it = st.webhookDeliveries.rbegin(); it != st.webhookDeliveries.rend(); ++it) {
    if (endpoint && !endpoint->empty() && it->endpointId != *endpoint) continue;
    if (status && !status->empty() && it->status != *status) continue;
    items.push_back(deliveryJson(*it));
  }
  return items;
}

Response webhookPayload(State& st, const Request& req, const std::string& deliveryId) {
  WebhookDelivery* d = findDelivery(st, deliveryId);
  if (!d) return errorResponse(404, "not_found", "no webhook delivery " + tb::quote(deliveryId));
  // The body of an orders/paid delivery is order data: reading it needs read_orders too.
  if (d->eventType != kTestEvent) {
    const std::string scope = "read_" + d->eventType.substr(0, d->eventType.find('/'));
    const ApiKey* key = requestKey(st, req);
    if (!key || !key->allows(scope))
      return errorResponse(403, "forbidden",
                           "reading the payload of a " + d->eventType + " delivery needs the " + tb::quote(scope) +
                               " scope as well as \"read_webhooks\"");
  }
  Value v = Value::object();
  v.set("id", d->id);
  v.set("event_type", d->eventType);
  auto payload = tb::json::parse(d->payload, {.keepRaw = true});
  v.set("payload", payload ? std::move(*payload) : Value(d->payload));
  return dataResponse(v);
}

Response redeliverWebhook(State& st, const std::string& deliveryId) {
  WebhookDelivery* d = findDelivery(st, deliveryId);
  if (!d) return errorResponse(404, "not_found", "no webhook delivery " + tb::quote(deliveryId));
  if (d->eventType == kTestEvent)
    return errorResponse(422, "not_replayable", "the sample event is not replayed; send a new one with the test endpoint");
  deliver(st, *d);
  return dataResponse(deliveryJson(*d));
}

Response testWebhookEndpoint(State& st, const std::string& endpointId) {
  WebhookEndpoint* e = findEndpoint(st, endpointId);
  if (!e) return errorResponse(404, "not_found", "no webhook endpoint " + tb::quote(endpointId));
  Value sample = Value::object();
  sample.set("type", std::string(kTestEvent));
  Value data = Value::object();
  data.set("endpoint_id", e->id);
  data.set("message", "A sample event sent on request, to check that the endpoint accepts signed deliveries.");
  sample.set("data", std::move(data));
  WebhookDelivery& d = newDelivery(st, *e, std::string(kTestEvent), tb::json::write(sample));
  deliver(st, d);
  Value v = Value::object();
  v.set("delivered", d.status == "succeeded");
  v.set("status_code", d.lastStatusCode ? Value(*d.lastStatusCode) : Value());
  v.set("error", d.lastError ? Value(*d.lastError) : Value());
  return dataResponse(v);
}

Response createWebhookEvents(State& st, const Request& req) {
  auto doc = tb::json::parse(req.body);
  if (!doc || !doc->isObject())
    return errorResponse(400, "invalid_event", "expected an object with topic, and optionally payload, count and send");
  std::string topic;
  std::string payload;
  int64_t count = 1;
  bool send = true;
  for (const auto& [k, v] : doc->members()) {
    if (k == "topic" && v.isString() && !v.text().empty()) topic = v.text();
    else if (k == "payload") payload = tb::json::write(v);
    else if (k == "count" && v.isNumber() && v.asInt() && *v.asInt() >= 1 && *v.asInt() <= kMaxEventsPerCall)
      count = *v.asInt();
    else if (k == "send" && v.isBool()) send = v.asBool();
    else return errorResponse(400, "invalid_event", "bad or unknown member \"" + k + "\"");
  }
  if (topic.empty()) return errorResponse(400, "invalid_event", "topic: expected an event topic such as orders/paid");
  Value created = Value::array();
  for (int64_t i = 0; i < count; i++) {
    for (size_t e = 0; e < st.webhookEndpoints.size(); e++) {
      const WebhookEndpoint& ep = st.webhookEndpoints[e];
      if (!ep.active || ep.autoDisabledAt) continue;
      if (std::find(ep.topics.begin(), ep.topics.end(), topic) == ep.topics.end()) continue;
      std::string body = payload;
      if (body.empty()) {
        Value v = Value::object();
        v.set("type", topic);
        v.set("sequence", i + 1);
        body = tb::json::write(v);
      }
      WebhookDelivery& d = newDelivery(st, ep, topic, std::move(body));
      if (send) deliver(st, d);
      created.push(deliveryJson(d));
    }
  }
  return dataResponse(created);
}

}  // namespace emu
