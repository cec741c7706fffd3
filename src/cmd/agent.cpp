// agent setup: point Claude Code or Cursor at the platform's MCP server by adding one
// entry to their MCP configuration, in the project or the home directory.
#include <sys/stat.h>

#include <algorithm>
#include <ostream>

#include "agentconfig/agentconfig.hpp"
#include "base/files.hpp"
#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/output.hpp"
#include "config/defaults.hpp"

namespace tb {
namespace {

// Writes or reports one MCP server entry in the configuration files of the supported coding-agent
// clients. kClients gives each client a project path, a home path and a home marker whose
// existence counts as the client being detected. runAgentSetup chooses clients from --client or
// from detection, then either reports every client's state with --status or installs the entry
// through agentconfig, and emits human text or a JSON document. newAgentCmd reads the flags into
// AgentOptions and passes them on.
constexpr const char* ServerName = "tamborel";

struct agentClient {
  const char* name;
  const char* label;
  const char* local;    // relative to the working directory
  const char* global;   // relative to the home directory
  const char* marker;   // relative to the home directory
};

// --status reports clients in this array's order, while installs are sorted by name.
constexpr agentClient kClients[] = {
    {"claude-code", "Claude Code", ".mcp.json", ".mcp.json", ".claude"},
    {"cursor", "Cursor", ".cursor/mcp.json", ".cursor/mcp.json", ".cursor"},
};

std::string clientNames() {
  std::string out;
  for (const auto& c : kClients) out += (out.empty() ? "" : ", ") + std::string(c.name);
  return out;
}

std::string mcpEndpoint() { return std::string(MCPBase) + "/mcp"; }

// Only HOME from the context's environment is consulted, and an empty value counts as undefined.
Result<std::string> homeDir(const Context& ctx) {
  std::string home = ctx.env("HOME");
  if (home.empty()) return fail(errorf("no home directory on this system: %w", Error("$HOME is not defined")));
  return home;
}

Result<std::string> inHome(const Context& ctx, const char* rel) {
  auto home = homeDir(ctx);
  if (!home) return fail(home.error());
  return joinPath(*home, rel);
}

// A client counts as detected when its marker path exists, whatever kind of file it is. Without a
// home directory nothing is detected.
bool detected(const Context& ctx, const agentClient& c) {
  auto marker = inHome(ctx, c.marker);
  struct stat st {};
  return marker && ::stat(marker->c_str(), &st) == 0;
}

// The file of `c`: the global one with --global, else the project one (relative to
// the working directory).
Result<std::string> pathOf(const Context& ctx, const agentClient& c, bool global) {
  // Only the global path can fail, which happens when HOME is missing.
  if (global) return inHome(ctx, c.global);
  return std::string(c.local);
}

}  // namespace

struct AgentOptions {
  std::string client;
  bool global = false;
  bool status = false;
};

Status runAgentSetup(const Context& ctx, std::ostream& w, bool asJSON, const AgentOptions& o) {
  std::vector<const agentClient*> chosen;
  // --client must match a name exactly. Without it every detected client is chosen, and finding
  // none is a usage error.
  if (!o.client.empty()) {
    for (const auto& c : kClients)
      if (o.client == c.name) chosen.push_back(&c);
    if (chosen.empty())
      return fail(errorf("no client called %q; available: %s: %w", o.client, clientNames(), ErrUsage));
  } else {
    for (const auto& c : kClients)
      if (detected(ctx, c)) chosen.push_back(&c);
    if (chosen.empty())
      return fail(errorf("no supported agent detected; pass --client with one of %s: %w", clientNames(), ErrUsage));
  }
  // Sorting by name fixes the order of installs and of their output lines, whatever order the
  // clients were chosen in.
  std::sort(chosen.begin(), chosen.end(),
            [](const agentClient* a, const agentClient* b) { return std::string_view(a->name) < b->name; });

  json::Value doc = json::Value::object();
  std::string human;
  // --status writes nothing and covers every known client, detected or not, leaving out any whose
  // path cannot be resolved. Because selection runs first, it still fails when --client is not
  // given and no client is detected.
  if (o.status) {
    json::Value list = json::Value::array();
    for (const auto& c : kClients) {
      auto path = pathOf(ctx, c, o.global);
      if (!path) continue;
      const bool configured = agentconfig::Installed(*path, ServerName, ctx.cwd);
      human += tb::sprintf("  %-13s %-15s %s\n", c.name, configured ? "configured" : "not configured", termSafe(*path));
      json::Value item = json::Value::object();
      item.set("client", c.name);
      item.set("configured", configured);
      item.set("detected", detected(ctx, c));
      item.set("path", *path);
      list.push(std::move(item));
    }
    doc.set("clients", std::move(list));
    doc.set("endpoint", mcpEndpoint());
    return emit(w, asJSON, human, doc);
  }

  json::Value installed = json::Value::array();
  for (const agentClient* c : chosen) {
    auto path = pathOf(ctx, *c, o.global);
    if (!path) return fail(path.error());
    // The install result is true when the file was changed and false when the entry was already
    // present, which selects the wording below.
    auto changed = agentconfig::Install(*path, ServerName, mcpEndpoint(), ctx.cwd);
    if (!changed) {
      // What earlier clients got stays; say so before the error.
      if (!asJSON && !human.empty()) *ctx.out << human;
      return fail(changed.error());
    }
    human += tb::sprintf("  %-13s %-18s %s\n", c->label, *changed ? "configured" : "already configured",
                     termSafe(*path));
    json::Value item = json::Value::object();
    item.set("changed", *changed);
    item.set("client", c->name);
    item.set("path", *path);
    installed.push(std::move(item));
  }
  // This closing advice appears only in the human text, not in the JSON document.
  human += "\nRestart your agent, then approve the store and scopes in the browser it opens.\n";
  doc.set("endpoint", mcpEndpoint());
  doc.set("installed", std::move(installed));
  return emit(w, asJSON, human, doc);
}

// The run callback captures ctx by reference, so the Context must outlive the command.
std::unique_ptr<cli::Command> newAgentCmd(Context& ctx) {
  auto group = std::make_unique<cli::Command>("agent", "Connect AI coding agents to your store");
  auto setup = std::make_unique<cli::Command>("setup", "Add the Tamborel MCP server to your coding agent");
  setup->longHelp =
      "Points Claude Code or Cursor at Tamborel's MCP server, so an agent can read your catalogue and edit your "
      "storefront.\n\nNO CREDENTIAL IS WRITTEN. The endpoint advertises its authorization server, so your agent "
      "opens a consent screen where you choose the store and the scopes. That is why the file this writes is "
      "safe to commit.\n\nExisting servers in your configuration are preserved.";
  // Positional arguments are refused, so clients are chosen only through --client.
  setup->args = cli::NoArgs();
  setup->flags().addString("client", 0, "",
                           "only this client (" + clientNames() + "); default is every one detected");
  setup->flags().addBool("global", 0, false, "write to your home directory instead of this project");
  setup->flags().addBool("status", 0, false, "report what is configured and change nothing");
  setup->run = [&ctx](cli::Command& self, const cli::Args&) -> Status {
    AgentOptions o{self.getString("client"), self.getBool("global"), self.getBool("status")};
    return runAgentSetup(ctx, *ctx.out, jsonFlag(self), o);
  };
  group->add(std::move(setup));
  return group;
}

}  // namespace tb
