// The subcommands of `redirects`; newRedirectsCmd attaches them in this order.
#pragma once

#include <memory>

#include "cli/command.hpp"
#include "cmdutil/context.hpp"

namespace tb {

std::unique_ptr<cli::Command> newRedirectsExportCmd(Context& ctx);
std::unique_ptr<cli::Command> newRedirectsImportCmd(Context& ctx);

}  // namespace tb
