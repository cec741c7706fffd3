// The constructors of the top-level commands, one for each command family; NewRoot
// attaches them in this order (help lists them sorted by name).
#pragma once

#include <memory>
#include <string>

#include "cli/command.hpp"
#include "cmdutil/context.hpp"

namespace tb {

// "0.3.0 (commit 75c0a10c1a2b)", or the version alone when the build names no commit.
std::string versionText();
std::unique_ptr<cli::Command> newVersionCmd(Context& ctx);
// Adds the hidden `__manpages DIR`, which writes the manual page of every command.
void addManPagesCmd(cli::Command& root);
std::unique_ptr<cli::Command> newLoginCmd(Context& ctx);
std::unique_ptr<cli::Command> newLogoutCmd(Context& ctx);
std::unique_ptr<cli::Command> newThemeCmd(Context& ctx);
std::unique_ptr<cli::Command> newWebhookCmd(Context& ctx);
std::unique_ptr<cli::Command> newAPICmd(Context& ctx);
std::unique_ptr<cli::Command> newMediaCmd(Context& ctx);
std::unique_ptr<cli::Command> newAgentCmd(Context& ctx);
std::unique_ptr<cli::Command> newConfigCmd(Context& ctx);
std::unique_ptr<cli::Command> newOpenCmd(Context& ctx);
std::unique_ptr<cli::Command> newDocsCmd(Context& ctx);
std::unique_ptr<cli::Command> newFixturesCmd(Context& ctx);
std::unique_ptr<cli::Command> newSandboxCmd(Context& ctx);
std::unique_ptr<cli::Command> newLogsCmd(Context& ctx);
std::unique_ptr<cli::Command> newTypesCmd(Context& ctx);
std::unique_ptr<cli::Command> newDoctorCmd(Context& ctx);
std::unique_ptr<cli::Command> newOrdersCmd(Context& ctx);
std::unique_ptr<cli::Command> newContentCmd(Context& ctx);
std::unique_ptr<cli::Command> newProductsCmd(Context& ctx);
std::unique_ptr<cli::Command> newStatusCmd(Context& ctx);
std::unique_ptr<cli::Command> newLanguageServerCmd(Context& ctx);
std::unique_ptr<cli::Command> newLinkCmd(Context& ctx);
std::unique_ptr<cli::Command> newEnvCmd(Context& ctx);
std::unique_ptr<cli::Command> newTranslationsCmd(Context& ctx);
std::unique_ptr<cli::Command> newRedirectsCmd(Context& ctx);
std::unique_ptr<cli::Command> newSEOCmd(Context& ctx);
std::unique_ptr<cli::Command> newMetafieldsCmd(Context& ctx);

}  // namespace tb
