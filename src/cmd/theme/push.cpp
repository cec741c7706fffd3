// `theme push` sends the local templates and builder document back as drafts, each
// write carrying the version the checkout last saw, so that an edit made elsewhere is
// refused rather than overwritten. Nothing here reaches shoppers; that is `theme
// publish`. `runPush` is also what `theme dev` runs after every burst of saves.
#include "cmd/theme/theme.hpp"

#include <optional>
#include <ostream>
#include <vector>

#include "api/templates.hpp"
#include "base/format.hpp"
#include "cmdutil/inflight.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/progress.hpp"
#include "cmdutil/target.hpp"
#include "themefile/compare.hpp"
#include "themefile/themefile.hpp"

namespace tb {
namespace {

using api::OnlineStore;
using api::Template;

// "new here, will be created" for a template the server has not seen from this
// checkout, else the version the write expects, in UTC to the second.
std::string preconditionLabel(const Time& version) {
  if (version.isZero()) return "new here, will be created";
  return "expecting " + formatRFC3339(version.utc());
}

Status printDryRun(Context& ctx, const themefile::LocalTheme& local, bool asJSON) {
  std::string human;
  json::Value list = json::Value::array();
  for (const Template& t : local.templates) {
    human += sprintf("would save template %s (%d bytes, %s)\n", termSafe(t.Name), t.DraftMarkup.size(),
                     preconditionLabel(t.UpdatedAt));
    json::Value item = json::Value::object();
    item.set("bytes", t.DraftMarkup.size());
    item.set("creates", t.UpdatedAt.isZero());
    item.set("template", t.Name);
    list.push(std::move(item));
  }
  const OnlineStore& store = local.onlineStore;
  human += sprintf("would save the builder config (%d bytes, schema_version %d, %s)\n", store.Draft.size(),
                   store.SchemaVersion, preconditionLabel(store.UpdatedAt));
  json::Value doc = json::Value::object();
  doc.set("dry_run", true);
  doc.set("templates", std::move(list));
  return emit(*ctx.out, asJSON, human, doc);
}

// Refuses the push before any write when a local template no longer matches what the
// server holds under its name: deleted or rewritten since the pull, or created there
// while it is new here. The builder document is guarded by its own precondition.
Status ensureNothingMoved(api::Client& client, const CancelContext& cancel, const std::vector<Template>& local) {
  auto server = api::ListTemplates(client, cancel);
  if (!server) return fail(server.error());
  const std::vector<std::string> moved = themefile::movedTemplates(local, *server);
  if (moved.empty()) return {};
  std::string names;
  for (const std::string& n : moved) names += (names.empty() ? "" : ", ") + n;
  return fail(errorf("changed on the server since you pulled, so nothing was written (%s): run `tamborel theme pull` "
                     "into a clean directory and re-apply your edits, rather than pushing again (%w)",
                     names, ErrConflict));
}

// A failed write part-way through the push. Earlier writes have landed, so the state
// file no longer describes the server: a second push would be refused or, worse, be
// based on the wrong versions, hence the advice to start from a fresh pull.
Error pushError(const Error& err, std::string_view label) {
  if (err.is(ErrConflict)) {
    return errorf("%s changed on the server while this push was running, so the push stopped part-way: run "
                  "`tamborel theme pull` into a clean directory and re-apply your edits, rather than pushing "
                  "again (%w)",
                  label, err);
  }
  return errorf("could not save %s: %w", label, err);
}

}  // namespace

Status runPush(Context& ctx, api::Client& client, const PushOptions& opts) {
  auto local = themefile::Read(opts.dir, ctx.cwd);
  if (!local) return fail(local.error());
  if (!local->hasState) {
    return fail(errorf("no version record in %s, so a safe write is impossible; run `tamborel theme pull` first: %w",
                       opts.dir, ErrUsage));
  }
  // A name the version record cannot hold, or markup that is not UTF-8, is refused
  // before anything is sent.
  for (const Template& t : local->templates) {
    if (Status st = themefile::safeName(t.Name); !st) return st;
    if (Status st = themefile::CheckUTF8(opts.dir, t); !st) return st;
  }
  if (opts.dryRun) return printDryRun(ctx, *local, opts.asJSON);
  if (Status st = ensureNothingMoved(client, ctx.cancel, local->templates); !st) return st;

  Progress progress(ctx, opts.asJSON, "Pushing templates");
  progress.start(local->templates.size() + 1);
  // The templates go several at a time; the builder document, which names them, only
  // after every one of them is saved.
  const std::vector<Template>& templates = local->templates;
  std::vector<Template> saved;
  json::Value pushed = json::Value::array();
  Status sent = sendEach<Template>(
      client, templates.size(),
      [&](size_t i) -> Result<Template> {
        const Template& t = templates[i];
        const auto version = t.UpdatedAt.isZero() ? std::nullopt : std::optional<Time>(t.UpdatedAt);
        auto done = api::SaveTemplate(client, ctx.cancel, t.Name, t.DraftMarkup, version);
        if (!done) return fail(pushError(done.error(), "template " + t.Name));
        return done;
      },
      [&](size_t i, Template& done) -> Status {
        const Template& t = templates[i];
        done.Name = t.Name;
        saved.push_back(std::move(done));
        pushed.push(t.Name);
        if (!opts.asJSON) *ctx.out << sprintf("saved template %s\n", termSafe(t.Name)) << std::flush;
        progress.step();
        return {};
      });
  if (!sent) return sent;

  auto store = api::SaveDraft(client, ctx.cancel, local->onlineStore);
  if (!store) return fail(pushError(store.error(), "the builder config"));
  if (!opts.asJSON) *ctx.out << "saved the builder config\n" << std::flush;
  progress.step();
  progress.end();

  // Only the versions are recorded: the files stay as they are, since they may have been
  // saved again while the push ran, and the next push sends that edit with the version
  // the server returned for what this one sent.
  if (Status st = themefile::WriteState(opts.dir, saved, store->UpdatedAt, ctx.cwd); !st) {
    return fail(errorf("pushed successfully but could not record the new versions: %w", st.error()));
  }
  json::Value doc = json::Value::object();
  doc.set("live", false);
  doc.set("pushed", std::move(pushed));
  return emit(*ctx.out, opts.asJSON, "Pushed. Nothing is live until `tamborel theme publish`.\n", doc);
}

std::unique_ptr<cli::Command> newThemePushCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("push", "Upload the local theme as a draft");
  cmd->longHelp =
      "Uploads local changes as a DRAFT. Nothing reaches a shopper until `tamborel theme publish`.\n\n"
      "Each write carries the version this checkout last pulled, so a push refuses rather than overwrites "
      "if somebody changed the same template in the meantime.";
  cmd->args = cli::NoArgs();
  addThemePathFlag(*cmd, "directory to read the theme from");
  cmd->flags().addBool("dry-run", 0, false, "print what would be sent and send nothing");
  cmd->run = [&ctx](cli::Command& self, const cli::Args&) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    PushOptions opts;
    opts.dir = self.getString("path");
    opts.dryRun = self.getBool("dry-run");
    opts.asJSON = jsonFlag(self);
    return runPush(ctx, *client, opts);
  };
  return cmd;
}

}  // namespace tb
