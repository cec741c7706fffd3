// The subcommands of `products`; newProductsCmd attaches them in this order.
#pragma once

#include <memory>

#include "cli/command.hpp"
#include "cmdutil/context.hpp"

namespace tb {

std::unique_ptr<cli::Command> newProductsExportCmd(Context& ctx);
std::unique_ptr<cli::Command> newProductsImportCmd(Context& ctx);

}  // namespace tb
