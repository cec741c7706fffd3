// `theme info` shows, without a single request, which store and API base this
// directory and the environment point at and why, where a key would come from, and
// the state of the local theme. It never prints the key itself, so its output can be
// pasted into a bug report.
#include <filesystem>

#include "base/files.hpp"
#include "base/format.hpp"
#include "cmd/theme/theme.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/paths.hpp"
#include "config/config.hpp"
#include "config/defaults.hpp"
#include "platform/keychain.hpp"
#include "themefile/themefile.hpp"

namespace tb {
namespace {

// Where a key would come from; the key itself is dropped at once.
std::string keySource(const Context& ctx, const std::string& store) {
  if (!ctx.env("TAMBOREL_TOKEN").empty()) return "TAMBOREL_TOKEN";
  if (!store.empty() && ctx.keychain && ctx.keychain().Get(store)) return "keychain";
  return "none found";
}

struct LocalState {
  bool pulled = false;
  size_t templates = 0;
  bool versionRecord = false;
};

// What the theme directory holds. When it is not a readable theme, it still counts as
// pulled when its templates directory has entries.
LocalState localState(const Context& ctx, const std::string& dir) {
  if (auto local = themefile::Read(dir, ctx.cwd)) return {true, local->templates.size(), local->hasState};
  const std::string full = resolvePath(ctx, dir);
  std::error_code ec;
  LocalState s;
  for (std::filesystem::directory_iterator it(joinPath(full, themefile::kTemplatesDir), ec), end; !ec && it != end;
       it.increment(ec)) {
    s.templates++;
  }
  if (ec) s.templates = 0;
  s.pulled = s.templates > 0;
  return s;
}

Status runInfo(Context& ctx, const cli::Command& cmd) {
  auto project = config::LoadFile(config::ProjectFile, ctx.cwd);
  if (!project) return fail(project.error());
  const config::GlobalFile global = config::LoadGlobal(ctx.userConfigDir);  // an unreadable one counts as empty
  const config::Config env = config::FromEnv(ctx.getenv);
  config::Explained e = config::Explain(config::Config{}, env, config::Config{}, *project, global.config);
  if (e.merged.APIBase.empty()) {
    e.merged.APIBase = DefaultAPIBase;
    e.apiFrom = config::OriginDefault;
  }
  const std::string& store = e.merged.Store;
  const std::string keyFrom = keySource(ctx, store);
  const std::string dir = cmd.getString("path");
  const LocalState local = localState(ctx, dir);

  std::string human = sprintf("tamborel %s\n\n", Version);
  human += sprintf("  store    %s (%s)\n", store.empty() ? "(not set)" : termSafe(store), e.storeFrom);
  human += sprintf("  api      %s (%s)\n", termSafe(e.merged.APIBase), e.apiFrom);
  human += sprintf("  api key  %s\n", keyFrom);
  human += sprintf("\n  theme    %s\n", termSafe(dir));
  if (local.pulled) {
    human += sprintf("           %d templates\n", local.templates);
    if (!local.versionRecord) human += "           NO version record; push will refuse until you pull again\n";
  } else {
    human += "           not pulled yet; run `tamborel theme pull`\n";
  }
  human += sprintf("\n  config   %s, %s\n", std::string_view(config::ProjectFile), termSafe(global.path));

  json::Value files = json::Value::object();
  files.set("global", global.path);
  files.set("project", config::ProjectFile);
  json::Value theme = json::Value::object();
  theme.set("has_version_record", local.versionRecord);
  theme.set("path", dir);
  theme.set("pulled", local.pulled);
  theme.set("templates", local.templates);
  json::Value doc = json::Value::object();
  doc.set("api", e.merged.APIBase);
  doc.set("api_from", e.apiFrom);
  doc.set("api_key_source", keyFrom);
  doc.set("config_files", std::move(files));
  doc.set("store", store);
  doc.set("store_from", e.storeFrom);
  doc.set("theme", std::move(theme));
  doc.set("version", Version);
  return emit(*ctx.out, jsonFlag(cmd), human, doc);
}

}  // namespace

std::unique_ptr<cli::Command> newThemeInfoCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("info", "Show which store this directory points at, and why");
  cmd->longHelp =
      "Prints the resolved store, API base, where each came from, and the state of the local theme.\n\n"
      "It never prints the API key, only where the key was found, so the output is safe to paste into a bug "
      "report.";
  cmd->args = cli::NoArgs();
  addThemePathFlag(*cmd, "directory holding the theme");
  cmd->run = [&ctx](cli::Command& self, const cli::Args&) { return runInfo(ctx, self); };
  return cmd;
}

}  // namespace tb
