// What the `theme` commands share: their constructors, the --path flag of the theme
// directory, and the push that `theme push` runs once and `theme dev` runs after every
// burst of saves.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "api/client.hpp"
#include "base/error.hpp"
#include "cli/command.hpp"
#include "cmdutil/context.hpp"

namespace tb {

// The subcommands of `theme`; newThemeCmd attaches them in the order of its list.
std::unique_ptr<cli::Command> newThemePullCmd(Context& ctx);
std::unique_ptr<cli::Command> newThemePushCmd(Context& ctx);
std::unique_ptr<cli::Command> newThemeDevCmd(Context& ctx);
std::unique_ptr<cli::Command> newThemePublishCmd(Context& ctx);
std::unique_ptr<cli::Command> newThemeDiffCmd(Context& ctx);
std::unique_ptr<cli::Command> newThemeInfoCmd(Context& ctx);
std::unique_ptr<cli::Command> newThemeImportCmd(Context& ctx);
std::unique_ptr<cli::Command> newThemeRevisionsCmd(Context& ctx);
std::unique_ptr<cli::Command> newThemeRestoreCmd(Context& ctx);
std::unique_ptr<cli::Command> newThemePackageCmd(Context& ctx);
std::unique_ptr<cli::Command> newThemeListCmd(Context& ctx);
std::unique_ptr<cli::Command> newThemeCheckCmd(Context& ctx);

// The theme directory a command works on unless --path names another.
inline constexpr std::string_view kDefaultThemeDir = "theme";

// Adds --path/-p (default "theme") with the command's own help text.
void addThemePathFlag(cli::Command& cmd, std::string usage);

struct PushOptions {
  std::string dir;      // the theme directory as the user named it; relative to ctx.cwd
  bool dryRun = false;  // print what would be sent and send nothing
  bool asJSON = false;  // no progress lines; the final document as JSON
};

// Reads the theme directory, refuses without a version record, checks that no template
// moved on the server since the pull, saves every local template and then the builder
// document (each with the version this checkout last saw), records the new versions and
// prints the closing line or document. Progress lines go to ctx.out as each save lands.
Status runPush(Context& ctx, api::Client& client, const PushOptions& opts);

}  // namespace tb
