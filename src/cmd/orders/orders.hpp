// What the `orders` commands share: the subcommand constructors, the order filter
// flags and the columns each view prints for an order.
#pragma once

#include <memory>
#include <string>

#include "api/activity.hpp"
#include "cli/command.hpp"
#include "cmdutil/context.hpp"

namespace tb {

std::unique_ptr<cli::Command> newOrdersListCmd(Context& ctx);
std::unique_ptr<cli::Command> newOrdersWatchCmd(Context& ctx);

// The --status, --customer and --limit flags of both views, and the filter they give.
void addOrderFlags(cli::Command& cmd);
api::OrderFilter orderFilterFrom(const cli::Command& cmd);

// "#1042   paid        123.45 EUR     ana@example.com", without a newline.
std::string orderLine(const api::Order& o);

}  // namespace tb
