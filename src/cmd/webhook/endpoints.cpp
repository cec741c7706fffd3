// `webhook endpoints`: the store's endpoints, their state and the events they
// subscribe to.
#include <string>

#include "base/format.hpp"
#include "base/time.hpp"
#include "cmd/webhook/webhook.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"

namespace tb {
namespace {

// The state column of `endpoints`.
std::string endpointState(const api::WebhookEndpoint& e) {
  // Lists the store's webhook endpoints: for each, a row with id, state and URL, then an indented
  // line with its subscribed events, or the matching JSON object. The JSON always has an
  // "endpoints" array. When there are no endpoints, a pointer to the dashboard replaces the table.
  // The state below treats an auto-disabled endpoint as auto-disabled whatever IsActive says.
  if (e.AutoDisabledAt) return "auto-disabled after repeated failures";
  return e.IsActive ? "active" : "inactive";
}

Status runEndpoints(Context& ctx, const cli::Command& cmd) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  auto listed = api::ListWebhookEndpoints(*client, ctx.cancel);
  if (!listed) return fail(listed.error());
  json::Value list = json::Value::array();
  json::Value doc = json::Value::object();
  if (listed->empty()) {
    doc.set("endpoints", std::move(list));
    return emit(*ctx.out, jsonFlag(cmd), "No webhook endpoints yet. Create one in Settings, Webhooks.\n", doc);
  }
  std::string human;
  for (const api::WebhookEndpoint& e : *listed) {
    std::string topics = "[";
    json::Value events = json::Value::array();
    if (e.SubscribedEvents) {
      for (size_t i = 0; i < e.SubscribedEvents->size(); i++) {
        // Events are joined with single spaces, so ["a","b"] prints as "[a b]"; a missing list
        // prints "[]".
        topics += (i ? " " : "") + termSafe((*e.SubscribedEvents)[i]);
        events.push((*e.SubscribedEvents)[i]);
      }
    }
    topics += "]";
    human += sprintf("%-28s %-9s %s\n    %s\n", termSafe(e.ID), endpointState(e), termSafe(e.URL), topics);
    json::Value item = json::Value::object();
    // A present timestamp is formatted as RFC 3339 with nanoseconds and its offset kept; an absent
    // one becomes null.
    item.set("auto_disabled_at", e.AutoDisabledAt ? json::Value(formatRFC3339NanoKeepOffset(*e.AutoDisabledAt)) : json::Value());
    item.set("id", e.ID);
    item.set("is_active", e.IsActive);
    // The array is used only when the list exists, so a missing list (null) and an empty one ([])
    // stay distinct in the JSON.
    item.set("subscribed_events", e.SubscribedEvents ? std::move(events) : json::Value());
    item.set("url", e.URL);
    list.push(std::move(item));
  }
  doc.set("endpoints", std::move(list));
  return emit(*ctx.out, jsonFlag(cmd), human, doc);
}

}  // namespace

std::unique_ptr<cli::Command> newWebhookEndpointsCmd(Context& ctx) {
  auto endpoints = std::make_unique<cli::Command>("endpoints", "List webhook endpoints and what they subscribe to");
  endpoints->aliases = {"ep"};
  endpoints->args = cli::NoArgs();
  endpoints->run = [&ctx](cli::Command& self, const cli::Args&) { return runEndpoints(ctx, self); };
  return endpoints;
}

}  // namespace tb
