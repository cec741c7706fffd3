// `translations import`: sends only the values of a translation CSV that differ from
// the store.
#include "api/localisation.hpp"
#include "base/format.hpp"
#include "catalogue/translations.hpp"
#include "cmd/translations/translations.hpp"
#include "cmdutil/catalogue_io.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"
#include "cmdutil/progress.hpp"

namespace tb {
namespace {

Status runTranslationsImport(Context& ctx, api::Client& client, const std::string& path, bool dryRun, bool asJSON) {
  auto file = readCSV(ctx, path, {"locale", "resource_type", "resource_id", "field"});
  if (!file) return fail(file.error());
  Progress progress(ctx, asJSON, "Reading the store's translations");
  progress.start();
  auto diffed = diffTranslations(*file, [&](const std::string& type, const std::string& id) {
    progress.step();
    return api::ListTranslations(client, ctx.cancel, type, id, "");
  });
  progress.end();
  if (!diffed) return fail(diffed.error());
  const std::vector<edit>& edits = diffed->edits;

  json::Value doc = json::Value::object();
  doc.set("changes", editList(edits));
  doc.set("dry_run", dryRun);
  if (edits.empty()) return emit(*ctx.out, asJSON, "Nothing differs from the store.\n", doc);
  ImportListing listing;
  for (const edit& e : edits) {
    listing.add(sprintf("  row %-4d %-22s %-16s %q → %q\n", e.Row, termSafe(e.ProductID), termSafe(e.Field),
                        truncate(e.From, 28), truncate(e.To, 28)));
  }
  if (dryRun) {
    return emit(*ctx.out, asJSON, listing.text() + sprintf("\n%d translation(s) would change. Nothing was sent.\n", edits.size()),
                doc);
  }
  const auto& queue = diffed->queue;  // one upsert per edit, in the same order
  Progress sending(ctx, asJSON, "Importing translations");
  sending.start(queue.size());
  for (size_t i = 0; i < queue.size(); i++) {
    if (auto st = api::UpsertTranslation(client, ctx.cancel, queue[i].second); !st) {
      return listing.stopped(ctx, asJSON, [i](size_t k) { return k < i; },
                             errorf("row %d: %w", queue[i].first, st.error()));
    }
    sending.step();
  }
  return emit(*ctx.out, asJSON, listing.text() + sprintf("\nApplied %d translation(s).\n", edits.size()), doc);
}

}  // namespace

std::unique_ptr<cli::Command> newTranslationsImportCmd(Context& ctx) {
  auto imp = std::make_unique<cli::Command>("import <file>", "Apply a translation CSV back to the store");
  imp->args = cli::ExactArgs(1);
  imp->flags().addBool("dry-run", 0, false, "report what would change and send nothing");
  imp->run = [&ctx](cli::Command& self, const cli::Args& args) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    return runTranslationsImport(ctx, *client, args[0], self.getBool("dry-run"), jsonFlag(self));
  };
  return imp;
}

}  // namespace tb
