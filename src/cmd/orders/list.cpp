// `orders list`: the store's recent orders, one line each.
#include <string>

#include "base/format.hpp"
#include "base/time.hpp"
#include "cmd/orders/orders.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/stream.hpp"
#include "cmdutil/target.hpp"

namespace tb {
namespace {

// Makes one list request with the shared filter flags and prints the result as a table or as JSON,
// keeping the API's order.
Status runOrdersList(Context& ctx, const cli::Command& cmd) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  auto orders = api::ListOrders(*client, ctx.cancel, orderFilterFrom(cmd));
  if (!orders) return fail(orders.error());

  json::Value list = json::Value::array();
  // The notice is the whole human text only when no order matched.
  std::string human = orders->empty() ? "No orders match.\n" : "";
  for (const api::Order& o : *orders) {
    human += sprintf("%s  %s\n", utcDateMinutes(o.CreatedAt), orderLine(o));
    json::Value item = json::Value::object();
    // JSON keeps amounts in minor units, such as 12345 alongside EUR, and the creation time in RFC
    // 3339 UTC. The human line formats money through orderLine and shows only the date and
    // minutes.
    item.set("amount_due_minor", o.AmountDueMinor);
    item.set("created_at", formatRFC3339(o.CreatedAt.utc()));
    item.set("currency_code", o.CurrencyCode);
    item.set("display_id", o.DisplayID);
    item.set("email", o.Email);
    item.set("id", o.ID);
    // Only the number of line items is reported, not the items.
    item.set("line_items", static_cast<int64_t>(o.LineItems.size()));
    item.set("status", o.Status);
    item.set("total_minor", o.TotalMinor);
    list.push(std::move(item));
  }
  json::Value doc = json::Value::object();
  doc.set("orders", std::move(list));
  return emit(*ctx.out, jsonFlag(cmd), human, doc);
}

}  // namespace

std::unique_ptr<cli::Command> newOrdersListCmd(Context& ctx) {
  auto list = std::make_unique<cli::Command>("list", "List recent orders");
  list->args = cli::NoArgs();
  addOrderFlags(*list);
  list->run = [&ctx](cli::Command& self, const cli::Args&) { return runOrdersList(ctx, self); };
  return list;
}

}  // namespace tb
