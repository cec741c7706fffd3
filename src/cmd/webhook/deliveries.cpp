// `webhook deliveries`: the recent deliveries, with their outcome and whether they can
// be replayed.
#include <string>

#include "base/format.hpp"
#include "cmd/webhook/webhook.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"

namespace tb {
namespace {

// Lists webhook deliveries matching the --endpoint, --status and --limit flags read by filterFrom,
// and prints one table row or one JSON object per delivery. The JSON always has a "deliveries"
// array, empty when nothing matches. Deliveries that cannot be replayed get this suffix on their
// event type.
constexpr std::string_view kTestSuffix = " (test)";

Status runDeliveries(Context& ctx, const cli::Command& cmd) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  auto listed = api::ListDeliveries(*client, ctx.cancel, filterFrom(cmd));
  if (!listed) return fail(listed.error());

  json::Value list = json::Value::array();
  json::Value doc = json::Value::object();
  // An empty result still emits "deliveries": [] so the JSON shape does not change.
  if (listed->empty()) {
    doc.set("deliveries", std::move(list));
    return emit(*ctx.out, jsonFlag(cmd), "No deliveries match.\n", doc);
  }
  std::string human;
  bool anyReplayable = false;
  for (const api::WebhookDelivery& d : *listed) {
    std::string type = termSafe(d.EventType);
    if (!d.Replayable()) type += kTestSuffix;
    anyReplayable = anyReplayable || d.Replayable();
    // %-2d pads the attempt count to two columns; larger counts widen the row and shift the
    // columns after it.
    human += sprintf("%-28s %-22s %-10s %-2d attempt(s)  %s\n", termSafe(d.ID), type, termSafe(d.Status), d.Attempts,
                     termSafe(d.DescribeOutcome()));
    json::Value item = json::Value::object();
    item.set("attempts", d.Attempts);
    item.set("endpoint_id", d.EndpointID);
    item.set("event_type", d.EventType);
    item.set("id", d.ID);
    item.set("last_error", optionalText(d.LastError));
    item.set("last_status_code", optionalInt(d.LastStatusCode));
    item.set("replayable", d.Replayable());
    item.set("status", d.Status);
    list.push(std::move(item));
  }
  // The hint is added only when at least one row can actually be replayed.
  if (anyReplayable) human += "\nReplay one with: tamborel webhook replay <id>\n";
  doc.set("deliveries", std::move(list));
  return emit(*ctx.out, jsonFlag(cmd), human, doc);
}

}  // namespace

std::unique_ptr<cli::Command> newWebhookDeliveriesCmd(Context& ctx) {
  auto deliveries = std::make_unique<cli::Command>("deliveries", "List recent webhook deliveries");
  deliveries->aliases = {"deliv"};
  deliveries->args = cli::NoArgs();
  addFilterFlags(*deliveries);
  deliveries->run = [&ctx](cli::Command& self, const cli::Args&) { return runDeliveries(ctx, self); };
  return deliveries;
}

}  // namespace tb
