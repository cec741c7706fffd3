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
  cmd->run = [&ctx](cli::Command& self, const cli::Args&) -> Status {
    json::Value doc = json::Value::object();
    doc.set("version", Version);
    return emit(*ctx.out, jsonFlag(self), sprintf("tamborel %s\n", Version), doc);
  };
  return cmd;
}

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
  // its constructor (declared in cmd/commands.hpp) lands.
  root->add(newVersionCmd(ctx));
  root->add(newLoginCmd(ctx));
  root->add(newLogoutCmd(ctx));
  root->add(newThemeCmd(ctx));
  // root->add(newWebhookCmd(ctx));
  // root->add(newAPICmd(ctx));
  // root->add(newMediaCmd(ctx));
  root->add(newAgentCmd(ctx));
  root->add(newConfigCmd(ctx));
  root->add(newOpenCmd(ctx));
  root->add(newDocsCmd(ctx));
  // root->add(newFixturesCmd(ctx));
  root->add(newSandboxCmd(ctx));
  // root->add(newLogsCmd(ctx));
  // root->add(newTypesCmd(ctx));
  root->add(newDoctorCmd(ctx));
  // root->add(newOrdersCmd(ctx));
  // root->add(newContentCmd(ctx));
  // root->add(newProductsCmd(ctx));
  root->add(newStatusCmd(ctx));
  root->add(newLanguageServerCmd(ctx));
  root->add(newLinkCmd(ctx));
  root->add(newEnvCmd(ctx));
  // root->add(newTranslationsCmd(ctx));
  // root->add(newRedirectsCmd(ctx));
  // root->add(newSEOCmd(ctx));
  // root->add(newMetafieldsCmd(ctx));
  return root;
}

Status Execute(Context& ctx, const cli::Args& argv) {
  auto root = NewRoot(ctx);
  return cli::execute(*root, argv, *ctx.out);
}

int finish(const Status& st, std::ostream& err) {
  if (!st && !st.error().is(ErrReported)) err << "tamborel: " << st.error().message() << '\n';
  return ExitCodeFor(st);
}

}  // namespace tb
