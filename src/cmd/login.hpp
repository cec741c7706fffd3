// What `login` and `logout` share: the store they read from --store alone, and the
// command they are built as (the same shape, different texts and run).
#pragma once

#include <memory>
#include <string>

#include "base/error.hpp"
#include "cli/command.hpp"
#include "cmdutil/context.hpp"

namespace tb {

// The store as typed with --store; a usage error when it is blank.
Result<std::string> storeFlag(const cli::Command& cmd);

// A command with no arguments that runs `run` with the context.
std::unique_ptr<cli::Command> keyCommand(Context& ctx, const char* use, const char* shortHelp, const char* longHelp,
                                         Status (*run)(Context&, const cli::Command&));

}  // namespace tb
