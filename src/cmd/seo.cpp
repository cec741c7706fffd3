// `seo audit` and `seo list`: the meta overrides the store has set, checked for what a
// search result makes visible (a shared title, text too long or too short) or listed.
#include "cmd/seo.hpp"

#include <algorithm>
#include <map>
#include <ostream>

#include "base/format.hpp"
#include "base/unicode_text.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"

namespace tb {
namespace {

// Limits are in characters as runeCount counts them, not bytes: a 61-character title warns, a
// 60-character one does not.
constexpr size_t kTitleMax = 60;
// A description passes from 50 to 155 characters inclusive; outside that range it gets exactly one
// warning.
constexpr size_t kDescriptionMax = 155;
constexpr size_t kDescriptionMin = 50;

seoFinding finding(const api::SEORecord& r, std::string severity, std::string rule, std::string message) {
  return seoFinding{r.ResourceType, r.ResourceID, std::move(severity), std::move(rule), std::move(message)};
}

json::Value findingJSON(const seoFinding& f) {
  json::Value v = json::Value::object();
  v.set("resource_type", f.resource_type);
  v.set("resource_id", f.resource_id);
  v.set("severity", f.severity);
  v.set("rule", f.rule);
  v.set("message", f.message);
  return v;
}

// Fetches every override, audits them, sorts and prints the findings; the report is written in
// full before a duplicate title turns the run into a failure.
Status runSEOAudit(Context& ctx, const cli::Command& cmd) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  auto records = api::ListSEO(*client, ctx.cancel);
  if (!records) return fail(records.error());
  std::vector<seoFinding> findings = auditSEO(*records);
  const int64_t read = static_cast<int64_t>(records->size());
  const bool asJSON = jsonFlag(cmd);

  // With no findings the document has no errors key, only an empty findings list and the record
  // count.
  if (findings.empty()) {
    json::Value doc = json::Value::object();
    doc.set("findings", json::Value::array());
    doc.set("records", read);
    return emit(*ctx.out, asJSON, sprintf("Checked %d override(s). Nothing to report.\n", read), doc);
  }
  // Severity is compared as a string, and "error" sorts before "warning", so errors come first;
  // ties go by resource id, and the stable sort keeps audit order for two findings on one
  // resource.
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
    if (f.severity == "error") errors++;
  }
  human += sprintf("\n%d finding(s) across %d override(s).\n", static_cast<int64_t>(findings.size()), read);
  json::Value doc = json::Value::object();
  doc.set("errors", errors);
  doc.set("findings", std::move(list));
  doc.set("records", read);
  if (Status st = emit(*ctx.out, asJSON, human, doc); !st) return st;
  // ErrReported follows the output already written, so the non-zero exit comes with the findings
  // rather than instead of them.
  if (errors > 0) return fail(ErrReported);
  return {};
}

Status runSEOList(Context& ctx, const cli::Command& cmd) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  auto records = api::ListSEO(*client, ctx.cancel);
  if (!records) return fail(records.error());
  // Type, then id, so the listing is grouped by resource type; equal pairs keep the API's order.
  std::stable_sort(records->begin(), records->end(), [](const api::SEORecord& a, const api::SEORecord& b) {
    if (a.ResourceType != b.ResourceType) return a.ResourceType < b.ResourceType;
    return a.ResourceID < b.ResourceID;
  });
  // The empty notice is human only; JSON gets an empty records array.
  std::string human = records->empty() ? "No SEO overrides set.\n" : "";
  json::Value list = json::Value::array();
  for (const api::SEORecord& r : *records) {
    human += sprintf("  %-12s %-30s %s\n", termSafe(r.ResourceType), termSafe(r.ResourceID),
                     termSafe(truncate(deref(r.Title), 40)));
    list.push(api::toJSON(r));
  }
  json::Value doc = json::Value::object();
  doc.set("records", std::move(list));
  return emit(*ctx.out, jsonFlag(cmd), human, doc);
}

}  // namespace

// Works in two passes: length rules are checked per record in input order, then duplicate-title
// groups are reported once every record has been seen. Titles and descriptions are trimmed first,
// and an empty or absent one is skipped by every rule.
std::vector<seoFinding> auditSEO(const std::vector<api::SEORecord>& records) {
  std::vector<seoFinding> out;
  // Trimming comes before lower-casing, so "Shoes" and " shoes " land in one group.
  std::map<std::string, std::vector<const api::SEORecord*>> groups;  // by lower-cased title
  // Groups are reported in the order their titles first appear, not in the map's key order.
  std::vector<std::string> order;                                     // group keys as first seen
  for (const api::SEORecord& r : records) {
    const std::string title(trimUnicodeSpace(r.Title ? std::string_view(*r.Title) : std::string_view()));
    const std::string description(
        trimUnicodeSpace(r.Description ? std::string_view(*r.Description) : std::string_view()));
    if (!title.empty()) {
      const std::string key = toLowerUnicode(title);
      // operator[] creates an empty group on first sight, which is how a new key is recognised.
      auto& group = groups[key];
      if (group.empty()) order.push_back(key);
      // Pointers into `records`, which outlives both containers within this call.
      group.push_back(&r);
      const size_t n = runeCount(title);
      if (n > kTitleMax) {
        out.push_back(finding(r, "warning", "title-too-long",
                              sprintf("title is %d characters; search results truncate around %d", n, kTitleMax)));
      }
    }
    if (!description.empty()) {
      const size_t n = runeCount(description);
      // The else-if gives a description at most one warning: 160 characters is too long, 40 too
      // short, 100 neither.
      if (n > kDescriptionMax) {
        out.push_back(finding(r, "warning", "description-too-long",
                              sprintf("description is %d characters; search results truncate around %d", n,
                                      kDescriptionMax)));
      } else if (n < kDescriptionMin) {
        out.push_back(finding(r, "warning", "description-too-short",
                              sprintf("description is %d characters, which is too short to say anything useful", n)));
      }
    }
  }
  for (const std::string& key : order) {
    // A copy, so sorting it leaves the stored group untouched.
    std::vector<const api::SEORecord*> group = groups[key];
    if (group.size() < 2) continue;
    // Sorted by id so the member list does not depend on input order.
    std::stable_sort(group.begin(), group.end(),
                     [](const api::SEORecord* a, const api::SEORecord* b) { return a->ResourceID < b->ResourceID; });
    std::string others;
    // Starts at 1, so the lowest id is left out of the list: for ids a, b and c the list reads "b,
    // c" while the message says 3 resources.
    for (size_t i = 1; i < group.size(); i++) {
      if (i > 1) others += ", ";
      others += group[i]->ResourceID;
    }
    // The title shown is the lower-cased key, not any record's own spelling, cut to 34; the id
    // list is cut to 40.
    const std::string message = sprintf("title %q is used by %d resources (%s)", truncate(key, 34),
                                        static_cast<int64_t>(group.size()), truncate(others, 40));
    // Every member of the group, including the one left out of the list, gets an error finding
    // with the same message.
    for (const api::SEORecord* r : group) out.push_back(finding(*r, "error", "duplicate-title", message));
  }
  return out;
}

// Builds the group with both subcommands wired to the run functions above.
std::unique_ptr<cli::Command> newSEOCmd(Context& ctx) {
  auto seo = std::make_unique<cli::Command>("seo", "Inspect the store's meta overrides");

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

  auto list = std::make_unique<cli::Command>("list", "List every SEO override");
  list->args = cli::NoArgs();
  list->run = [&ctx](cli::Command& self, const cli::Args&) { return runSEOList(ctx, self); };

  seo->add(std::move(audit));
  seo->add(std::move(list));
  return seo;
}

}  // namespace tb
