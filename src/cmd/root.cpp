#include "cmd/root.hpp"

#include <ostream>

#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmd/output.hpp"
#include "config/defaults.hpp"

namespace tb {

std::unique_ptr<cli::Command> newVersionCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("version", "Print the CLI version");
  cmd->args = cli::NoArgs();
  cmd->instant = true;
  cmd->run = [&ctx](cli::Command& self, const cli::Args&) -> Status {
    json::Value doc = json::Value::object();
    doc.set("version", Version);
    return emit(*ctx.out, jsonFlag(self), sprintf("tamborel %s\n", Version), doc);
  };
  return cmd;
}

namespace {

using Constructor = std::unique_ptr<cli::Command> (*)(Context&);

// What help and completion show of each top-level command before it is built: the
// same use line, aliases and short help as its constructor gives it (a unit test
// holds them together).
struct Family {
  const char* use;
  std::initializer_list<const char*> aliases;
  const char* shortHelp;
};

const Family kFamilies[] = {
    {"version", {}, "Print the CLI version"},
    {"login", {}, "Store an API key for a store"},
    {"logout", {}, "Remove the stored API key for a store"},
    {"theme", {"th"}, "Work with a store's storefront theme as files"},
    {"webhook", {"wh", "webhooks"}, "Inspect, test and replay webhook deliveries"},
    {"api [METHOD] <PATH>", {}, "Send an authenticated request to any API endpoint"},
    {"media", {"files"}, "Work with the store's media library"},
    {"agent", {}, "Connect AI coding agents to your store"},
    {"config", {}, "Read and write the CLI's stored settings"},
    {"open <shortcut>", {}, "Open a Tamborel page in your browser"},
    {"docs [path]", {}, "Open or search the documentation"},
    {"fixtures <file>", {}, "Run a series of API calls from a JSON file"},
    {"sandbox", {"store"}, "Create a store to build against"},
    {"logs", {}, "Read the store's audit log"},
    {"types", {}, "Generate typed API definitions from the OpenAPI spec"},
    {"doctor", {}, "Diagnose a broken setup"},
    {"orders", {}, "List and watch orders"},
    {"content", {}, "Edit pages and blog posts as local markdown files"},
    {"products", {}, "Export and import the catalogue as CSV"},
    {"status", {}, "Show the API's health and whether this CLI is current"},
    {"language-server", {}, "Serve template completion and diagnostics to an editor"},
    {"link", {}, "Point this directory at a store"},
    {"env", {}, "Write the environment a local storefront needs"},
    {"translations", {"i18n"}, "Export and import the translation overlay as CSV"},
    {"redirects", {}, "Export and import storefront redirects as CSV"},
    {"seo", {}, "Inspect the store's meta overrides"},
    {"metafields", {}, "Export and import metafields as JSONL"},
};

// Registers the family `name`, built by `make`; a name missing from kFamilies is built
// at once.
void addFamily(cli::Command& root, Context& ctx, std::string_view name, Constructor make) {
  for (const Family& f : kFamilies) {
    std::string_view use = f.use;
    if (use.substr(0, use.find(' ')) != name) continue;
    root.addLazy(f.use, std::vector<std::string>(f.aliases.begin(), f.aliases.end()), f.shortHelp,
                 [&ctx, make] { return make(ctx); });
    return;
  }
  root.add(make(ctx));
}

}  // namespace

std::unique_ptr<cli::Command> NewRoot(Context& ctx) {
  // The parser never prints errors or usage on an error: the entry reports the error.
  auto root = std::make_unique<cli::Command>("tamborel", "Work with your Tamborel store from the command line");
  root->version = Version;
  root->versionTemplate = "tamborel {{.Version}}\n";

  cli::FlagSet& global = root->persistentFlags();
  global.addString("store", 's', "", sprintf("store domain, for example %s", ExampleStore));
  global.addString("profile", 0, "", "named account from your config to act as");
  global.addBool("json", 'j', false, "emit machine-readable JSON");
  global.addString("api", 0, "", sprintf("API base URL (default %s)", DefaultAPIBase));

  // The top-level commands, in this order. Each family's owner enables its line when
  // its constructor (declared in cmd/commands.hpp) lands. A family is registered by
  // its name and summary (kFamilies) and built only when the command line reaches it.
  addFamily(*root, ctx, "version", newVersionCmd);
  addFamily(*root, ctx, "login", newLoginCmd);
  addFamily(*root, ctx, "logout", newLogoutCmd);
  addFamily(*root, ctx, "theme", newThemeCmd);
  addFamily(*root, ctx, "webhook", newWebhookCmd);
  addFamily(*root, ctx, "api", newAPICmd);
  addFamily(*root, ctx, "media", newMediaCmd);
  addFamily(*root, ctx, "agent", newAgentCmd);
  addFamily(*root, ctx, "config", newConfigCmd);
  addFamily(*root, ctx, "open", newOpenCmd);
  addFamily(*root, ctx, "docs", newDocsCmd);
  addFamily(*root, ctx, "fixtures", newFixturesCmd);
  addFamily(*root, ctx, "sandbox", newSandboxCmd);
  addFamily(*root, ctx, "logs", newLogsCmd);
  addFamily(*root, ctx, "types", newTypesCmd);
  addFamily(*root, ctx, "doctor", newDoctorCmd);
  addFamily(*root, ctx, "orders", newOrdersCmd);
  addFamily(*root, ctx, "content", newContentCmd);
  addFamily(*root, ctx, "products", newProductsCmd);
  addFamily(*root, ctx, "status", newStatusCmd);
  addFamily(*root, ctx, "language-server", newLanguageServerCmd);
  addFamily(*root, ctx, "link", newLinkCmd);
  addFamily(*root, ctx, "env", newEnvCmd);
  addFamily(*root, ctx, "translations", newTranslationsCmd);
  addFamily(*root, ctx, "redirects", newRedirectsCmd);
  addFamily(*root, ctx, "seo", newSEOCmd);
  addFamily(*root, ctx, "metafields", newMetafieldsCmd);
  return root;
}

Status Execute(Context& ctx, const cli::Args& argv) {
  auto root = NewRoot(ctx);
  root->beforeRun = [&ctx](cli::Command& cmd) {
    if (!cmd.instant && ctx.watchInterrupts) ctx.watchInterrupts();
  };
  return cli::execute(*root, argv, *ctx.out);
}

int finish(const Status& st, std::ostream& err) {
  if (!st && !st.error().is(ErrReported)) err << "tamborel: " << st.error().message() << '\n';
  return ExitCodeFor(st);
}

}  // namespace tb
