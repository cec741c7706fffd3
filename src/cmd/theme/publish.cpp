// `theme publish` makes the drafts the server holds live, but only once every local
// template is byte for byte the server's draft, so that it can never ship a copy the
// user has not pushed; each publish carries the version of the last pull or push.
#include <ostream>

#include "api/templates.hpp"
#include "base/format.hpp"
#include "cmd/theme/theme.hpp"
#include "cmdutil/inflight.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"
#include "themefile/themefile.hpp"
#include "cmdutil/progress.hpp"

namespace tb {
namespace {

using api::Template;

Error publishError(const Error& err, std::string_view label) {
  if (err.is(ErrConflict)) {
    return errorf("%s moved on the server since you pulled, so nothing was published: run `tamborel theme pull` "
                  "and check what changed before publishing again (%w)",
                  label, err);
  }
  return errorf("could not publish %s: %w", label, err);
}

// Everything that can stop a publish is checked before the first publish request, so
// that a refusal leaves nothing half live: the server's draft of every local template,
// the recorded versions, and whether the server moved past them since the last pull or
// push (which the publish requests would otherwise find out one at a time).
Status verifyPublishable(Context& ctx, api::Client& client, const themefile::LocalTheme& local) {
  // The drafts are read several at a time and judged in name order.
  const std::vector<Template>& templates = local.templates;
  Status checked = sendEach<Template>(
      client, templates.size(),
      [&](size_t i) -> Result<Template> {
        auto stored = api::GetTemplate(client, ctx.cancel, templates[i].Name);
        if (!stored) return fail(errorf("could not read the stored draft for %s: %w", templates[i].Name, stored.error()));
        return stored;
      },
      [&](size_t i, Template& stored) -> Status {
        const Template& t = templates[i];
        if (stored.DraftMarkup != t.DraftMarkup) {
          return fail(errorf("template %s differs from the draft on the server, so publishing would ship the older "
                             "copy: run `tamborel theme push` first",
                             t.Name));
        }
        if (t.UpdatedAt.isZero()) {
          return fail(errorf("template %s has no recorded version, so it cannot be published safely; run `tamborel "
                             "theme pull` first",
                             t.Name));
        }
        if (!(stored.UpdatedAt == t.UpdatedAt)) return fail(publishError(ErrConflict, "template " + t.Name));
        return {};
      });
  if (!checked) return checked;
  const api::OnlineStore& doc = local.onlineStore;
  if (doc.UpdatedAt.isZero()) {
    return fail(errorf("the builder config has no recorded version; run `tamborel theme pull` first"));
  }
  auto stored = api::GetOnlineStore(client, ctx.cancel);
  if (!stored) return fail(stored.error());
  if (!(stored->UpdatedAt == doc.UpdatedAt)) return fail(publishError(ErrConflict, "the builder config"));
  return {};
}

Status runPublish(Context& ctx, const cli::Command& cmd) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  const std::string dir = cmd.getString("path");
  const bool asJSON = jsonFlag(cmd);

  auto local = themefile::Read(dir, ctx.cwd);
  if (!local) return fail(local.error());
  if (!local->hasState) {
    return fail(errorf("no version record in %s, so there is nothing safe to publish; run `tamborel theme pull` "
                       "first: %w",
                       dir, ErrUsage));
  }
  for (const Template& t : local->templates)
    if (Status st = themefile::CheckUTF8(dir, t); !st) return st;
  if (Status st = verifyPublishable(ctx, *client, *local); !st) return st;

  Progress progress(ctx, asJSON, "Publishing templates");
  progress.start(local->templates.size() + 1);
  json::Value published = json::Value::array();
  const std::vector<Template>& templates = local->templates;
  Status sent = sendEach<Template>(
      *client, templates.size(),
      [&](size_t i) -> Result<Template> {
        const Template& t = templates[i];
        auto done = api::PublishTemplate(*client, ctx.cancel, t.Name, t.UpdatedAt);
        if (!done) return fail(publishError(done.error(), "template " + t.Name));
        return done;
      },
      [&](size_t i, Template&) -> Status {
        published.push(templates[i].Name);
        if (!asJSON) *ctx.out << sprintf("published template %s\n", termSafe(templates[i].Name)) << std::flush;
        progress.step();
        return {};
      });
  if (!sent) return sent;
  auto store = api::PublishOnlineStore(*client, ctx.cancel, local->onlineStore.UpdatedAt);
  if (!store) return fail(publishError(store.error(), "the builder config"));
  if (!asJSON) *ctx.out << "published the builder config\n" << std::flush;
  progress.end();

  json::Value doc = json::Value::object();
  doc.set("live", true);
  doc.set("published", std::move(published));
  return emit(*ctx.out, asJSON, "Live. Run `tamborel theme pull` to pick up the new versions.\n", doc);
}

}  // namespace

std::unique_ptr<cli::Command> newThemePublishCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("publish", "Make the pushed draft live for shoppers");
  cmd->longHelp =
      "Promotes the draft the SERVER currently holds, for every template and the builder config.\n\n"
      "It publishes what you pushed, not what is on disk, so it refuses if the two differ. Run `tamborel theme "
      "push` first.";
  cmd->args = cli::NoArgs();
  addThemePathFlag(*cmd, "directory holding the theme");
  cmd->run = [&ctx](cli::Command& self, const cli::Args&) { return runPublish(ctx, self); };
  return cmd;
}

}  // namespace tb
