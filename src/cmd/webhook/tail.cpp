// `webhook tail`: polls for deliveries and prints each new one once, oldest first,
// until interrupted.
#include <ostream>
#include <set>
#include <string>

#include "base/format.hpp"
#include "cmd/webhook/webhook.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/stream.hpp"
#include "cmdutil/target.hpp"
#include "webhooks/deliveries.hpp"

namespace tb {
namespace {

Status runTail(Context& ctx, const cli::Command& cmd) {
  // When --json is given, refuseLiveJSON's failed Status is returned as it is, before any client
  // is built.
  if (Status refused = refuseLiveJSON(jsonFlag(cmd), "webhook tail", "tamborel webhook deliveries --json"); !refused) {
    return refused;
  }
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  const Duration interval = pollInterval(cmd.getDuration("interval"));
  const api::DeliveryFilter filter = filterFrom(cmd);
  // `seen` holds every id printed during this run and is never pruned. A delivery that stays in
  // later listings therefore prints only once. std::less<> makes the comparator transparent.
  std::set<std::string, std::less<>> seen;
  std::ostream& out = *ctx.out;
  pollEvery(ctx, interval, [&] {
    auto listed = api::ListDeliveries(*client, ctx.cancel, filter);
    // A failed poll prints one line and returns from this tick only. `seen` is untouched, and
    // pollEvery calls again on the next interval.
    if (!listed) {
      out << sprintf("poll failed, retrying: %v\n", termSafe(listed.error().message())) << std::flush;
      return;
    }
    // Sorting before the loop makes the new deliveries of a single poll print oldest first.
    sortOldestFirst(*listed);
    for (const api::WebhookDelivery& d : *listed) {
      // insert's second member is false when the id was already in `seen`, so the delivery is
      // skipped.
      if (!seen.insert(d.ID).second) continue;
      // Fixed widths of 28, 16 and 10 keep the columns aligned. A longer value pushes the rest of
      // its line to the right.
      out << sprintf("%-28s %-16s %-10s %s\n", termSafe(d.ID), termSafe(d.EventType), termSafe(d.Status),
                     termSafe(d.DescribeOutcome()));
    }
    out << std::flush;
  });
  // Success is returned once pollEvery returns, whatever the polls reported along the way.
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newWebhookTailCmd(Context& ctx) {
  auto tail = std::make_unique<cli::Command>("tail", "Watch deliveries as they arrive");
  tail->longHelp =
      "Polls for new deliveries and prints each one once. Ctrl-C to stop.\n\n"
      "`--json` is refused here for the same reason `theme dev` refuses it: this is a stream for a person. For "
      "scripted output run `tamborel webhook deliveries --json` in a loop.";
  tail->args = cli::NoArgs();
  addFilterFlags(*tail);
  tail->flags().addDuration("interval", 0, std::chrono::seconds(3), "how often to poll");
  tail->run = [&ctx](cli::Command& self, const cli::Args&) { return runTail(ctx, self); };
  return tail;
}

}  // namespace tb
