// `webhook replay`: queues a past delivery for sending again.
#include "base/format.hpp"
#include "cmd/webhook/webhook.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"

namespace tb {
namespace {

// Builds the client before looking at the argument, so a bad target is reported ahead of a missing
// id. It then asks the API to redeliver that one delivery and reports the delivery the API
// returns.
Status runReplay(Context& ctx, const cli::Command& cmd, const cli::Args& args) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  // MaximumNArgs(1) lets the command run with no argument at all. This check turns that case, or
  // an empty-string argument, into a usage error that wraps ErrUsage.
  if (args.empty() || args[0].empty()) {
    return fail(errorf("a delivery id is required; list them with `tamborel webhook deliveries`: %w", ErrUsage));
  }
  const std::string& id = args[0];
  auto d = api::RedeliverWebhook(*client, ctx.cancel, id);
  if (!d) return fail(errorf("could not replay %s: %w", id, d.error()));
  // The document puts the id and status the API returned under "delivery", and keeps the id typed
  // on the command line separately under "replayed".
  json::Value delivery = json::Value::object();
  delivery.set("id", d->ID);
  delivery.set("status", d->Status);
  json::Value doc = json::Value::object();
  doc.set("delivery", std::move(delivery));
  doc.set("replayed", id);
  // Every value from the API passes through termSafe before it reaches the human line. The JSON
  // document carries the values as they came.
  return emit(*ctx.out, jsonFlag(cmd),
              sprintf("Queued %s (%s) for redelivery to %s.\nWatch it with: tamborel webhook tail\n", termSafe(d->ID),
                      termSafe(d->EventType), termSafe(d->EndpointID)),
              doc);
}

}  // namespace

std::unique_ptr<cli::Command> newWebhookReplayCmd(Context& ctx) {
  auto replay = std::make_unique<cli::Command>("replay <delivery-id>", "Send a past delivery again");
  replay->longHelp =
      "Replays one delivery to its endpoint as it is configured NOW.\n\n"
      "So a receiver fixed after a failure can be re-run against the event that broke it, without waiting for "
      "another order.";
  replay->args = cli::MaximumNArgs(1);
  // The lambda captures ctx by reference, so the Context must outlive the command that is
  // returned.
  replay->run = [&ctx](cli::Command& self, const cli::Args& args) { return runReplay(ctx, self, args); };
  return replay;
}

}  // namespace tb
