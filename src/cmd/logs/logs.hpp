// What the `logs` commands share: the subcommand constructors, the event filter flags
// and the line each view prints for an entry.
#pragma once

#include <memory>
#include <string>

#include "api/activity.hpp"
#include "cli/command.hpp"
#include "cmdutil/context.hpp"

namespace tb {

std::unique_ptr<cli::Command> newLogsTailCmd(Context& ctx);
std::unique_ptr<cli::Command> newLogsListCmd(Context& ctx);

// The --action, --actor, --resource and --limit flags of both views, and the filter
// they give.
void addEventFlags(cli::Command& cmd);
api::EventFilter eventFilterFrom(const cli::Command& cmd);

// One line of either view: the time as `when` gives it, action, actor, resource.
std::string eventLine(const api::Event& e, const std::string& when);

}  // namespace tb
