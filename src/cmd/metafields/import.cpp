// `metafields import`: sends only the metafields of a JSON Lines file whose value
// differs from the store's, compared as canonical JSON. A line must name its
// definition, which decides the value's type.
#include <vector>

#include "api/products.hpp"
#include "base/format.hpp"
#include "base/jsonl.hpp"
#include "catalogue/metafield_line.hpp"
#include "catalogue/snapshot.hpp"
#include "cmd/metafields/metafields.hpp"
#include "cmdutil/catalogue_io.hpp"
#include "cmdutil/inflight.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"
#include "cmdutil/progress.hpp"

namespace tb {
namespace {

using api::Metafield;

// Parses the file, reads every metafield of the store and keeps only the lines whose value
// differs. It then either only reports (dry run, nothing to send, held conflicts) or upserts the
// queued lines and refreshes the export record.
Status runMetafieldsImport(Context& ctx, api::Client& client, const std::string& path, const std::string& store,
                           bool dryRun, bool force, bool asJSON) {
  auto data = readInput(ctx, path);
  if (!data) return fail(data.error());
  std::vector<MetafieldLine> lines;
  TextArena arena;
  // The parser fills arena alongside lines, and both live for the whole function, because queue
  // holds pointers into lines.
  if (auto st = readMetafieldLines(path, *data, lines, arena); !st) return st;
  // The record is optional. When there is none for this file and store, threeWay.record is null
  // and every differing line is sent without the three-way check.
  auto record = loadExportRecord(ctx, path, kMetafieldsKind, store);
  if (!record) return fail(record.error());
  ThreeWay threeWay{*record ? &**record : nullptr, force, {}};
  MetafieldSnapshot stored;
  Progress progress(ctx, asJSON, "Reading the store's metafields");
  progress.follow(client);
  progress.start();
  // Reads every page with no resource-type or other filter. index() runs only after all pages are
  // added and before any find.
  if (auto st = api::EachMetafieldPage(client, ctx.cancel, "", "",
                                       [&stored](std::vector<Metafield>& page) {
                                         for (const Metafield& m : page) stored.add(m);
                                       });
      !st)
    return fail(st.error());
  stored.index();

  json::Value changes = json::Value::array();
  ImportListing listing;
  std::vector<const MetafieldLine*> queue;
  for (const MetafieldLine& m : lines) {
    // Each line is checked during the comparison loop, so the first invalid line fails the run
    // before anything is sent.
    if (m.ResourceType.empty() || m.ResourceID.empty())
      return fail(errorf("line %d names no resource: %w", m.N, ErrUsage));
    if (m.DefinitionID.empty())
      return fail(errorf("line %d has no definition_id, and the definition is what decides the value's type; run "
                         "`tamborel metafields definitions`: %w",
                         m.N, ErrUsage));
    const auto found = stored.find(m.ResourceType, m.ResourceID, m.Namespace, m.Key);
    // Equal canonical JSON counts as no change; for example {"a":1} and { "a" : 1 } compare equal,
    // so a reformatted line is skipped.
    if (found && jsonl::sameJSON(*found, m.Value)) continue;
    // With a record, send weighs the file's value, the store's value and the recorded one. A line
    // it declines is neither listed nor sent, and any conflicts it finds are collected in
    // threeWay.held.
    if (threeWay.record) {
      // A missing store value is passed as nullopt rather than an empty string, so "absent" stays
      // distinct from "empty".
      const std::string storeValue = found ? recordedValue(*found, true) : std::string();
      if (!threeWay.send(metafieldKey(m.ResourceType, m.ResourceID, m.Namespace, m.Key), 0, m.N,
                         std::string(m.ResourceID), sprintf("%s.%s", m.Namespace, m.Key), recordedValue(m.Value, false),
                         found ? std::optional<std::string_view>(storeValue) : std::nullopt))
        continue;
    }
    // For a create, from is empty and the verb is "create". The JSON change carries "from" either
    // way.
    const std::string_view from = found ? *found : std::string_view();
    const char* verb = found ? "update" : "create";
    json::Value c = json::Value::object();
    c.set("action", verb);
    c.set("from", from);
    c.set("key", m.Key);
    c.set("line", m.N);
    c.set("namespace", m.Namespace);
    c.set("resource_id", m.ResourceID);
    c.set("resource_type", m.ResourceType);
    c.set("to", m.Value);
    changes.push(std::move(c));
    listing.add(sprintf("  line %-4d %-8s %-12s %-24s %s → %s\n", m.N, verb, termSafe(m.ResourceType),
                        termSafe(truncate(m.ResourceID, 22)), termSafe(truncate(from, 20)),
                        termSafe(truncate(m.Value, 20))));
    // queue and listing grow together, so entry k of queue is row k of the listing; stopped()
    // relies on this to mark the applied rows.
    queue.push_back(&m);
  }
  const std::string held = heldListing(threeWay.held, "line", 24, 20);
  auto updateRecord = [&]() -> Status {
    // The record is refreshed only on a real run with a record present. A dry run leaves it
    // untouched.
    if (!threeWay.record || dryRun) return {};
    return updateExportRecord(ctx, path, metafieldsRecordOf(lines, store));
  };
  // Nothing is sent when the queue is empty, on a dry run, or when conflicts are held without
  // --force. A conflict refusal takes precedence over the other two reports.
  if (queue.empty() || dryRun || (!threeWay.held.conflicts.empty() && !force)) {
    json::Value doc = json::Value::object();
    doc.set("changes", std::move(changes));
    doc.set("dry_run", dryRun);
    addHeld(doc, threeWay, "line");
    if (!threeWay.held.conflicts.empty() && !force) return refuseConflicts(ctx, asJSON, path, threeWay, held, doc);
    if (queue.empty()) {
      // Even with nothing to send, the record is refreshed so it matches the file.
      if (auto st = updateRecord(); !st) return st;
      return emit(*ctx.out, asJSON, nothingToSend(held), doc);
    }
    return emit(*ctx.out, asJSON,
                listing.text() + held + sprintf("\n%d metafield(s) would change. Nothing was sent.\n", queue.size()),
                doc);
  }
  progress.start(queue.size(), "Importing metafields");
  // Two lines may write the same metafield: those go one after the other, in file order.
  std::vector<bool> applied(queue.size());
  // sendEachItem gets the pacer, the count, an upsert step, a completion step and a key function.
  // Items with the same key go one after another, as the comment above states.
  Status sent = sendEachItem(
      *client.pacer, queue.size(),
      [&](size_t i) -> Status {
        if (auto st = api::UpsertMetafield(client, ctx.cancel, queue[i]->metafield()); !st)
          return fail(errorf("line %d: %w", queue[i]->N, st.error()));
        return {};
      },
      [&](size_t i) -> Status {
        applied[i] = true;
        progress.step();
        return {};
      },
      [&](size_t i) {
        const MetafieldLine& m = *queue[i];
        // Joins resource type, resource id and definition id with NUL separators, so, for example,
        // "a"+"bc" and "ab"+"c" cannot yield the same key.
        return std::string(m.ResourceType) + '\0' + std::string(m.ResourceID) + '\0' + std::string(m.DefinitionID);
      });
  progress.end();
  // On failure, stopped reports which listed lines were applied, using the flags set in the
  // completion step.
  if (!sent) return listing.stopped(ctx, asJSON, [&](size_t k) { return applied[k]; }, sent.error());
  // The record is updated only once every queued line succeeded.
  if (auto st = updateRecord(); !st) return st;
  json::Value doc = json::Value::object();
  doc.set("changes", std::move(changes));
  doc.set("dry_run", false);
  addHeld(doc, threeWay, "line");
  return emit(*ctx.out, asJSON, listing.text() + held + sprintf("\nApplied %d metafield(s).\n", queue.size()), doc);
}

}  // namespace

std::unique_ptr<cli::Command> newMetafieldsImportCmd(Context& ctx) {
  auto imp = std::make_unique<cli::Command>("import <file>", "Apply a metafield JSONL back to the store");
  imp->longHelp =
      "Sends only the fields whose VALUE differs, compared as canonical JSON so a reformatted file is not mistaken "
      "for an edit.\n\nA line naming no definition is refused rather than guessed at: the definition is what "
      "decides the value's type, and writing one without it would store a shape the storefront cannot read.\n\n" +
      std::string(kImportRecordHelp);
  imp->args = cli::ExactArgs(1);
  imp->flags().addBool("dry-run", 0, false, "report what would change and send nothing");
  imp->flags().addBool("force", 0, false, kForceHelp);
  imp->run = [&ctx](cli::Command& self, const cli::Args& args) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    auto store = recordStore(self, ctx);
    if (!store) return fail(store.error());
    return runMetafieldsImport(ctx, *client, args[0], *store, self.getBool("dry-run"), self.getBool("force"),
                               jsonFlag(self));
  };
  return imp;
}

}  // namespace tb
