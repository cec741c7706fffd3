#include "cmd/root.hpp"

#include <iterator>

#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/output.hpp"
#include "config/defaults.hpp"

namespace tb {

namespace {

using Constructor = std::unique_ptr<cli::Command> (*)(Context&);

// The top-level commands, in this order: what help and completion show of each before
// it is built, the same use line, aliases and short help as its constructor gives it
// (a unit test holds them together)...
const cli::Command::Registration kFamilies[] = {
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

// ...and its constructor (declared in cmd/commands.hpp), at the same index.
const Constructor kConstructors[] = {
    newVersionCmd,  newLoginCmd,    newLogoutCmd,  newThemeCmd,          newWebhookCmd,  newAPICmd,
    newMediaCmd,    newAgentCmd,    newConfigCmd,  newOpenCmd,           newDocsCmd,     newFixturesCmd,
    newSandboxCmd,  newLogsCmd,     newTypesCmd,   newDoctorCmd,         newOrdersCmd,   newContentCmd,
    newProductsCmd, newStatusCmd,   newLanguageServerCmd, newLinkCmd,   newEnvCmd,      newTranslationsCmd,
    newRedirectsCmd, newSEOCmd,     newMetafieldsCmd,
};
static_assert(std::size(kFamilies) == std::size(kConstructors));

}  // namespace

std::unique_ptr<cli::Command> NewRoot(Context& ctx) {
  // The parser never prints errors or usage on an error: the entry reports the error.
  auto root = std::make_unique<cli::Command>("tamborel", "Work with your Tamborel store from the command line");
  root->version = versionText();
  root->versionTemplate = "tamborel {{.Version}}\n";

  cli::FlagSet& global = root->persistentFlags();
  global.addString("store", 's', "", sprintf("store domain, for example %s", ExampleStore));
  global.addString("profile", 0, "", "named account from your config to act as");
  global.addBool("json", 'j', false, "emit machine-readable JSON");
  global.addString("api", 0, "", sprintf("API base URL (default %s)", DefaultAPIBase));

  // The families are built only when the command line reaches them.
  root->addRegistered(kFamilies, [&ctx](size_t i) { return kConstructors[i](ctx); });
  addManPagesCmd(*root);
  return root;
}

Status Execute(Context& ctx, const cli::Args& argv) {
  auto root = NewRoot(ctx);
  root->beforeRun = [&ctx](cli::Command& cmd) {
    if (!cmd.instant && ctx.watchInterrupts) ctx.watchInterrupts();
  };
  return cli::execute(*root, argv, ctx.out);
}

}  // namespace tb
