// The `webhook` group: its long help, the subcommands in their order, and the helpers
// the subcommands share.
#include "cmd/webhook/webhook.hpp"

#include "cmd/commands.hpp"

namespace tb {

// An engaged optional becomes a JSON value of its contents. An empty one becomes the default
// json::Value.
json::Value optionalInt(const std::optional<int64_t>& v) { return v ? json::Value(*v) : json::Value(); }
json::Value optionalText(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(); }

void addFilterFlags(cli::Command& cmd) {
  cmd.flags().addString("status", 0, "", "only deliveries with this status (pending, succeeded, failed)");
  cmd.flags().addString("endpoint", 0, "", "only deliveries to this endpoint id");
  // --limit defaults to 20. --status and --endpoint default to empty strings, which reach the
  // filter unchanged.
  cmd.flags().addInt("limit", 0, 20, "how many to fetch");
}

api::DeliveryFilter filterFrom(const cli::Command& cmd) {
  // DeliveryFilter's fields are filled in the order endpoint, status, limit, which differs from
  // the order the flags are declared in.
  return api::DeliveryFilter{cmd.getString("endpoint"), cmd.getString("status"), cmd.getInt("limit")};
}

std::unique_ptr<cli::Command> newWebhookCmd(Context& ctx) {
  auto group = std::make_unique<cli::Command>("webhook", "Inspect, test and replay webhook deliveries");
  // The group can also be invoked as `wh` or `webhooks`.
  group->aliases = {"wh", "webhooks"};
  group->longHelp =
      "The loop for building a receiver.\n\n"
      "Endpoints are created in the dashboard. These commands cover what you cannot do from a browser tab: send a "
      "test event on demand, replay a delivery that failed, and watch deliveries arrive while you fix your handler.";
  // The order of these add calls is the order the group holds its subcommands in.
  group->add(newWebhookDeliveriesCmd(ctx));
  group->add(newWebhookReplayCmd(ctx));
  group->add(newWebhookTestCmd(ctx));
  group->add(newWebhookTailCmd(ctx));
  group->add(newWebhookEndpointsCmd(ctx));
  group->add(newWebhookScaffoldCmd(ctx));
  group->add(newWebhookListenCmd(ctx));
  return group;
}

}  // namespace tb
