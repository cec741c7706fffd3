// The subcommand of `docs`.
#pragma once

#include <memory>

#include "cli/command.hpp"
#include "cmdutil/context.hpp"

namespace tb {

std::unique_ptr<cli::Command> newDocsSearchCmd(Context& ctx);

}  // namespace tb
