// `theme diff` compares the local templates with the server's drafts and writes nothing.
#include <string>
#include <vector>

#include "api/templates.hpp"
#include "base/format.hpp"
#include "cmd/theme/theme.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"
#include "themefile/compare.hpp"
#include "themefile/themefile.hpp"

namespace tb {
namespace {

// A list of names for the diff document: null when empty.
json::Value nameList(const std::vector<std::string>& names) {
  if (names.empty()) return json::Value();
  json::Value list = json::Value::array();
  for (const std::string& n : names) list.push(n);
  return list;
}

Status runDiff(Context& ctx, const cli::Command& cmd) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  const std::string dir = cmd.getString("path");

  auto local = themefile::Read(dir, ctx.cwd);
  if (!local) return fail(local.error());
  auto server = api::ListTemplates(*client, ctx.cancel);
  if (!server) return fail(server.error());

  const themefile::TemplateDiff d = themefile::diffTemplates(local->templates, *server);

  std::string human;
  for (const std::string& n : d.changed) human += sprintf("changed  %s\n", termSafe(n));
  for (const std::string& n : d.added) human += sprintf("new      %s (push will create it)\n", termSafe(n));
  for (const std::string& n : d.onlyOnServer) {
    human += sprintf("only on the server  %s (pull to get it; push will not remove it)\n", termSafe(n));
  }
  const bool inSync = human.empty();
  if (inSync) human = "In sync with the server draft.\n";

  json::Value doc = json::Value::object();
  doc.set("added", nameList(d.added));
  doc.set("changed", nameList(d.changed));
  doc.set("in_sync", inSync);
  doc.set("only_on_server", nameList(d.onlyOnServer));
  return emit(*ctx.out, jsonFlag(cmd), human, doc);
}

}  // namespace

std::unique_ptr<cli::Command> newThemeDiffCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("diff", "Show what a push would send");
  cmd->longHelp =
      "Compares your local files against the draft on the server.\n\n"
      "It reads only, so it is safe to run at any time, and it answers the question `push --dry-run` cannot: "
      "whether the server moved under you since your pull.";
  cmd->args = cli::NoArgs();
  addThemePathFlag(*cmd, "directory holding the theme");
  cmd->run = [&ctx](cli::Command& self, const cli::Args&) { return runDiff(ctx, self); };
  return cmd;
}

}  // namespace tb
