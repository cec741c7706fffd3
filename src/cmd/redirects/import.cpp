// `redirects import`: adds the redirects the store lacks and updates those whose target
// or status differs. It never deletes.
#include "api/products.hpp"
#include "base/format.hpp"
#include "catalogue/redirects.hpp"
#include "cmd/redirects/redirects.hpp"
#include "cmdutil/catalogue_io.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"
#include "cmdutil/progress.hpp"

namespace tb {
namespace {

Status runRedirectsImport(Context& ctx, api::Client& client, const std::string& path, bool dryRun, bool asJSON) {
  auto file = readCSV(ctx, path, {"from_path", "to_path"});
  if (!file) return fail(file.error());
  Progress progress(ctx, asJSON, "Reading the store's redirects");
  progress.follow(client);
  progress.start();
  auto listed = api::ListRedirects(client, ctx.cancel);
  progress.end();
  if (!listed) return fail(listed.error());
  auto planned = planRedirects(*file, *listed);
  if (!planned) return fail(planned.error());
  const std::vector<action>& plan = *planned;

  json::Value changes = json::Value::array();
  ImportListing listing;
  for (const action& a : plan) {
    json::Value c = json::Value::object();
    c.set("action", a.Verb);
    c.set("from_path", a.R.FromPath);
    c.set("row", a.Row);
    c.set("to_path", a.R.ToPath);
    changes.push(std::move(c));
    if (a.Verb == "update") {
      listing.add(sprintf("  row %-4d update  %-28s %s → %s\n", a.Row, termSafe(a.R.FromPath), termSafe(a.Was.ToPath),
                          termSafe(a.R.ToPath)));
    } else {
      listing.add(sprintf("  row %-4d create  %-28s → %s\n", a.Row, termSafe(a.R.FromPath), termSafe(a.R.ToPath)));
    }
  }
  if (plan.empty() || dryRun) {
    json::Value doc = json::Value::object();
    doc.set("changes", std::move(changes));
    doc.set("dry_run", dryRun);
    if (plan.empty()) return emit(*ctx.out, asJSON, "Nothing differs from the store.\n", doc);
    return emit(*ctx.out, asJSON,
                listing.text() + sprintf("\n%d redirect(s) would change. Nothing was sent.\n", plan.size()), doc);
  }
  int64_t created = 0, updated = 0;
  Progress sending(ctx, asJSON, "Importing redirects");
  sending.start(plan.size());
  for (size_t i = 0; i < plan.size(); i++) {
    const action& a = plan[i];
    auto st = a.Verb == "create" ? api::CreateRedirect(client, ctx.cancel, a.R)
                                 : api::UpdateRedirect(client, ctx.cancel, a.R.ID, a.R);
    if (!st) {
      return listing.stopped(ctx, asJSON, [i](size_t k) { return k < i; }, errorf("row %d: %w", a.Row, st.error()));
    }
    (a.Verb == "create" ? created : updated)++;
    sending.step();
  }
  json::Value doc = json::Value::object();
  doc.set("changes", std::move(changes));
  doc.set("created", created);
  doc.set("updated", updated);
  return emit(*ctx.out, asJSON,
              listing.text() + sprintf("\nCreated %d, updated %d. Nothing was deleted.\n", created, updated), doc);
}

}  // namespace

std::unique_ptr<cli::Command> newRedirectsImportCmd(Context& ctx) {
  auto imp = std::make_unique<cli::Command>("import <file>", "Add or update redirects from a CSV");
  imp->args = cli::ExactArgs(1);
  imp->flags().addBool("dry-run", 0, false, "report what would change and send nothing");
  imp->run = [&ctx](cli::Command& self, const cli::Args& args) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    return runRedirectsImport(ctx, *client, args[0], self.getBool("dry-run"), jsonFlag(self));
  };
  return imp;
}

}  // namespace tb
