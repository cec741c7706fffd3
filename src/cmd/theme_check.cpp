// `theme check` lints every template of a local theme for bindings that are legal
// markup but render the wrong thing, and exits non-zero on an error so that it can
// gate a commit or a build. It checks paths against the store's published binding
// contract when it can fetch it; when it cannot, or is told not to, it runs only the
// rules that need no contract and says so at the end of the report.
#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "api/schema.hpp"
#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmd/output.hpp"
#include "cmd/target.hpp"
#include "themefile/themefile.hpp"
#include "themelint/schema.hpp"
#include "themelint/themelint.hpp"

namespace tb {
namespace {

using themelint::Finding;
using themelint::Resolver;
using themelint::Severity;

// The whole contract fetch, retries included, ends within this time.
constexpr auto kContractTimeout = std::chrono::seconds(20);

constexpr std::string_view kOfflineReason = "checking paths against the published contract is disabled";

// The contract for this command's store, or the reason there is none.
struct LoadedSchema {
  std::unique_ptr<Resolver> resolver;  // null without a contract
  std::string reason;                  // why there is none
};

// Never fails for want of a contract: no store, no key, a rejected key or an
// unreachable API only turn the contract rules off. An interrupt during the fetch,
// though, ends the command rather than going on without the contract.
Result<LoadedSchema> loadSchemaFor(const cli::Command& cmd, Context& ctx) {
  auto client = clientFor(cmd, ctx);
  if (!client) return LoadedSchema{nullptr, "no store or key configured"};
  auto schema = api::GetBindingSchema(*client, ctx.cancel.withTimeout(kContractTimeout));
  if (!schema) {
    if (ctx.cancel.done()) return fail(schema.error());
    return LoadedSchema{nullptr, sprintf("could not fetch the contract: %v", schema.error().message())};
  }
  return LoadedSchema{std::make_unique<themelint::schemaAdapter>(std::move(*schema)), {}};
}

// Writes the person's report in pieces of about 64 KB, so that a theme with many
// findings is never held twice as one large text.
Status writeHumanReport(std::ostream& out, const std::vector<Finding>& findings, size_t templates, size_t errors,
                        size_t warnings, bool pathsChecked, std::string_view reason) {
  constexpr size_t kPiece = 64 * 1024;
  std::string text;
  text.reserve(kPiece + 4096);
  if (findings.empty()) text = sprintf("Checked %d template(s). Nothing to report.\n", templates);
  for (const Finding& f : findings) {
    // "  %-8s %s:%d  %s\n", then under a fix "  %-8s %s\n" with "" and the arrow.
    const std::string_view severity = themelint::severityText(f.Severity);
    text.append("  ").append(severity).append(severity.size() < 8 ? 8 - severity.size() : 0, ' ');
    text.append(" ").append(f.Template).append(":").append(std::to_string(f.Line));
    text.append("  ").append(f.Message).append("\n");
    if (!f.Fix.empty()) text.append(11, ' ').append("→ ").append(f.Fix).append("\n");
    if (text.size() >= kPiece) {
      if (Status st = emit(out, false, text, json::Value()); !st) return st;
      text.clear();
    }
  }
  if (!findings.empty()) text += sprintf("\n%d error(s), %d warning(s) across %d template(s).\n", errors, warnings, templates);
  if (!pathsChecked) text += sprintf("\nPaths were NOT checked: %s.\n", reason);
  return emit(out, false, text, json::Value());
}

json::Value jsonReport(const std::vector<Finding>& findings, size_t templates, size_t errors, size_t warnings,
                       bool pathsChecked) {
  json::Value list = json::Value::array();
  for (const Finding& f : findings) list.push(themelint::toJSON(f));
  json::Value doc = json::Value::object();
  if (!findings.empty()) doc.set("errors", errors);
  doc.set("findings", std::move(list));
  doc.set("paths_checked", pathsChecked);
  doc.set("templates", templates);
  if (!findings.empty()) doc.set("warnings", warnings);
  return doc;
}

// Lints the theme in `dir` (against `resolver` when there is one, else with the
// amount-name heuristic in place of the contract's money rule), prints the report to
// `out`, and returns ErrReported when an error, or under `strict` a warning, was found.
// A directory that cannot be read fails before any output.
Status runThemeCheckWith(Context& ctx, const std::string& dir, bool strict, const Resolver* resolver,
                         std::string_view reason, std::ostream& out, bool asJSON) {
  auto local = themefile::Read(dir, ctx.cwd);
  if (!local) return fail(local.error());
  const std::vector<api::Template>& templates = local->templates;

  std::vector<Finding> findings;
  auto append = [&findings](std::vector<Finding>&& more) {
    findings.insert(findings.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  };
  const auto byLine = [](const Finding& a, const Finding& b) { return a.Line < b.Line; };
  for (const api::Template& t : templates) {
    if (resolver) {
      const auto first = static_cast<std::ptrdiff_t>(findings.size());
      append(themelint::CheckSyntaxOnly(t.Name, t.DraftMarkup));
      const auto middle = static_cast<std::ptrdiff_t>(findings.size());
      append(themelint::CheckPaths(t.Name, t.Name, t.DraftMarkup, resolver));
      // Both lists come sorted by line: a stable merge puts the text rules' findings
      // before the contract rules' on the same line.
      std::inplace_merge(findings.begin() + first, findings.begin() + middle, findings.end(), byLine);
    } else {
      append(themelint::Check(t.Name, t.DraftMarkup));
    }
  }
  // By template, then line; stable, so one line keeps the linter's order. The theme's
  // templates come in name order already, so this is usually a check and nothing more.
  const auto byTemplateThenLine = [](const Finding& a, const Finding& b) {
    if (a.Template != b.Template) return a.Template < b.Template;
    return a.Line < b.Line;
  };
  if (!std::is_sorted(findings.begin(), findings.end(), byTemplateThenLine)) {
    std::stable_sort(findings.begin(), findings.end(), byTemplateThenLine);
  }

  const size_t errors = static_cast<size_t>(
      std::count_if(findings.begin(), findings.end(), [](const Finding& f) { return f.Severity == Severity::Error; }));
  const size_t warnings = findings.size() - errors;
  const bool pathsChecked = resolver != nullptr;

  Status written =
      asJSON ? emit(out, true, "", jsonReport(findings, templates.size(), errors, warnings, pathsChecked))
             : writeHumanReport(out, findings, templates.size(), errors, warnings, pathsChecked, reason);
  if (!written) return written;
  if (errors > 0 || (strict && warnings > 0)) return fail(ErrReported);
  return {};
}

Status runThemeCheck(Context& ctx, const cli::Command& cmd) {
  const std::string dir = cmd.getString("dir");
  const bool strict = cmd.getBool("strict");
  const bool asJSON = jsonFlag(cmd);
  if (cmd.getBool("offline")) return runThemeCheckWith(ctx, dir, strict, nullptr, kOfflineReason, *ctx.out, asJSON);
  auto loaded = loadSchemaFor(cmd, ctx);
  if (!loaded) return fail(loaded.error());
  return runThemeCheckWith(ctx, dir, strict, loaded->resolver.get(), loaded->reason, *ctx.out, asJSON);
}

}  // namespace

std::unique_ptr<cli::Command> newThemeCheckCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("check", "Find bindings that are legal but silently wrong");
  cmd->longHelp =
      "Lints the local templates for the mistakes the server cannot catch.\n\n"
      "The API already refuses markup that is invalid, so this covers the other kind: a binding that is "
      "perfectly legal and renders the wrong thing, with no error anywhere. A price without the money filter "
      "shows 1999 instead of 19.99, and a boolean bound to hidden makes the false case behave exactly like the "
      "true one.\n\n"
      "EXITS NON-ZERO ON AN ERROR, so it works as a pre-commit or CI gate. Warnings do not fail the run unless "
      "you pass --strict.";
  cmd->args = cli::NoArgs();
  cmd->flags().addString("dir", 0, ".", "theme directory");
  cmd->flags().addBool("strict", 0, false, "fail on warnings too");
  cmd->flags().addBool("offline", 0, false, "skip the contract fetch and run only the rules that need no schema");
  cmd->run = [&ctx](cli::Command& self, const cli::Args&) { return runThemeCheck(ctx, self); };
  return cmd;
}

}  // namespace tb
