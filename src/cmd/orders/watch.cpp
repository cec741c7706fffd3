// `orders watch`: follows the order list, printing each order once when it appears and
// again each time its status changes, until interrupted.
#include <algorithm>
#include <chrono>
#include <map>
#include <ostream>
#include <string>

#include "base/format.hpp"
#include "cmd/orders/orders.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/stream.hpp"
#include "cmdutil/target.hpp"

namespace tb {
namespace {

constexpr Duration kDefaultWatchInterval = std::chrono::seconds(10);

Status runOrdersWatch(Context& ctx, const cli::Command& cmd) {
  // refuseLiveJSON fails only when --json is set. That status is returned before any client is
  // made, so no request is sent.
  if (Status refused = refuseLiveJSON(jsonFlag(cmd), "orders watch", "tamborel orders list --json"); !refused) {
    return refused;
  }
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  const api::OrderFilter filter = orderFilterFrom(cmd);
  Duration interval = cmd.getDuration("interval");
  // A zero or negative interval falls back to 10 seconds.
  if (interval <= Duration::zero()) interval = kDefaultWatchInterval;

  std::ostream& out = *ctx.out;
  // Grows with each new id and is never pruned, so an order that leaves the filtered list and
  // returns later counts as already seen.
  std::map<std::string, std::string> statusOf;  // order id -> the last status seen
  bool first = true;
  pollEvery(ctx, interval, [&] {
    auto orders = api::ListOrders(*client, ctx.cancel, filter);
    // Checked before the error, so a request cut short by Ctrl-C is not printed as a failed poll.
    if (ctx.cancel.done()) return;  // interrupted mid-request: end quietly
    if (!orders) {
      // A failed poll changes neither statusOf nor first, so a later successful poll may still be
      // the first batch.
      out << sprintf("poll failed, retrying: %v\n", orders.error()) << std::flush;
      return;
    }
    // Sorts oldest first, so the orders in one poll print in creation order.
    std::stable_sort(orders->begin(), orders->end(),
                     [](const api::Order& a, const api::Order& b) { return a.CreatedAt < b.CreatedAt; });
    for (const api::Order& o : *orders) {
      auto it = statusOf.find(o.ID);
      if (it == statusOf.end()) {
        statusOf.emplace(o.ID, o.Status);
        // The first successful poll prints every order with blank padding; after that, an unseen
        // id is marked "new".
        out << sprintf("%s %s %s\n", utcClock(o.CreatedAt), first ? "   " : "new", orderLine(o));
      } else if (it->second != o.Status) {
        // A change line shows the current time rather than the order's, followed by the old and
        // new status, for example "paid → fulfilled".
        out << sprintf("%s  →  #%-6d %s → %s\n", utcClock(ctx.now()), o.DisplayID, termSafe(it->second),
                       termSafe(o.Status));
        it->second = o.Status;
      }
    }
    first = false;
    out << std::flush;
  });
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newOrdersWatchCmd(Context& ctx) {
  auto watch = std::make_unique<cli::Command>("watch", "Watch orders arrive and change status");
  watch->longHelp =
      "Polls the order list and prints each order once when it appears, then again each time its status changes. "
      "Ctrl-C to stop.\n\n"
      "`--json` is refused: this is a stream for a person. For scripted output run `tamborel orders list --json` "
      "in your own loop.";
  watch->args = cli::NoArgs();
  addOrderFlags(*watch);
  watch->flags().addDuration("interval", 0, kDefaultWatchInterval, "how often to poll");
  watch->run = [&ctx](cli::Command& self, const cli::Args&) { return runOrdersWatch(ctx, self); };
  return watch;
}

}  // namespace tb
