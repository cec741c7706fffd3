// `docs search`: finds pages in the documentation index built into the tool.
#include <ostream>

#include "base/format.hpp"
#include "cmd/docs/docs.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/probe.hpp"
#include "docsindex/docsindex.hpp"

namespace tb {
namespace {

// Loads the documentation pages from docsBase, filters them with searchDocs, and renders one line
// and one JSON object per match.
Status runDocsSearch(const Context& ctx, const std::string& query, std::ostream& w, bool asJSON) {
  auto pages = fetchDocsPages(docsBase(ctx));
  if (!pages) return fail(pages.error());
  const std::vector<docsPage> matches = searchDocs(*pages, query);
  std::string human;
  json::Value results = json::Value::array();
  for (const docsPage& p : matches) {
    human += tb::sprintf("  %-44s %s\n", p.Path, termSafe(p.URL));
    json::Value v = json::Value::object();
    v.set("title", p.Title);
    v.set("path", p.Path);
    v.set("url", p.URL);
    results.push(std::move(v));
  }
  // An empty result swaps the whole human text for a hint that repeats the query. The JSON output
  // still lists zero results.
  if (matches.empty()) human = tb::sprintf("Nothing matched %q. Browse %s\n", query, termSafe(docsBase(ctx)));
  json::Value doc = json::Value::object();
  doc.set("query", query);
  doc.set("results", std::move(results));
  return emit(w, asJSON, human, doc);
}

}  // namespace

std::unique_ptr<cli::Command> newDocsSearchCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("search <query>", "Search the documentation from the terminal");
  // At least one word is required; with none, the argument check refuses the command.
  cmd->args = cli::MinimumNArgs(1);
  cmd->run = [&ctx](cli::Command& self, const cli::Args& args) -> Status {
    std::string query;
    // Every argument joins the query with one space between words, so a multi-word query needs no
    // shell quoting.
    for (const auto& a : args) query += (query.empty() ? "" : " ") + a;
    return runDocsSearch(ctx, query, *ctx.out, jsonFlag(self));
  };
  return cmd;
}

}  // namespace tb
