// The root of the command tree: the global flags, the version, and every top-level
// command; and Execute, which runs one command line through it.
#pragma once

#include <iosfwd>
#include <memory>

#include "cli/command.hpp"
#include "cmd/context.hpp"

namespace tb {

// The root command with the whole tree attached. Commands keep `ctx` for their runs.
std::unique_ptr<cli::Command> NewRoot(Context& ctx);

// Builds the tree, parses `argv` (without the program name) and runs the command it
// names. Help, version and completion output go to ctx.out. The error is returned,
// never printed.
Status Execute(Context& ctx, const cli::Args& argv);

// The entry's last step: writes "tamborel: <text>\n" to `err` unless the error is (or
// wraps) ErrReported, the text terminal-safe (termSafeBody), and returns the process's
// exit code (ExitCodeFor).
int finish(const Status& st, const OutRef& err);

}  // namespace tb
