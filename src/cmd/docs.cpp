// `docs`: takes the user to a page of the documentation, in the default browser or as a
// printed address; `docs search` finds pages in the index built into the tool.
#include <ostream>

#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmd/open.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/probe.hpp"
#include "docsindex/docsindex.hpp"

namespace tb {

// Appends the optional path to docsBase after dropping one leading slash, so "/cli/push" and
// "cli/push" both give base + "/cli/push". With no argument, the base itself is delivered.
Status runDocs(const Context& ctx, const cli::Command& cmd, const cli::Args& args, std::ostream& w, bool asJSON) {
  std::string url = docsBase(ctx);
  if (!args.empty()) {
    std::string_view path = args[0];
    if (path.starts_with('/')) path.remove_prefix(1);
    url += "/" + std::string(path);
  }
  // The url flag is passed through to deliver, which chooses between printing the address and
  // opening it.
  return deliver(ctx, w, asJSON, cmd.getBool("url"), url);
}

Status runDocsSearch(const Context& ctx, const std::string& query, std::ostream& w, bool asJSON) {
  // Any failure fetching the page list ends the command before anything is printed.
  auto pages = fetchDocsPages(docsBase(ctx));
  if (!pages) return fail(pages.error());
  const std::vector<docsPage> matches = searchDocs(*pages, query);
  std::string human;
  json::Value results = json::Value::array();
  for (const docsPage& p : matches) {
    // Each hit is its path padded to 44 columns and then its address, which goes through termSafe
    // first.
    human += tb::sprintf("  %-44s %s\n", p.Path, termSafe(p.URL));
    json::Value v = json::Value::object();
    v.set("title", p.Title);
    v.set("path", p.Path);
    v.set("url", p.URL);
    results.push(std::move(v));
  }
  // With no hits, the listing is replaced by the quoted query and the base address to browse. The
  // JSON keeps the query and an empty results list.
  if (matches.empty()) human = tb::sprintf("Nothing matched %q. Browse %s\n", query, termSafe(docsBase(ctx)));
  json::Value doc = json::Value::object();
  doc.set("query", query);
  doc.set("results", std::move(results));
  return emit(w, asJSON, human, doc);
}

std::unique_ptr<cli::Command> newDocsCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("docs [path]", "Open or search the documentation");
  // Accepts no path (the documentation's front page) or exactly one.
  cmd->args = cli::MaximumNArgs(1);
  cmd->flags().addBool("url", 0, false, "print the url instead of opening it");
  cmd->run = [&ctx](cli::Command& self, const cli::Args& args) -> Status {
    return runDocs(ctx, self, args, *ctx.out, jsonFlag(self));
  };
  auto search = std::make_unique<cli::Command>("search <query>", "Search the documentation from the terminal");
  search->args = cli::MinimumNArgs(1);
  search->run = [&ctx](cli::Command& self, const cli::Args& args) -> Status {
    std::string query;
    // The words are joined with single spaces, so `docs search push draft` searches for "push
    // draft".
    for (const auto& a : args) query += (query.empty() ? "" : " ") + a;
    return runDocsSearch(ctx, query, *ctx.out, jsonFlag(self));
  };
  cmd->add(std::move(search));
  return cmd;
}

}  // namespace tb
