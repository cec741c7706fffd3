// `theme revisions` lists the builder document's server-side history (a revision is
// recorded at each publish) or prints one revision's document. It touches neither
// shoppers nor the local files.
#include <algorithm>

#include "api/templates.hpp"
#include "base/format.hpp"
#include "cmd/theme/theme.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"

namespace tb {
namespace {

using api::Revision;

// Lists every revision newest first; the empty case and the filled case both emit a document with
// a revisions array.
Status runRevisions(Context& ctx, api::Client& client, bool asJSON) {
  auto listed = api::ListRevisions(client, ctx.cancel);
  if (!listed) return fail(listed.error());
  std::vector<Revision> revisions = std::move(*listed);
  // The comparison is greater-than on CreatedAt, giving newest first; the stable sort keeps the
  // server's order among revisions with equal times.
  std::stable_sort(revisions.begin(), revisions.end(),
                   [](const Revision& a, const Revision& b) { return a.CreatedAt > b.CreatedAt; });

  json::Value list = json::Value::array();
  if (revisions.empty()) {
    json::Value doc = json::Value::object();
    doc.set("revisions", std::move(list));
    return emit(*ctx.out, asJSON, "No revisions yet. One is recorded each time the builder config is published.\n",
                doc);
  }
  std::string human;
  for (const Revision& r : revisions) {
    // Human lines pad the ID to 28 columns and show the time as RFC 1123, while the JSON uses RFC
    // 3339; both go through api::shownTime.
    human += sprintf("%-28s  %s\n", termSafe(r.ID), formatRFC1123(api::shownTime(r.CreatedAt)));
    json::Value item = json::Value::object();
    item.set("created_at", formatRFC3339(api::shownTime(r.CreatedAt)));
    item.set("id", r.ID);
    item.set("schema_version", r.SchemaVersion);
    list.push(std::move(item));
  }
  // The restore hint is added only when there is at least one revision.
  human += "\nRestore one with: tamborel theme restore --revision <id>\n";
  json::Value doc = json::Value::object();
  doc.set("revisions", std::move(list));
  return emit(*ctx.out, asJSON, human, doc);
}

Status runRevisionShow(Context& ctx, api::Client& client, const std::string& id, bool asJSON) {
  auto rev = api::GetRevision(client, ctx.cancel, id);
  if (!rev) return fail(errorf("could not read revision %s: %w", id, rev.error()));
  // If reindenting fails, value_or falls back to the raw Config text, so the human view still
  // prints the document.
  const std::string indented = json::reindent(rev->Config).value_or(rev->Config);
  const std::string shownAt = formatRFC1123(api::shownTime(rev->CreatedAt));

  json::Value doc = json::Value::object();
  // If the config does not parse, a default json::Value is stored under config rather than failing
  // the command.
  doc.set("config", json::parse(rev->Config, {.keepRaw = true}).value_or(json::Value()));
  doc.set("created_at", formatRFC3339(api::shownTime(rev->CreatedAt)));
  doc.set("id", rev->ID);
  doc.set("schema_version", rev->SchemaVersion);
  // Human form: a header of id, time and schema version, a blank line, then the indented config
  // passed through termSafeBody.
  return emit(*ctx.out, asJSON,
              sprintf("%s  %s  schema_version %d\n\n%s\n", termSafe(rev->ID), shownAt, rev->SchemaVersion,
                      termSafeBody(indented)),
              doc);
}

}  // namespace

std::unique_ptr<cli::Command> newThemeRevisionsCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("revisions", "List past versions of the builder configuration");
  cmd->longHelp =
      "Shows the builder configuration's history, newest first.\n\n"
      "Templates are versioned in your own git history, so only the builder document, which the dashboard "
      "edits too, keeps server-side revisions.";
  cmd->args = cli::NoArgs();
  cmd->flags().addString("show", 0, "", "print one revision's configuration instead of the list");
  cmd->run = [&ctx](cli::Command& self, const cli::Args&) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    const std::string show = self.getString("show");
    // Any non-empty --show value is taken as a revision id; the default empty string selects the
    // list.
    if (!show.empty()) return runRevisionShow(ctx, *client, show, jsonFlag(self));
    return runRevisions(ctx, *client, jsonFlag(self));
  };
  return cmd;
}

}  // namespace tb
