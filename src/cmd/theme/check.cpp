// `theme check` lints every template of a local theme for bindings that are legal
// markup but render the wrong thing, and exits non-zero on an error so that it can
// gate a commit or a build. It checks paths against the store's published binding
// contract when it can fetch it; when it cannot, or is told not to, it runs only the
// rules that need no contract and says so at the end of the report.
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "api/schema.hpp"
#include "base/format.hpp"
#include "cmd/theme/theme.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"
#include "themefile/themefile.hpp"
#include "themelint/schema.hpp"
#include "themelint/template_check.hpp"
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
  if (!client) {
    // A key refused for its destination says why; otherwise the store or key is missing.
    if (client.error().is(ErrKeyNotSent)) return LoadedSchema{nullptr, client.error().message()};
    return LoadedSchema{nullptr, "no store or key configured"};
  }
  auto schema = api::GetBindingSchema(*client, ctx.cancel.withTimeout(kContractTimeout));
  if (!schema) {
    if (ctx.cancel.done()) return fail(schema.error());
    return LoadedSchema{nullptr, sprintf("could not fetch the contract: %v", schema.error().message())};
  }
  return LoadedSchema{std::make_unique<themelint::schemaAdapter>(std::move(*schema)), {}};
}

// The report, built one template at a time so that no template's findings outlive
// it: the person's lines, or for --json the findings' objects, with the counts. The
// person's lines go out in pieces of about 64 KB as they fill; the JSON document,
// whose counts come first, is kept in such pieces until the end (never one large
// text that is copied as it grows).
class Report {
 public:
  Report(std::ostream& out, bool asJSON) : out_(out), asJSON_(asJSON) { piece_.reserve(kPiece + 4096); }

  void add(const Finding& f) {
    if (f.Severity == Severity::Error) {
      errors_++;
    } else {
      warnings_++;
    }
    if (asJSON_) {
      if (errors_ + warnings_ > 1) piece_ += ',';
      piece_ += json::write(themelint::toJSON(f));
    } else {
      // "  %-8s %s:%d  %s\n", then under a fix "  %-8s %s\n" with "" and the arrow.
      const std::string_view severity = themelint::severityText(f.Severity);
      piece_.append("  ").append(severity).append(severity.size() < 8 ? 8 - severity.size() : 0, ' ');
      piece_.append(" ");
      appendTermSafe(piece_, f.Template);
      piece_.append(":").append(std::to_string(f.Line));
      piece_.append("  ");
      appendTermSafe(piece_, f.Message);
      piece_.append("\n");
      if (!f.Fix.empty()) {
        piece_.append(11, ' ').append("→ ");
        appendTermSafe(piece_, f.Fix);
        piece_.append("\n");
      }
    }
    if (piece_.size() < kPiece) return;
    if (asJSON_) {
      pieces_.push_back(std::move(piece_));
      piece_ = std::string();
      piece_.reserve(kPiece + 4096);
    } else {
      if (written_) written_ = raw(out_, piece_);
      piece_.clear();
    }
  }

  size_t errors() const { return errors_; }
  size_t warnings() const { return warnings_; }

  // Writes the rest of the report: the findings not yet written, then the summary
  // and, without a contract, the note saying why paths were not checked.
  Status finish(size_t templates, bool pathsChecked, std::string_view reason) {
    if (!written_) return written_;
    const bool any = errors_ + warnings_ > 0;
    std::string head, tail;
    if (asJSON_) {
      // One compact document: the keys in order errors, findings, paths_checked,
      // templates, warnings, with the counts only when there are findings.
      head = any ? sprintf("{\"errors\":%d,\"findings\":[", errors_) : "{\"findings\":[";
      tail = sprintf("],\"paths_checked\":%t,\"templates\":%d", pathsChecked, templates);
      if (any) tail += sprintf(",\"warnings\":%d", warnings_);
      tail += "}\n";
    } else {
      if (!any) head = sprintf("Checked %d template(s). Nothing to report.\n", templates);
      if (any) tail = sprintf("\n%d error(s), %d warning(s) across %d template(s).\n", errors_, warnings_, templates);
      if (!pathsChecked) tail += sprintf("\nPaths were NOT checked: %s.\n", termSafe(reason));
    }
    if (Status st = raw(out_, head); !st) return st;
    for (const std::string& piece : pieces_)
      if (Status st = raw(out_, piece); !st) return st;
    if (Status st = raw(out_, piece_); !st) return st;
    return raw(out_, tail);
  }

 private:
  static constexpr size_t kPiece = 64 * 1024;

  static Status raw(std::ostream& out, std::string_view text) { return emit(out, false, text, json::Value()); }

  std::ostream& out_;
  bool asJSON_;
  Status written_;  // the first failure to write, which ends the writing
  std::vector<std::string> pieces_;
  std::string piece_;
  size_t errors_ = 0;
  size_t warnings_ = 0;
};

// Lints the theme in `dir` (against `resolver` when there is one, else with the
// amount-name heuristic in place of the contract's money rule), prints the report to
// `out`, and returns ErrReported when an error, or under `strict` a warning, was found.
// A directory that cannot be read fails before any output.
Status runThemeCheckWith(Context& ctx, const std::string& dir, bool strict, const Resolver* resolver,
                         std::string_view reason, std::ostream& out, bool asJSON) {
  // The report lists findings by template, then line, keeping the linter's order on one
  // line. Templates come one at a time in ascending name order, and each one's findings
  // come sorted by line, so adding them as they come is that order. Every template is
  // opened before the first is linted, so a theme that cannot be read fails before any
  // of the report is written.
  Report report(out, asJSON);
  auto lint = [&](std::string_view name, std::string_view markup) {
    for (const Finding& f : themelint::CheckTemplate(name, markup, resolver)) report.add(f);
  };
  // One template in memory at a time.
  auto templates = themefile::ForEachTemplate(dir, ctx.cwd, lint);
  if (!templates) return fail(templates.error());

  const bool pathsChecked = resolver != nullptr;
  if (Status st = report.finish(*templates, pathsChecked, reason); !st) return st;
  if (report.errors() > 0 || (strict && report.warnings() > 0)) return fail(ErrReported);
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
