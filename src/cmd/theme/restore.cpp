// `theme restore` copies a revision of the builder document back into the server's
// draft, guarded by the version this checkout last saw. It touches neither shoppers
// nor the local files.
#include "api/templates.hpp"
#include "base/format.hpp"
#include "cmd/theme/theme.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"
#include "themefile/themefile.hpp"
#include "cmdutil/progress.hpp"

namespace tb {
namespace {

Status runRestore(Context& ctx, const cli::Command& cmd) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  const std::string id = cmd.getString("revision");
  // An empty --revision, which is the flag's default, is refused with ErrUsage before the theme
  // directory is read or any request is sent.
  if (id.empty()) {
    return fail(errorf("--revision is required; list them with `tamborel theme revisions`: %w", ErrUsage));
  }
  const std::string dir = cmd.getString("path");
  auto local = themefile::Read(dir, ctx.cwd);
  if (!local) return fail(local.error());
  // Only the builder document's recorded version guards the restore; the templates' versions in
  // the checkout play no part.
  const Time version = local->onlineStore.UpdatedAt;
  // Both a state file and a non-zero version are required; either one missing is a usage error,
  // raised before the request.
  if (!local->hasState || version.isZero()) {
    return fail(errorf("no version record in %s, so a safe restore is impossible; run `tamborel theme pull` first: %w",
                       dir, ErrUsage));
  }
  Progress progress(ctx, jsonFlag(cmd), "Restoring the revision");
  progress.start(1);
  auto restored = api::RestoreRevision(*client, ctx.cancel, id, version);
  // The progress is ended before the result is examined, so it closes on success and on failure
  // alike.
  progress.end();
  if (!restored) {
    // A conflict means the server's builder document no longer has the version this checkout
    // recorded; the message keeps that error wrapped with %w.
    if (restored.error().is(ErrConflict)) {
      return fail(errorf("the builder config changed on the server since you pulled, so nothing was restored: run "
                         "`tamborel theme pull` and check what changed first (%w)",
                         restored.error()));
    }
    return fail(errorf("could not restore %s: %w", id, restored.error()));
  }
  json::Value doc = json::Value::object();
  doc.set("live", false);
  doc.set("restored", id);
  // The local files and version record are left as they were, so the message points to a pull
  // before a publish.
  return emit(*ctx.out, jsonFlag(cmd),
              sprintf("Restored %s into the draft. It is NOT live yet; run `tamborel theme pull` then `tamborel "
                      "theme publish`.\n",
                      termSafe(id)),
              doc);
}

}  // namespace

std::unique_ptr<cli::Command> newThemeRestoreCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("restore", "Copy a past revision back into the draft");
  cmd->longHelp =
      "Restores a revision into the DRAFT, not to shoppers.\n\n"
      "Nothing changes for visitors until you run `tamborel theme publish`, so a restore is as reversible as "
      "any other edit until then.";
  cmd->args = cli::NoArgs();
  cmd->flags().addString("revision", 0, "", "revision id, from `tamborel theme revisions`");
  addThemePathFlag(*cmd, "directory holding the theme");
  cmd->run = [&ctx](cli::Command& self, const cli::Args&) { return runRestore(ctx, self); };
  return cmd;
}

}  // namespace tb
