// `redirects import`: adds the redirects the store lacks and updates those whose target
// or status differs. It never deletes.
#include "api/products.hpp"
#include "base/format.hpp"
#include "catalogue/redirects.hpp"
#include "cmd/redirects/redirects.hpp"
#include "cmdutil/catalogue_io.hpp"
#include "cmdutil/inflight.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"
#include "cmdutil/progress.hpp"

namespace tb {
namespace {

// Imports a redirect CSV. The file is read, the export record loaded and the store's redirects
// listed, and then planRedirects builds the create and update actions while filling the ThreeWay
// held values and conflicts. Conflicts refuse the import unless it is forced, and an empty plan or
// a dry run reports without sending. Otherwise sendEachItem sends the actions while creates and
// updates are counted, and the record is rewritten to match the file only after every action
// succeeds.
Status runRedirectsImport(Context& ctx, api::Client& client, const std::string& path, const std::string& store,
                          bool dryRun, bool force, bool asJSON) {
  auto file = readCSV(ctx, path, {"from_path", "to_path"});
  if (!file) return fail(file.error());
  auto record = loadExportRecord(ctx, path, kRedirectsKind, store);
  if (!record) return fail(record.error());
  // With no record the pointer is null, and held starts empty for planRedirects to fill.
  ThreeWay threeWay{*record ? &**record : nullptr, force, {}};
  Progress progress(ctx, asJSON, "Reading the store's redirects");
  progress.follow(client);
  progress.start();
  auto listed = api::ListRedirects(client, ctx.cancel);
  progress.end();
  if (!listed) return fail(listed.error());
  auto planned = planRedirects(*file, *listed, &threeWay);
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
  const std::string held = heldListing(threeWay.held, "row", 28, 0);
  auto updateRecord = [&]() -> Status {
    if (!threeWay.record || dryRun) return {};
    return updateExportRecord(ctx, path, redirectsRecordOf(*file, store));
  };
  // Within this branch the conflict refusal comes first, so conflicts without --force are refused
  // even in a dry run or with an empty plan.
  if (plan.empty() || dryRun || (!threeWay.held.conflicts.empty() && !force)) {
    json::Value doc = json::Value::object();
    doc.set("changes", std::move(changes));
    doc.set("dry_run", dryRun);
    addHeld(doc, threeWay);
    if (!threeWay.held.conflicts.empty() && !force) return refuseConflicts(ctx, asJSON, path, threeWay, held, doc);
    if (plan.empty()) {
      // An empty plan means the store already matches the file, so the record is brought up to
      // date outside a dry run.
      if (auto st = updateRecord(); !st) return st;
      return emit(*ctx.out, asJSON, nothingToSend(held), doc);
    }
    return emit(*ctx.out, asJSON,
                listing.text() + held + sprintf("\n%d redirect(s) would change. Nothing was sent.\n", plan.size()),
                doc);
  }
  int64_t created = 0, updated = 0;
  // A second progress display counts one step per action.
  Progress sending(ctx, asJSON, "Importing redirects");
  sending.start(plan.size());
  // applied is indexed like plan, and the listing was filled in plan order, so stopped can mark
  // which listed rows reached the store.
  std::vector<bool> applied(plan.size());
  Status sent = sendEachItem(
      *client.pacer, plan.size(),
      [&](size_t i) -> Status {
        const action& a = plan[i];
        auto st = a.Verb == "create" ? api::CreateRedirect(client, ctx.cancel, a.R)
                                     : api::UpdateRedirect(client, ctx.cancel, a.R.ID, a.R);
        if (!st) return fail(errorf("row %d: %w", a.Row, st.error()));
        return {};
      },
      [&](size_t i) -> Status {
        applied[i] = true;
        (plan[i].Verb == "create" ? created : updated)++;
        sending.step();
        return {};
      });
  // A failure returns before the record update, so the previous record is kept.
  if (!sent) return listing.stopped(ctx, asJSON, [&](size_t k) { return applied[k]; }, sent.error());
  if (auto st = updateRecord(); !st) return st;
  json::Value doc = json::Value::object();
  doc.set("changes", std::move(changes));
  doc.set("created", created);
  doc.set("updated", updated);
  addHeld(doc, threeWay);
  return emit(*ctx.out, asJSON,
              listing.text() + held + sprintf("\nCreated %d, updated %d. Nothing was deleted.\n", created, updated),
              doc);
}

}  // namespace

std::unique_ptr<cli::Command> newRedirectsImportCmd(Context& ctx) {
  auto imp = std::make_unique<cli::Command>("import <file>", "Add or update redirects from a CSV");
  imp->longHelp = kImportRecordHelp;
  imp->args = cli::ExactArgs(1);
  imp->flags().addBool("dry-run", 0, false, "report what would change and send nothing");
  imp->flags().addBool("force", 0, false, kForceHelp);
  imp->run = [&ctx](cli::Command& self, const cli::Args& args) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    auto store = recordStore(self, ctx);
    if (!store) return fail(store.error());
    return runRedirectsImport(ctx, *client, args[0], *store, self.getBool("dry-run"), self.getBool("force"),
                              jsonFlag(self));
  };
  return imp;
}

}  // namespace tb
