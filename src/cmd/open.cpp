// open and docs: take the user to a page of the platform, in the default browser or
// as a printed address; docs search finds pages in the index built into the tool.
#include <algorithm>
#include <ostream>

#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/probe.hpp"
#include "cmdutil/target.hpp"
#include "config/defaults.hpp"

namespace tb {
namespace {

enum class Site { Dashboard, Docs, Downloads, DefaultAPI, Storefront };

struct Shortcut {
  std::string_view name;
  Site site;
  std::string_view path;
};

// Sorted by name.
constexpr Shortcut kShortcuts[] = {
    {"api", Site::Docs, "/api-reference/introduction"},
    {"apikeys", Site::Dashboard, "/api-keys"},
    {"cli", Site::Docs, "/cli/overview"},
    {"dashboard", Site::Dashboard, ""},
    {"docs", Site::Docs, ""},
    {"downloads", Site::Downloads, ""},
    {"mcp", Site::Dashboard, "/mcp-connections"},
    {"mcp-docs", Site::Docs, "/mcp/overview"},
    {"notifications", Site::Dashboard, "/notifications"},
    {"orders", Site::Dashboard, "/orders"},
    {"products", Site::Dashboard, "/products"},
    {"settings", Site::Dashboard, "/settings"},
    {"status", Site::DefaultAPI, "/health"},
    {"storefront", Site::Storefront, ""},
    {"theme", Site::Dashboard, "/builder"},
    {"webhooks", Site::Dashboard, "/webhooks"},
};

// The documentation pages, as the docs site lists them.
constexpr std::string_view kDocsIndex = R"([
  "api-reference/introduction", "authentication/api-keys", "authentication/scopes", "cli/api", "cli/media",
  "cli/overview", "cli/theme", "cli/webhooks", "errors/codes", "errors/envelope", "errors/retries",
  "essentials/overview", "essentials/rate-limits", "essentials/versioning", "index", "mcp/assistants",
  "mcp/catalog", "mcp/content", "mcp/design", "mcp/media", "mcp/overview", "quickstart",
  "requests/idempotency", "requests/money", "requests/pagination", "requests/query-parameters"
])";

std::string addressOf(const Context& ctx, const Shortcut& s) {
  switch (s.site) {
    case Site::Dashboard: return std::string(DashboardBase) + std::string(s.path);
    case Site::Docs: return docsBase(ctx) + std::string(s.path);
    case Site::Downloads: return downloadsBase(ctx) + std::string(s.path);
    case Site::DefaultAPI: return std::string(DefaultAPIBase) + std::string(s.path);
    case Site::Storefront: return "";
  }
  return "";
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

}  // namespace

struct docsPage {
  std::string Title;
  std::string Path;
  std::string URL;
};

Result<std::vector<docsPage>> fetchDocsPages(const Context& ctx) {
  auto doc = json::parse(kDocsIndex);
  if (!doc || !doc->isArray()) return fail("the embedded docs index is unreadable");
  std::vector<docsPage> pages;
  const std::string base = docsBase(ctx);
  for (const json::Value& v : doc->items()) {
    if (!v.isString()) return fail("the embedded docs index is unreadable");
    const std::string& path = v.text();
    size_t slash = path.rfind('/');
    pages.push_back({slash == std::string::npos ? path : path.substr(slash + 1), path, base + "/" + path});
  }
  return pages;
}

// With --url, or when no browser starts: the address. Otherwise "Opened ...".
Status deliver(const Context& ctx, std::ostream& w, bool asJSON, bool urlOnly, const std::string& url) {
  json::Value doc = json::Value::object();
  if (!urlOnly && ctx.openBrowser && ctx.openBrowser(url)) {
    doc.set("opened", true);
    doc.set("url", url);
    return emit(w, asJSON, "Opened " + termSafe(url) + "\n", doc);
  }
  doc.set("url", url);
  return emit(w, asJSON, termSafe(url) + "\n", doc);
}

Status runOpen(const Context& ctx, const cli::Command& cmd, const cli::Args& args, std::ostream& w, bool asJSON) {
  const bool list = cmd.getBool("list");
  if (list || args.empty()) {
    std::string human;
    json::Value all = json::Value::object();
    for (const Shortcut& s : kShortcuts) {
      const std::string address = addressOf(ctx, s);
      human += tb::sprintf("  %-14s %s\n", s.name, s.site == Site::Storefront ? std::string("(your storefront)") : termSafe(address));
      all.set(std::string(s.name), address);
    }
    json::Value doc = json::Value::object();
    doc.set("shortcuts", std::move(all));
    if (auto st = emit(w, asJSON, human, doc); !st) return st;
    if (list) return {};
    return fail(errorf("name a shortcut: %w", ErrUsage));
  }
  const std::string& name = args[0];
  const Shortcut* found = nullptr;
  for (const Shortcut& s : kShortcuts)
    if (s.name == name) found = &s;
  if (found == nullptr) return fail(errorf("no shortcut called %q; run `tamborel open --list`: %w", name, ErrUsage));
  std::string url;
  if (found->site == Site::Storefront) {
    auto target = resolveTarget(cmd, ctx);
    if (!target) return fail(target.error());
    std::string store = target->Store;
    if (store.size() >= 8 && store.starts_with("https://")) store.erase(0, 8);
    url = "https://" + store;
  } else {
    url = addressOf(ctx, *found);
  }
  return deliver(ctx, w, asJSON, cmd.getBool("url"), url);
}

Status runDocs(const Context& ctx, const cli::Command& cmd, const cli::Args& args, std::ostream& w, bool asJSON) {
  std::string url = docsBase(ctx);
  if (!args.empty()) {
    std::string_view path = args[0];
    if (path.starts_with('/')) path.remove_prefix(1);
    url += "/" + std::string(path);
  }
  return deliver(ctx, w, asJSON, cmd.getBool("url"), url);
}

Status runDocsSearch(const Context& ctx, const std::string& query, std::ostream& w, bool asJSON) {
  auto pages = fetchDocsPages(ctx);
  if (!pages) return fail(pages.error());
  const std::string needle = lower(query);
  std::vector<docsPage> matches;
  for (const docsPage& p : *pages) {
    if (lower(p.Path).find(needle) != std::string::npos || lower(p.Title).find(needle) != std::string::npos)
      matches.push_back(p);
  }
  std::stable_sort(matches.begin(), matches.end(), [](const docsPage& a, const docsPage& b) { return a.Path < b.Path; });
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
  if (matches.empty()) human = tb::sprintf("Nothing matched %q. Browse %s\n", query, termSafe(docsBase(ctx)));
  json::Value doc = json::Value::object();
  doc.set("query", query);
  doc.set("results", std::move(results));
  return emit(w, asJSON, human, doc);
}

std::unique_ptr<cli::Command> newOpenCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("open <shortcut>", "Open a Tamborel page in your browser");
  cmd->args = cli::MaximumNArgs(1);
  cmd->flags().addBool("list", 0, false, "list every shortcut and exit");
  cmd->flags().addBool("url", 0, false, "print the url instead of opening it");
  cmd->run = [&ctx](cli::Command& self, const cli::Args& args) -> Status {
    return runOpen(ctx, self, args, *ctx.out, jsonFlag(self));
  };
  return cmd;
}

std::unique_ptr<cli::Command> newDocsCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("docs [path]", "Open or search the documentation");
  cmd->args = cli::MaximumNArgs(1);
  cmd->flags().addBool("url", 0, false, "print the url instead of opening it");
  cmd->run = [&ctx](cli::Command& self, const cli::Args& args) -> Status {
    return runDocs(ctx, self, args, *ctx.out, jsonFlag(self));
  };
  auto search = std::make_unique<cli::Command>("search <query>", "Search the documentation from the terminal");
  search->args = cli::MinimumNArgs(1);
  search->run = [&ctx](cli::Command& self, const cli::Args& args) -> Status {
    std::string query;
    for (const auto& a : args) query += (query.empty() ? "" : " ") + a;
    return runDocsSearch(ctx, query, *ctx.out, jsonFlag(self));
  };
  cmd->add(std::move(search));
  return cmd;
}

}  // namespace tb
