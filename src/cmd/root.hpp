// The root of the command tree: the global flags and every top-level command, each
// built when the command line reaches it; and Execute, which runs one command line.
#pragma once

#include <iosfwd>
#include <memory>

#include "cli/command.hpp"
#include "cmdutil/context.hpp"

namespace tb {

// The root command with the whole tree attached. Commands keep `ctx` for their runs.
std::unique_ptr<cli::Command> NewRoot(Context& ctx);

// Builds the tree, parses `argv` (without the program name) and runs the command it
// names. Help, version and completion output go to ctx.out. The error is returned,
// never printed.
Status Execute(Context& ctx, const cli::Args& argv);

}  // namespace tb
