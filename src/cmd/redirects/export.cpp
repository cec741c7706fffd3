// `redirects export`: the store's redirects as CSV, sorted by from_path.
#include <algorithm>

#include "api/products.hpp"
#include "base/csv.hpp"
#include "base/format.hpp"
#include "catalogue/redirects.hpp"
#include "cmd/redirects/redirects.hpp"
#include "cmdutil/catalogue_io.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"
#include "cmdutil/progress.hpp"

namespace tb {
namespace {

using api::Redirect;

// Writes the store's redirects as a CSV of from_path, to_path and status_code, sorted by
// from_path, with a progress display while they are listed. When the output keeps a record, each
// row also goes into an export record with the same status text the CSV gets. The finished record
// is attached before out.end, which receives the writer and the summary. A failed row write
// returns before any record is attached.
Status runRedirectsExport(Context& ctx, api::Client& client, const std::string& output, const std::string& store,
                          bool asJSON) {
  Progress progress(ctx, asJSON, "Exporting redirects");
  progress.follow(client);
  progress.start();
  auto listed = api::ListRedirects(client, ctx.cancel);
  progress.end();
  if (!listed) return fail(listed.error());
  std::vector<Redirect> redirects = std::move(*listed);
  // Sorting by from_path gives the same row order whatever order the store lists redirects in.
  // Equal paths keep their listing order.
  std::stable_sort(redirects.begin(), redirects.end(),
                   [](const Redirect& a, const Redirect& b) { return a.FromPath < b.FromPath; });

  ExportOutput out;
  if (auto st = out.open(ctx, output); !st) return st;
  csv::Writer w([&out](std::string_view bytes) { return out.write(bytes); });
  if (auto st = w.write({"from_path", "to_path", "status_code"}); !st)
    return fail(errorf("could not write the header: %w", st.error()));
  std::optional<ExportRecordWriter> record;
  if (out.keepsRecord()) record.emplace(kRedirectsKind, store);
  for (const Redirect& r : redirects) {
    // 0 becomes an empty cell, and the same string goes into the record, so the record holds
    // exactly what the file does in that column.
    const std::string status = r.StatusCode == 0 ? std::string() : std::to_string(r.StatusCode);
    if (auto st = w.write({r.FromPath, r.ToPath, status}); !st)
      return fail(errorf("could not write a row: %w", st.error()));
    if (record) recordRedirect(*record, r.FromPath, r.ToPath, status);
  }
  if (record) out.setRecord(std::move(*record).finish());
  json::Value doc = json::Value::object();
  doc.set("output", output);
  doc.set("rows", redirects.size());
  return out.end(w, asJSON, "could not finish %s: %w",
                 sprintf("Wrote %s (%d redirects)\n", termSafe(output), redirects.size()), doc);
}

}  // namespace

std::unique_ptr<cli::Command> newRedirectsExportCmd(Context& ctx) {
  auto exp = std::make_unique<cli::Command>("export", "Write the store's redirects to CSV");
  exp->args = cli::NoArgs();
  exp->longHelp = exportRecordHelp("redirects.csv");
  exp->flags().addString("output", 'o', "", "file to write (default: stdout)");
  exp->run = [&ctx](cli::Command& self, const cli::Args&) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    auto store = recordStore(self, ctx);
    if (!store) return fail(store.error());
    return runRedirectsExport(ctx, *client, self.getString("output"), *store, jsonFlag(self));
  };
  return exp;
}

}  // namespace tb
