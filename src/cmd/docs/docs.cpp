// `docs`: takes the user to a page of the documentation, in the default browser or as a
// printed address.
#include <ostream>

#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmd/docs/docs.hpp"
#include "cmd/open.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/probe.hpp"

namespace tb {
namespace {

Status runDocs(const Context& ctx, const cli::Command& cmd, const cli::Args& args, std::ostream& w, bool asJSON) {
  std::string url = docsBase(ctx);
  if (!args.empty()) {
    std::string_view path = args[0];
    if (path.starts_with('/')) path.remove_prefix(1);
    url += "/" + std::string(path);
  }
  return deliver(ctx, w, asJSON, cmd.getBool("url"), url);
}

}  // namespace

std::unique_ptr<cli::Command> newDocsCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("docs [path]", "Open or search the documentation");
  cmd->args = cli::MaximumNArgs(1);
  cmd->flags().addBool("url", 0, false, "print the url instead of opening it");
  cmd->run = [&ctx](cli::Command& self, const cli::Args& args) -> Status {
    return runDocs(ctx, self, args, *ctx.out, jsonFlag(self));
  };
  cmd->add(newDocsSearchCmd(ctx));
  return cmd;
}

}  // namespace tb
