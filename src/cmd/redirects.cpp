// `redirects export` writes the store's storefront redirects as CSV; `redirects import`
// adds the ones the store lacks and updates those whose target or status differs. It
// never deletes: a shorter file is far more often a partial export than an instruction.
#include <algorithm>
#include <map>
#include <unordered_map>

#include "api/products.hpp"
#include "base/csv.hpp"
#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/catalogue_io.hpp"
#include "catalogue/edit.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"

namespace tb {
namespace {

using api::Redirect;

// A planned change of one row.
struct action {
  // Exports the store's storefront redirects as a three-column CSV sorted by from_path, and
  // imports such a file as the `redirects` command. Import plans a create or an update for each
  // row that differs from the store. Every row is checked and the whole plan is built before the
  // first request, so an invalid or repeated row means nothing is sent. The list of action values
  // then drives the text listing and the JSON changes, and is sent in file order.
  int64_t Row = 0;
  std::string Verb;  // "create" or "update"
  Redirect R;        // as the file states it; for an update with the stored ID
  Redirect Was;      // for an update, the stored redirect
};

Status runRedirectsExport(Context& ctx, api::Client& client, const std::string& output, bool asJSON) {
  auto listed = api::ListRedirects(client, ctx.cancel);
  if (!listed) return fail(listed.error());
  std::vector<Redirect> redirects = std::move(*listed);
  // Equal from_path values keep the order they were listed in.
  std::stable_sort(redirects.begin(), redirects.end(),
                   [](const Redirect& a, const Redirect& b) { return a.FromPath < b.FromPath; });

  ExportOutput out;
  if (auto st = out.open(ctx, output); !st) return st;
  csv::Writer w([&out](std::string_view bytes) { return out.write(bytes); });
  if (auto st = w.write({"from_path", "to_path", "status_code"}); !st)
    return fail(errorf("could not write the header: %w", st.error()));
  for (const Redirect& r : redirects) {
    // A status of 0 is written as an empty cell, and import reads an empty cell back as 0.
    const std::string status = r.StatusCode == 0 ? std::string() : std::to_string(r.StatusCode);
    if (auto st = w.write({r.FromPath, r.ToPath, status}); !st)
      return fail(errorf("could not write a row: %w", st.error()));
  }
  if (auto st = w.flush(); !st) return fail(errorf("could not write the csv: %w", st.error()));
  if (!out.toFile()) return out.finish();
  if (auto st = out.finish(); !st) return fail(errorf("could not finish %s: %w", output, st.error()));
  json::Value doc = json::Value::object();
  doc.set("output", output);
  doc.set("rows", redirects.size());
  return emit(*ctx.out, asJSON, sprintf("Wrote %s (%d redirects)\n", termSafe(output), redirects.size()), doc);
}

Status runRedirectsImport(Context& ctx, api::Client& client, const std::string& path, bool dryRun, bool asJSON) {
  auto file = readCSV(ctx, path, {"from_path", "to_path"});
  if (!file) return fail(file.error());
  auto listed = api::ListRedirects(client, ctx.cancel);
  if (!listed) return fail(listed.error());
  // The keys and pointers refer into *listed, which lives until the function returns.
  std::unordered_map<std::string_view, const Redirect*> stored;
  for (const Redirect& r : *listed) stored[r.FromPath] = &r;  // the last one listed wins

  std::vector<action> plan;
  std::unordered_map<std::string, int64_t> seen;
  for (size_t i = 0; i < file->rows(); i++) {
    const csv::Record rec = file->row(i);
    // Row numbers count the header as row 1, so the first data row (i = 0) is row 2, as a
    // spreadsheet shows it.
    const int64_t row = static_cast<int64_t>(i) + 2;
    const std::string from(file->cell(rec, "from_path").value_or(""));
    const std::string to(file->cell(rec, "to_path").value_or(""));
    // status_code may be missing or blank. Either way status stays 0, which matches any stored
    // status when rows are compared.
    const std::string_view statusCell = file->cell(rec, "status_code").value_or("");
    if (from.empty() || to.empty()) return fail(errorf("row %d needs both from_path and to_path: %w", row, ErrUsage));
    int64_t status = 0;
    if (!statusCell.empty()) {
      // For example, 301 is accepted, while 200 or abc is refused with its row number.
      auto n = parseInt64(statusCell);
      if (!n || (*n != 301 && *n != 302 && *n != 307 && *n != 308))
        return fail(errorf("row %d: status_code %q is not a redirect status (301, 302, 307 or 308): %w", row,
                           statusCell, ErrUsage));
      status = *n;
    }
    // seen maps each from_path to the first row that names it, so a later row with the same path
    // fails and names both rows, such as row 7 repeating row 3.
    if (auto [it, fresh] = seen.emplace(from, row); !fresh)
      return fail(errorf("row %d redirects %s, which row %d already does: %w", row, termSafe(from), it->second, ErrUsage));
    Redirect r{"", from, to, status, ""};
    // A path the store has becomes an update carrying the stored ID, unless its target matches and
    // its status is blank or equal, in which case the row is skipped. A path the store lacks
    // becomes a create without an ID.
    if (auto s = stored.find(from); s != stored.end()) {
      const Redirect& was = *s->second;
      if (was.ToPath == to && (status == 0 || status == was.StatusCode)) continue;
      r.ID = was.ID;
      plan.push_back({row, "update", std::move(r), was});
    } else {
      plan.push_back({row, "create", std::move(r), {}});
    }
  }

  json::Value changes = json::Value::array();
  std::string listing;
  for (const action& a : plan) {
    json::Value c = json::Value::object();
    c.set("action", a.Verb);
    c.set("from_path", a.R.FromPath);
    c.set("row", a.Row);
    c.set("to_path", a.R.ToPath);
    changes.push(std::move(c));
    if (a.Verb == "update") {
      listing += sprintf("  row %-4d update  %-28s %s → %s\n", a.Row, termSafe(a.R.FromPath), termSafe(a.Was.ToPath),
                         termSafe(a.R.ToPath));
    } else {
      listing += sprintf("  row %-4d create  %-28s → %s\n", a.Row, termSafe(a.R.FromPath), termSafe(a.R.ToPath));
    }
  }
  // Both an empty plan and a dry run return here without any request. The empty-plan message wins
  // even with --dry-run, and dry_run in the document still reflects the flag.
  if (plan.empty() || dryRun) {
    json::Value doc = json::Value::object();
    doc.set("changes", std::move(changes));
    doc.set("dry_run", dryRun);
    if (plan.empty()) return emit(*ctx.out, asJSON, "Nothing differs from the store.\n", doc);
    return emit(*ctx.out, asJSON,
                listing + sprintf("\n%d redirect(s) would change. Nothing was sent.\n", plan.size()), doc);
  }
  int64_t created = 0, updated = 0;
  // Requests go one at a time in file order. A failure returns with its row number, and the rows
  // before it remain applied.
  for (const action& a : plan) {
    auto st = a.Verb == "create" ? api::CreateRedirect(client, ctx.cancel, a.R)
                                 : api::UpdateRedirect(client, ctx.cancel, a.R.ID, a.R);
    if (!st) return fail(errorf("row %d: %w", a.Row, st.error()));
    (a.Verb == "create" ? created : updated)++;
  }
  json::Value doc = json::Value::object();
  doc.set("changes", std::move(changes));
  doc.set("created", created);
  doc.set("updated", updated);
  return emit(*ctx.out, asJSON,
              listing + sprintf("\nCreated %d, updated %d. Nothing was deleted.\n", created, updated), doc);
}

}  // namespace

// The run lambdas capture ctx by reference, so the Context must outlive the returned command.
std::unique_ptr<cli::Command> newRedirectsCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("redirects", "Export and import storefront redirects as CSV");
  cmd->longHelp =
      "Redirects arrive by the hundred during a migration, which is a file operation rather than a form one.\n\n"
      "Import only ADDS and UPDATES. A redirect missing from the file is left alone, because a shorter file is far "
      "more often a partial export than an instruction to delete the rest, and deleting a live redirect breaks a "
      "URL somebody has indexed.";

  auto exp = std::make_unique<cli::Command>("export", "Write the store's redirects to CSV");
  exp->args = cli::NoArgs();
  exp->flags().addString("output", 'o', "", "file to write (default: stdout)");
  exp->run = [&ctx](cli::Command& self, const cli::Args&) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    return runRedirectsExport(ctx, *client, self.getString("output"), jsonFlag(self));
  };

  auto imp = std::make_unique<cli::Command>("import <file>", "Add or update redirects from a CSV");
  imp->args = cli::ExactArgs(1);
  imp->flags().addBool("dry-run", 0, false, "report what would change and send nothing");
  imp->run = [&ctx](cli::Command& self, const cli::Args& args) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    return runRedirectsImport(ctx, *client, args[0], self.getBool("dry-run"), jsonFlag(self));
  };

  cmd->add(std::move(exp));
  cmd->add(std::move(imp));
  return cmd;
}

}  // namespace tb
