// Webhook endpoints and deliveries as the API exchanges them. Endpoints are created in
// the dashboard; the platform sends one delivery per event to each subscribed endpoint
// and records the outcome of its attempts. These records and operations serve the
// `webhook` commands, `listen` included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "base/cancel.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/time.hpp"

namespace tb::api {

// The type of the platform's sample event, which is never replayed.
inline constexpr std::string_view kWebhookTestEvent = "webhook.test";

struct WebhookEndpoint {
  std::string ID;
  std::string URL;
  std::optional<std::vector<std::string>> SubscribedEvents;  // nothing when the API sent none (or null)
  bool IsActive = false;
  std::optional<Time> AutoDisabledAt;
  Time CreatedAt;
};

struct WebhookDelivery {
  std::string ID;
  std::string EndpointID;
  std::string EventType;
  std::string Status;  // pending, succeeded, failed: free text here
  int64_t Attempts = 0;
  std::optional<int64_t> LastStatusCode;
  std::optional<std::string> LastError;
  Time CreatedAt;

  // False only for the sample event (the type "webhook.test", compared whole).
  bool Replayable() const { return EventType != kWebhookTestEvent; }
  // "HTTP 500", "no response (connection refused)" or "no response yet".
  std::string DescribeOutcome() const;
};

struct WebhookTestResult {
  bool Delivered = false;
  std::optional<int64_t> StatusCode;
  std::optional<std::string> Error;
};

struct DeliveryPayload {
  std::string ID;
  std::string EventType;
  std::string Payload;  // the raw JSON value, byte for byte as sent
};

struct DeliveryFilter {
  std::string EndpointID;
  std::string Status;
  int64_t Limit = 0;

  // "" or "?" and the form-encoded pairs endpoint_id, limit (when above 0), status.
  std::string query() const;
};

bool fromJSON(const json::Value& v, WebhookEndpoint& out);
bool fromJSON(const json::Value& v, WebhookDelivery& out);
bool fromJSON(const json::Value& v, WebhookTestResult& out);
bool fromJSON(const json::Value& v, DeliveryPayload& out);

// Every endpoint, read page by page.
Result<std::vector<WebhookEndpoint>> ListWebhookEndpoints(Client& c, const CancelContext& ctx);
// One window of deliveries: the page the filter asks for (its Limit is the window).
Result<std::vector<WebhookDelivery>> ListDeliveries(Client& c, const CancelContext& ctx, const DeliveryFilter& f);
Result<WebhookDelivery> RedeliverWebhook(Client& c, const CancelContext& ctx, std::string_view deliveryID);
Result<WebhookTestResult> TestWebhookEndpoint(Client& c, const CancelContext& ctx, std::string_view endpointID);
Result<DeliveryPayload> GetDeliveryPayload(Client& c, const CancelContext& ctx, std::string_view deliveryID);

}  // namespace tb::api
