// The subcommands of `translations`; newTranslationsCmd attaches them in this order.
#pragma once

#include <memory>

#include "cli/command.hpp"
#include "cmdutil/context.hpp"

namespace tb {

std::unique_ptr<cli::Command> newTranslationsExportCmd(Context& ctx);
std::unique_ptr<cli::Command> newTranslationsImportCmd(Context& ctx);
std::unique_ptr<cli::Command> newTranslationsLocalesCmd(Context& ctx);

}  // namespace tb
