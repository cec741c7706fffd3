// `theme pull` copies the store's templates and builder document into a local
// directory and records their versions, which later writes carry as preconditions.
#include "api/templates.hpp"
#include "base/format.hpp"
#include "cmd/theme/theme.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"
#include "themefile/themefile.hpp"
#include "cmdutil/progress.hpp"

namespace tb {
namespace {

// Both reads come before any local write: if listing the templates or reading the builder document
// fails, themefile::Write never runs, so the directory is not touched.
Status runPull(Context& ctx, const cli::Command& cmd) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  const std::string dir = cmd.getString("path");
  Progress progress(ctx, jsonFlag(cmd), "Pulling templates");
  progress.follow(*client);
  progress.start();

  auto templates = api::ListTemplates(*client, ctx.cancel);
  if (!templates) return fail(templates.error());
  auto store = api::GetOnlineStore(*client, ctx.cancel);
  if (!store) return fail(store.error());
  if (Status st = themefile::Write(dir, *templates, *store, ctx.cwd); !st) return st;
  // The progress is ended only after the write succeeds; each error path returns without reaching
  // this line.
  progress.end();

  json::Value doc = json::Value::object();
  doc.set("path", dir);
  // The JSON reports the template count rather than names, plus the builder document's
  // schema_version.
  doc.set("schema_version", store->SchemaVersion);
  doc.set("templates", templates->size());
  return emit(*ctx.out, jsonFlag(cmd), sprintf("Pulled %d templates into %s\n", templates->size(), dir), doc);
}

}  // namespace

std::unique_ptr<cli::Command> newThemePullCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("pull", "Download the store's templates and builder config");
  cmd->args = cli::NoArgs();
  addThemePathFlag(*cmd, "directory to write the theme into");
  // The lambda captures ctx by reference, so the Context must outlive the command.
  cmd->run = [&ctx](cli::Command& self, const cli::Args&) { return runPull(ctx, self); };
  return cmd;
}

}  // namespace tb
