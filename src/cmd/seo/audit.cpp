// `seo audit`: the store's meta overrides checked against the audit rules, the
// findings printed errors first; a duplicate title makes it fail.
#include <algorithm>
#include <string>
#include <vector>

#include "api/activity.hpp"
#include "base/format.hpp"
#include "cmd/seo/seo.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"
#include "seoaudit/seoaudit.hpp"

namespace tb {
namespace {

// One JSON object per finding, with a key for each of its five fields.
json::Value findingJSON(const seoFinding& f) {
  json::Value v = json::Value::object();
  v.set("resource_type", f.resource_type);
  v.set("resource_id", f.resource_id);
  v.set("severity", f.severity);
  v.set("rule", f.rule);
  v.set("message", f.message);
  return v;
}

// A failure to build the client or to list the overrides returns before anything is printed;
// otherwise the whole report is written before ErrReported is returned.
Status runSEOAudit(Context& ctx, const cli::Command& cmd) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  auto records = api::ListSEO(*client, ctx.cancel);
  if (!records) return fail(records.error());
  std::vector<seoFinding> findings = auditSEO(*records);
  const int64_t read = static_cast<int64_t>(records->size());
  const bool asJSON = jsonFlag(cmd);

  // Nothing to report: the document carries no errors key, only an empty findings array and the
  // record count.
  if (findings.empty()) {
    json::Value doc = json::Value::object();
    doc.set("findings", json::Value::array());
    doc.set("records", read);
    return emit(*ctx.out, asJSON, sprintf("Checked %d override(s). Nothing to report.\n", read), doc);
  }
  // "error" sorts before "warning" as a string, which is what puts errors first; ties on severity
  // go by resource id, and the stable sort keeps audit order for findings on one resource.
  std::stable_sort(findings.begin(), findings.end(), [](const seoFinding& a, const seoFinding& b) {
    if (a.severity != b.severity) return a.severity < b.severity;
    return a.resource_id < b.resource_id;
  });
  std::string human;
  json::Value list = json::Value::array();
  int64_t errors = 0;
  for (const seoFinding& f : findings) {
    // The id is cut to 26 so it fits its 28-wide column.
    human += sprintf("  %-8s %-12s %-28s %s\n", f.severity, termSafe(f.resource_type),
                     termSafe(truncate(f.resource_id, 26)), termSafe(f.message));
    list.push(findingJSON(f));
    // The count of error findings decides the exit status below and is reported as the errors
    // field.
    if (f.severity == "error") errors++;
  }
  human += sprintf("\n%d finding(s) across %d override(s).\n", static_cast<int64_t>(findings.size()), read);
  json::Value doc = json::Value::object();
  doc.set("errors", errors);
  doc.set("findings", std::move(list));
  doc.set("records", read);
  if (Status st = emit(*ctx.out, asJSON, human, doc); !st) return st;
  if (errors > 0) return fail(ErrReported);
  return {};
}

}  // namespace

// The lambda keeps a reference to ctx, which must outlive the returned command.
std::unique_ptr<cli::Command> newSEOAuditCmd(Context& ctx) {
  auto audit = std::make_unique<cli::Command>("audit", "Report meta titles and descriptions that will read badly");
  audit->longHelp =
      "Checks the overrides the store has set for the mistakes a search result makes visible: a duplicate title "
      "across two pages, a description too long to survive truncation, one too short to say anything.\n\n"
      "IT AUDITS WHAT IS SET, not what is missing. A resource with no override falls back to its own catalogue "
      "title, which is usually correct, and reporting every one of those would bury the findings that matter.\n\n"
      "Exits non-zero on a duplicate, which is the one finding here that is unambiguously wrong: two pages "
      "competing for the same query is a decision nobody made.";
  audit->args = cli::NoArgs();
  audit->run = [&ctx](cli::Command& self, const cli::Args&) { return runSEOAudit(ctx, self); };
  return audit;
}

}  // namespace tb
