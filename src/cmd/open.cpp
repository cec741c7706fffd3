// `open`: takes the user to a page of the platform by its shortcut, in the default
// browser or as a printed address.
#include "cmd/open.hpp"

#include <ostream>

#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/probe.hpp"
#include "cmdutil/target.hpp"
#include "config/defaults.hpp"

namespace tb {
namespace {

// Chooses the base address that a shortcut's path is appended to. Storefront has no fixed base; it
// is built from the target store.
enum class Site { Dashboard, Docs, Downloads, DefaultAPI, Storefront };

struct Shortcut {
  std::string_view name;
  Site site;
  // Appended to the base as is; an empty path gives the base itself.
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

// Appends the path to the site's base. The Docs and Downloads bases come from ctx, while Dashboard
// and DefaultAPI use fixed constants. Storefront yields an empty string, because its address
// depends on the chosen store.
std::string addressOf(const Context& ctx, const Shortcut& s) {
  switch (s.site) {
    case Site::Dashboard: return std::string(DashboardBase) + std::string(s.path);
    case Site::Docs: return docsBase(ctx) + std::string(s.path);
    case Site::Downloads: return downloadsBase(ctx) + std::string(s.path);
    case Site::DefaultAPI: return std::string(DefaultAPIBase) + std::string(s.path);
    case Site::Storefront: return "";
  }
  // Reached only if site holds a value outside the listed enumerators.
  return "";
}

}  // namespace

// With --url, or when no browser starts: the address. Otherwise "Opened ...".
Status deliver(const Context& ctx, std::ostream& w, bool asJSON, bool urlOnly, const std::string& url) {
  json::Value doc = json::Value::object();
  // The browser is tried only without --url and only when ctx has an opener. If the opener returns
  // false, the address is printed instead and the JSON has no "opened" key.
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
  // With no shortcut named, the same table is printed and then a usage error is returned. --list
  // alone returns success after that output.
  if (list || args.empty()) {
    std::string human;
    json::Value all = json::Value::object();
    for (const Shortcut& s : kShortcuts) {
      const std::string address = addressOf(ctx, s);
      // In JSON the storefront entry is the empty string from addressOf, while the human table
      // shows a placeholder.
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
  // An exact, case-sensitive scan. The names in kShortcuts are distinct, so at most one entry
  // matches.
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
  // Both paths end here, so --url and the browser fallback apply to the storefront too.
  return deliver(ctx, w, asJSON, cmd.getBool("url"), url);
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

}  // namespace tb
