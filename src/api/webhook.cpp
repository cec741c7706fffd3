#include "api/webhook.hpp"

#include "base/format.hpp"
#include "base/url.hpp"

namespace tb::api {
namespace {

constexpr std::string_view kEndpoints = "/api/v1/webhook-endpoints";
constexpr std::string_view kDeliveries = "/api/v1/webhook-deliveries";

// base + "/" + the escaped id + suffix. "", "." and ".." would name another resource
// once the URL is normalised, so they are refused before anything is sent.
Result<std::string> idPath(std::string_view base, std::string_view what, std::string_view id, std::string_view suffix) {
  if (id.empty() || id == "." || id == "..") {
    return fail(errorf("%s %q cannot be used in a request path: %w", what, id, ErrUsage));
  }
  return std::string(base) + "/" + pathEscape(id) + std::string(suffix);
}

// Member `key` as a list of texts; null clears it, missing leaves it alone.
bool readTexts(const json::Value& obj, std::string_view key, std::optional<std::vector<std::string>>& out) {
  if (obj.isNull()) return true;
  if (!obj.isObject()) return false;
  const json::Value* m = obj.find(key);
  if (m == nullptr) return true;
  if (m->isNull()) {
    out.reset();
    return true;
  }
  std::vector<std::string> items;
  if (!fromJSON(*m, items)) return false;
  out = std::move(items);
  return true;
}

}  // namespace

std::string WebhookDelivery::DescribeOutcome() const {
  if (LastStatusCode) return sprintf("HTTP %d", *LastStatusCode);
  if (LastError && !LastError->empty()) return "no response (" + *LastError + ")";
  return "no response yet";
}

std::string DeliveryFilter::query() const {
  std::vector<std::pair<std::string, std::string>> kv;
  if (!EndpointID.empty()) kv.emplace_back("endpoint_id", EndpointID);
  if (!Status.empty()) kv.emplace_back("status", Status);
  if (Limit > 0) kv.emplace_back("limit", std::to_string(Limit));
  if (kv.empty()) return {};
  return "?" + formEncode(kv);
}

bool fromJSON(const json::Value& v, WebhookEndpoint& out) {
  return readMember(v, "id", out.ID) && readMember(v, "url", out.URL) &&
         readTexts(v, "subscribed_events", out.SubscribedEvents) && readMember(v, "is_active", out.IsActive) &&
         readTimeMember(v, "auto_disabled_at", out.AutoDisabledAt) && readTimeMember(v, "created_at", out.CreatedAt);
}

bool fromJSON(const json::Value& v, WebhookDelivery& out) {
  return readMember(v, "id", out.ID) && readMember(v, "endpoint_id", out.EndpointID) &&
         readMember(v, "event_type", out.EventType) && readMember(v, "status", out.Status) &&
         readMember(v, "attempts", out.Attempts) && readMember(v, "last_status_code", out.LastStatusCode) &&
         readMember(v, "last_error", out.LastError) && readTimeMember(v, "created_at", out.CreatedAt);
}

bool fromJSON(const json::Value& v, WebhookTestResult& out) {
  return readMember(v, "delivered", out.Delivered) && readMember(v, "status_code", out.StatusCode) &&
         readMember(v, "error", out.Error);
}

bool fromJSON(const json::Value& v, DeliveryPayload& out) {
  if (!readMember(v, "id", out.ID) || !readMember(v, "event_type", out.EventType)) return false;
  if (!v.isObject()) return v.isNull();
  if (const json::Value* p = v.find("payload")) out.Payload = p->raw().empty() ? json::write(*p) : std::string(p->raw());
  return true;
}

Result<std::vector<WebhookEndpoint>> ListWebhookEndpoints(Client& c, const CancelContext& ctx) {
  return c.listAll<WebhookEndpoint>(ctx, kEndpoints);
}

Result<std::vector<WebhookDelivery>> ListDeliveries(Client& c, const CancelContext& ctx, const DeliveryFilter& f) {
  return c.do_<std::vector<WebhookDelivery>>(ctx, "GET", std::string(kDeliveries) + f.query());
}

Result<WebhookDelivery> RedeliverWebhook(Client& c, const CancelContext& ctx, std::string_view deliveryID) {
  auto path = idPath(kDeliveries, "delivery id", deliveryID, "/redeliver");
  if (!path) return fail(path.error());
  return c.do_<WebhookDelivery>(ctx, "POST", *path, json::Value::object());
}

Result<WebhookTestResult> TestWebhookEndpoint(Client& c, const CancelContext& ctx, std::string_view endpointID) {
  auto path = idPath(kEndpoints, "endpoint id", endpointID, "/test");
  if (!path) return fail(path.error());
  return c.do_<WebhookTestResult>(ctx, "POST", *path, json::Value::object());
}

Result<DeliveryPayload> GetDeliveryPayload(Client& c, const CancelContext& ctx, std::string_view deliveryID) {
  auto path = idPath(kDeliveries, "delivery id", deliveryID, "/payload");
  if (!path) return fail(path.error());
  return c.do_<DeliveryPayload>(ctx, "GET", *path);
}

}  // namespace tb::api
