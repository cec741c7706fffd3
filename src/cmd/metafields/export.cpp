// `metafields export`: the store's metafields as JSON Lines, sorted by resource,
// namespace and key.
#include <algorithm>

#include "api/products.hpp"
#include "base/format.hpp"
#include "catalogue/metafield_line.hpp"
#include "cmd/metafields/metafields.hpp"
#include "cmdutil/catalogue_io.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"
#include "cmdutil/progress.hpp"

namespace tb {
namespace {

using api::Metafield;

// Lists the store's metafields, optionally only one resource type, and sorts them by their
// Identity string. It then writes one rendered line per metafield, and where the output keeps a
// record it also builds an export record for later imports.
Status runMetafieldsExport(Context& ctx, api::Client& client, const std::string& resourceType,
                           const std::string& output, const std::string& store, bool asJSON) {
  Progress progress(ctx, asJSON, "Exporting metafields");
  progress.follow(client);
  progress.start();
  // The empty last argument adds no further filter. Progress shows only while this list call runs.
  auto listed = api::ListMetafields(client, ctx.cancel, resourceType, "");
  progress.end();
  if (!listed) return fail(listed.error());
  // The pairs hold pointers into *listed, so the list must stay alive and unchanged until the
  // write loop ends.
  std::vector<std::pair<std::string, const Metafield*>> sorted;
  sorted.reserve(listed->size());
  for (const Metafield& m : *listed) sorted.emplace_back(Identity(m), &m);
  // Sorts on the identity string alone, so the order is that string's byte order; ties keep the
  // list order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  ExportOutput out;
  if (auto st = out.open(ctx, output); !st) return st;
  std::string buf;
  std::optional<ExportRecordWriter> record;
  if (out.keepsRecord()) record.emplace(kMetafieldsKind, store);
  for (const auto& [identity, m] : sorted) {
    // Records each identity with its value as it stands now, so a later import can tell whether
    // the store changed since this export.
    if (record) record->add(identity, {recordedValue(m->Value, true)});
    auto line = metafieldLine(*m);
    // A metafield that cannot be rendered stops the export, naming its identity in the message.
    if (!line) return fail(errorf("could not render %s: %w", termSafe(identity), line.error()));
    buf += *line;
    buf += '\n';
    // Lines gather in buf until it reaches 64 KiB (65536 bytes), then it is written and cleared,
    // so memory stays bounded for a large store. The last partial batch is written after the loop,
    // even when it is empty.
    if (buf.size() >= 64 * 1024) {
      if (auto st = out.write(buf); !st) return fail(errorf("could not write a line: %w", st.error()));
      buf.clear();
    }
  }
  if (auto st = out.write(buf); !st) return fail(errorf("could not write a line: %w", st.error()));
  // The record is handed over only after every line was written; out.end then closes the output
  // and reports the count.
  if (record) out.setRecord(std::move(*record).finish());
  json::Value doc = json::Value::object();
  doc.set("output", output);
  doc.set("rows", sorted.size());
  return out.end(asJSON, "could not finish %s: %w", sprintf("Wrote %s (%d metafields)\n", termSafe(output), sorted.size()),
                 doc);
}

}  // namespace

std::unique_ptr<cli::Command> newMetafieldsExportCmd(Context& ctx) {
  auto exp = std::make_unique<cli::Command>("export", "Write the store's metafields as JSONL");
  exp->args = cli::NoArgs();
  exp->longHelp = exportRecordHelp("metafields.jsonl");
  exp->flags().addString("output", 'o', "", "file to write (default: stdout)");
  exp->flags().addString("resource-type", 0, "", "only this resource type");
  exp->run = [&ctx](cli::Command& self, const cli::Args&) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    auto store = recordStore(self, ctx);
    if (!store) return fail(store.error());
    return runMetafieldsExport(ctx, *client, self.getString("resource-type"), self.getString("output"), *store,
                               jsonFlag(self));
  };
  return exp;
}

}  // namespace tb
