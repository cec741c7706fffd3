// The subcommands of `metafields`; newMetafieldsCmd attaches them in this order.
#pragma once

#include <memory>

#include "cli/command.hpp"
#include "cmdutil/context.hpp"

namespace tb {

std::unique_ptr<cli::Command> newMetafieldsExportCmd(Context& ctx);
std::unique_ptr<cli::Command> newMetafieldsImportCmd(Context& ctx);
std::unique_ptr<cli::Command> newMetafieldsDefinitionsCmd(Context& ctx);

}  // namespace tb
