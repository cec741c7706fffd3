// The `orders` group: the store's recent orders, printed once or followed as they
// arrive and change status. Both are views over one list request.
#include "cmd/orders/orders.hpp"

#include "base/format.hpp"
#include "cmd/commands.hpp"

namespace tb {

void addOrderFlags(cli::Command& cmd) {
  cmd.flags().addString("status", 0, "", "only orders in this status");
  cmd.flags().addString("customer", 0, "", "only orders for this customer id");
  cmd.flags().addInt("limit", 0, 20, "how many to fetch");
}

api::OrderFilter orderFilterFrom(const cli::Command& cmd) {
  return api::OrderFilter{cmd.getString("status"), cmd.getString("customer"), cmd.getInt("limit")};
}

std::string orderLine(const api::Order& o) {
  return sprintf("#%-6d %-11s %-14s %s", o.DisplayID, termSafe(o.Status),
                 termSafe(api::Money(o.TotalMinor, o.CurrencyCode)), termSafe(o.Email));
}

std::unique_ptr<cli::Command> newOrdersCmd(Context& ctx) {
  auto orders = std::make_unique<cli::Command>("orders", "List and watch orders");
  orders->add(newOrdersListCmd(ctx));
  orders->add(newOrdersWatchCmd(ctx));
  return orders;
}

}  // namespace tb
