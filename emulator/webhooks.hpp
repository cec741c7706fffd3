// Webhooks in the emulated store: endpoints (a URL on this machine, the topics it
// subscribes to, an active flag and a Standard Webhooks signing secret), the deliveries
// of events to them with the outcome of each attempt, and their payloads. Deliveries are
// really sent: an HTTP POST to the endpoint's URL, signed as the platform signs them.
// Sends run on the calling thread, under the emulator's lock, each bounded in time.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "exchange.hpp"
#include "state.hpp"

namespace emu {

// Seed sections "webhook_endpoints" and "webhook_deliveries" (see state.hpp).
tb::Status loadWebhooks(const tb::json::Value& seed, State& st);
void saveWebhooks(const State& st, tb::json::Value& seed);

// The API. The lists are returned whole; the caller pages them.
std::vector<tb::json::Value> webhookEndpointItems(const State& st);
// Deliveries newest first, filtered by the query keys endpoint_id and status; a 400
// when status is not one the platform knows.
std::expected<std::vector<tb::json::Value>, Response> webhookDeliveryItems(const State& st, const Request& req);
Response webhookPayload(State& st, const Request& req, const std::string& deliveryId);
Response redeliverWebhook(State& st, const std::string& deliveryId);
Response testWebhookEndpoint(State& st, const std::string& endpointId);

// Control: POST /_emulator/webhook-events {"topic", "payload", "count", "send"} creates
// `count` events of `topic` (default 1), one delivery per subscribed active endpoint
// each, sends them unless "send" is false, and answers with the deliveries.
Response createWebhookEvents(State& st, const Request& req);

}  // namespace emu
