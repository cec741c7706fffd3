// `translations import`: sends only the values of a translation CSV that differ from
// the store.
#include "api/localisation.hpp"
#include "base/format.hpp"
#include "catalogue/translations.hpp"
#include "cmd/translations/translations.hpp"
#include "cmdutil/catalogue_io.hpp"
#include "cmdutil/inflight.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"
#include "cmdutil/progress.hpp"

namespace tb {
namespace {

Status runTranslationsImport(Context& ctx, api::Client& client, const std::string& path, const std::string& store,
                             bool dryRun, bool force, bool asJSON) {
  auto file = readCSV(ctx, path, {"locale", "resource_type", "resource_id", "field"});
  if (!file) return fail(file.error());
  auto record = loadExportRecord(ctx, path, kTranslationsKind, store);
  if (!record) return fail(record.error());
  ThreeWay threeWay{*record ? &**record : nullptr, force, {}};
  Progress progress(ctx, asJSON, "Reading the store's translations");
  progress.start();
  auto diffed = diffTranslations(
      *file,
      [&](const std::string& type, const std::string& id) {
        progress.step();
        return api::ListTranslations(client, ctx.cancel, type, id, "");
      },
      &threeWay);
  progress.end();
  if (!diffed) return fail(diffed.error());
  const std::vector<edit>& edits = diffed->edits;

  json::Value doc = json::Value::object();
  doc.set("changes", editList(edits));
  doc.set("dry_run", dryRun);
  addHeld(doc, threeWay);
  const std::string held = heldListing(threeWay.held, "row", 22, 28);
  if (!threeWay.held.conflicts.empty() && !force) return refuseConflicts(ctx, asJSON, path, threeWay, held, doc);
  auto updateRecord = [&]() -> Status {
    if (!threeWay.record || dryRun) return {};
    return updateExportRecord(ctx, path, translationsRecordOf(*file, store));
  };
  if (edits.empty()) {
    if (auto st = updateRecord(); !st) return st;
    return emit(*ctx.out, asJSON, nothingToSend(held), doc);
  }
  ImportListing listing;
  for (const edit& e : edits) {
    listing.add(sprintf("  row %-4d %-22s %-16s %q → %q\n", e.Row, termSafe(e.ProductID), termSafe(e.Field),
                        truncate(e.From, 28), truncate(e.To, 28)));
  }
  if (dryRun) {
    return emit(*ctx.out, asJSON,
                listing.text() + held + sprintf("\n%d translation(s) would change. Nothing was sent.\n", edits.size()),
                doc);
  }
  const auto& queue = diffed->queue;  // one upsert per edit, in the same order
  Progress sending(ctx, asJSON, "Importing translations");
  sending.start(queue.size());
  // Two rows may name the same translation: those go one after the other, in file order.
  std::vector<bool> applied(queue.size());
  Status sent = sendEachItem(
      *client.pacer, queue.size(),
      [&](size_t i) -> Status {
        if (auto st = api::UpsertTranslation(client, ctx.cancel, queue[i].second); !st)
          return fail(errorf("row %d: %w", queue[i].first, st.error()));
        return {};
      },
      [&](size_t i) -> Status {
        applied[i] = true;
        sending.step();
        return {};
      },
      [&](size_t i) {
        const api::Translation& t = queue[i].second;
        return t.Locale + '\0' + t.ResourceType + '\0' + t.ResourceID + '\0' + t.Field;
      });
  if (!sent) return listing.stopped(ctx, asJSON, [&](size_t k) { return applied[k]; }, sent.error());
  if (auto st = updateRecord(); !st) return st;
  return emit(*ctx.out, asJSON, listing.text() + held + sprintf("\nApplied %d translation(s).\n", edits.size()), doc);
}

}  // namespace

std::unique_ptr<cli::Command> newTranslationsImportCmd(Context& ctx) {
  auto imp = std::make_unique<cli::Command>("import <file>", "Apply a translation CSV back to the store");
  imp->longHelp = kImportRecordHelp;
  imp->args = cli::ExactArgs(1);
  imp->flags().addBool("dry-run", 0, false, "report what would change and send nothing");
  imp->flags().addBool("force", 0, false, kForceHelp);
  imp->run = [&ctx](cli::Command& self, const cli::Args& args) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    auto store = recordStore(self, ctx);
    if (!store) return fail(store.error());
    return runTranslationsImport(ctx, *client, args[0], *store, self.getBool("dry-run"), self.getBool("force"),
                                 jsonFlag(self));
  };
  return imp;
}

}  // namespace tb
