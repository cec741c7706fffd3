// `version`: the version this build of the tool carries.
#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/output.hpp"
#include "config/defaults.hpp"

namespace tb {

std::unique_ptr<cli::Command> newVersionCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("version", "Print the CLI version");
  cmd->args = cli::NoArgs();
  cmd->instant = true;
  cmd->run = [&ctx](cli::Command& self, const cli::Args&) -> Status {
    json::Value doc = json::Value::object();
    doc.set("version", Version);
    return emit(ctx.out, jsonFlag(self), sprintf("tamborel %s\n", Version), doc);
  };
  return cmd;
}

}  // namespace tb
