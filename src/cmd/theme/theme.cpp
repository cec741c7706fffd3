// `theme`: the group of commands that work with a store's storefront theme as files,
// and the --path flag most of them share.
#include "cmd/commands.hpp"
#include "cmd/theme/theme.hpp"

namespace tb {

void addThemePathFlag(cli::Command& cmd, std::string usage) {
  cmd.flags().addString("path", 'p', std::string(kDefaultThemeDir), std::move(usage));
}

std::unique_ptr<cli::Command> newThemeCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("theme", "Work with a store's storefront theme as files");
  cmd->aliases = {"th"};
  // The subcommands, in this order; each family's owner enables its line.
  cmd->add(newThemePullCmd(ctx));
  cmd->add(newThemePushCmd(ctx));
  cmd->add(newThemeDevCmd(ctx));
  cmd->add(newThemePublishCmd(ctx));
  cmd->add(newThemeInfoCmd(ctx));
  cmd->add(newThemeImportCmd(ctx));
  cmd->add(newThemeDiffCmd(ctx));
  cmd->add(newThemeRevisionsCmd(ctx));
  cmd->add(newThemeRestoreCmd(ctx));
  cmd->add(newThemeCheckCmd(ctx));
  cmd->add(newThemePackageCmd(ctx));
  cmd->add(newThemeListCmd(ctx));
  return cmd;
}

}  // namespace tb
