// `orders list` and `orders watch`: the store's recent orders, printed once or
// followed as they arrive and change status. Both are views over one list request.
#include <algorithm>
#include <map>
#include <ostream>

#include "api/activity.hpp"
#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/stream.hpp"
#include "cmdutil/target.hpp"

namespace tb {
namespace {

// Used when --interval is zero or negative, and also as that flag's default.
constexpr Duration kDefaultWatchInterval = std::chrono::seconds(10);

void addOrderFlags(cli::Command& cmd) {
  cmd.flags().addString("status", 0, "", "only orders in this status");
  cmd.flags().addString("customer", 0, "", "only orders for this customer id");
  cmd.flags().addInt("limit", 0, 20, "how many to fetch");
}

// Reads the three flags that addOrderFlags registers, so it must only be called on a command set
// up with addOrderFlags.
api::OrderFilter orderFilterFrom(const cli::Command& cmd) {
  return api::OrderFilter{cmd.getString("status"), cmd.getString("customer"), cmd.getInt("limit")};
}

// "#1042   paid        123.45 EUR     ana@example.com", without a newline.
std::string orderLine(const api::Order& o) {
  // Pads the columns left-aligned: the display id to 6 after '#', the status to 11 and the money
  // to 14; for example id 1042 becomes "#1042  ". Longer values are not cut.
  return sprintf("#%-6d %-11s %-14s %s", o.DisplayID, termSafe(o.Status),
                 termSafe(api::Money(o.TotalMinor, o.CurrencyCode)), termSafe(o.Email));
}

Status runOrdersList(Context& ctx, const cli::Command& cmd) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  auto orders = api::ListOrders(*client, ctx.cancel, orderFilterFrom(cmd));
  if (!orders) return fail(orders.error());

  json::Value list = json::Value::array();
  // The notice is the whole text only when nothing came back. Otherwise one line per order is
  // appended, in the API's order.
  std::string human = orders->empty() ? "No orders match.\n" : "";
  for (const api::Order& o : *orders) {
    human += sprintf("%s  %s\n", utcDateMinutes(o.CreatedAt), orderLine(o));
    json::Value item = json::Value::object();
    item.set("amount_due_minor", o.AmountDueMinor);
    // JSON gets the creation time in RFC 3339 UTC, while the human line shows only the date and
    // minutes.
    item.set("created_at", formatRFC3339(o.CreatedAt.utc()));
    item.set("currency_code", o.CurrencyCode);
    item.set("display_id", o.DisplayID);
    item.set("email", o.Email);
    item.set("id", o.ID);
    // Only the number of line items goes into JSON, not the items themselves.
    item.set("line_items", static_cast<int64_t>(o.LineItems.size()));
    item.set("status", o.Status);
    item.set("total_minor", o.TotalMinor);
    list.push(std::move(item));
  }
  json::Value doc = json::Value::object();
  doc.set("orders", std::move(list));
  return emit(*ctx.out, jsonFlag(cmd), human, doc);
}

Status runOrdersWatch(Context& ctx, const cli::Command& cmd) {
  // Refused before any client is made, so no request is sent.
  if (jsonFlag(cmd)) {
    return fail(errorf("`orders watch` is a live stream, so --json is refused; use `tamborel orders list --json`: %w",
                       ErrUsage));
  }
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  const api::OrderFilter filter = orderFilterFrom(cmd);
  Duration interval = cmd.getDuration("interval");
  // A zero or negative interval falls back to 10 seconds.
  if (interval <= Duration::zero()) interval = kDefaultWatchInterval;

  std::ostream& out = *ctx.out;
  // Grows with each new id and is never pruned, so an order that drops out of the filtered list
  // and later returns is treated as already seen.
  std::map<std::string, std::string> statusOf;  // order id -> the last status seen
  bool first = true;
  pollEvery(ctx, interval, [&] {
    auto orders = api::ListOrders(*client, ctx.cancel, filter);
    // Checked before the error, so a request cut short by Ctrl-C is not reported as a failed poll.
    if (ctx.cancel.done()) return;  // interrupted mid-request: end quietly
    if (!orders) {
      // A failed poll leaves statusOf and first unchanged, so the next successful poll is still
      // treated as the first batch if none succeeded before.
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
        // On the first successful poll every order prints with blank padding; after that, an
        // unseen id is marked "new".
        out << sprintf("%s %s %s\n", utcClock(o.CreatedAt), first ? "   " : "new", orderLine(o));
      } else if (it->second != o.Status) {
        // A change line shows the current time rather than the order's, followed by the old and
        // new status, for example "paid → fulfilled".
        out << sprintf("%s  →  #%-6d %s → %s\n", utcClock(ctx.now()), o.DisplayID, termSafe(it->second),
                       termSafe(o.Status));
        it->second = o.Status;
      }
    }
    // Cleared only after a successful poll.
    first = false;
    out << std::flush;
  });
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newOrdersCmd(Context& ctx) {
  auto orders = std::make_unique<cli::Command>("orders", "List and watch orders");

  auto list = std::make_unique<cli::Command>("list", "List recent orders");
  list->args = cli::NoArgs();
  addOrderFlags(*list);
  list->run = [&ctx](cli::Command& self, const cli::Args&) { return runOrdersList(ctx, self); };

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

  orders->add(std::move(list));
  orders->add(std::move(watch));
  return orders;
}

}  // namespace tb
