// The subcommands of `seo`.
#pragma once

#include <memory>

#include "cli/command.hpp"
#include "cmdutil/context.hpp"

namespace tb {

std::unique_ptr<cli::Command> newSEOAuditCmd(Context& ctx);
std::unique_ptr<cli::Command> newSEOListCmd(Context& ctx);

}  // namespace tb
