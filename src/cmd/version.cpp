// `version`: the version this build of the tool carries, and the commit it was built from.
#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/output.hpp"
#include "config/build_commit.hpp"
#include "config/defaults.hpp"

namespace tb {

std::string versionText() {
  if (*BuildCommit == '\0') return Version;
  return sprintf("%s (commit %s)", Version, BuildCommit);
}

std::unique_ptr<cli::Command> newVersionCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("version", "Print the CLI version");
  cmd->args = cli::NoArgs();
  cmd->instant = true;
  cmd->run = [&ctx](cli::Command& self, const cli::Args&) -> Status {
    json::Value doc = json::Value::object();
    if (*BuildCommit != '\0') doc.set("commit", BuildCommit);
    doc.set("version", Version);
    return emit(ctx.out, jsonFlag(self), sprintf("tamborel %s\n", versionText()), doc);
  };
  return cmd;
}

}  // namespace tb
