// `config` shows the resolved store and API base with the layer each came from, and
// edits the project file (.tamborel.json) or the global config: keys at the top level
// or in a named profile, or the whole file in the user's editor. It never stores a key.
#include <sys/stat.h>

#include <cerrno>
#include <ostream>

#include "base/files.hpp"
#include "base/format.hpp"
#include "base/path.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/output.hpp"
#include "config/config.hpp"
#include "config/defaults.hpp"

namespace tb {
namespace {

struct ConfigTarget {
  std::string path;  // as shown and as given to the editor
  std::string dir;   // what a relative path is taken against
};

Status editConfig(Context& ctx, const ConfigTarget& target) {
  std::string editor(trimASCIISpace(ctx.env("EDITOR")));
  if (editor.empty()) editor = std::string(trimASCIISpace(ctx.env("VISUAL")));
  if (editor.empty()) {
    return fail(errorf("no EDITOR or VISUAL set, so there is nothing to open %s with: %w", target.path, ErrUsage));
  }
  struct stat st{};
  const std::string full = pathUnder(target.dir, target.path);
  if (::stat(full.c_str(), &st) != 0 && errno == ENOENT) {
    if (Status saved = config::SaveFile(target.path, config::Config{}, target.dir); !saved) return saved;
  }
  ProgramRun run;
  run.program = editor;  // the whole value names the program; it is not split into words
  run.args = {target.path};
  run.inheritStdin = true;
  run.captureStdout = false;
  if (!ctx.runProgram) return fail(tb::sprintf("could not start %s", editor));
  ProgramResult done = ctx.runProgram(run);
  if (!done) return fail(done.error());
  return {};
}

Status listConfig(Context& ctx, const cli::Command& cmd) {
  Result<config::Config> project = config::LoadFile(config::ProjectFile, ctx.cwd);
  if (!project) return fail(project.error());
  config::GlobalFile global = config::LoadGlobal(ctx.userConfigDir);  // an unreadable one counts as empty

  config::Config profile;
  if (std::string name = cmd.getString("profile"); !name.empty()) {
    std::optional<config::Config> found = project->Profile(name);
    if (!found) found = global.config.Profile(name);
    if (!found) return fail(errorf("no profile called %q: %w", name, ErrUsage));
    profile = std::move(*found);
  }

  config::Config env = config::FromEnv(ctx.getenv);
  config::Explained e = config::Explain(config::Config{}, env, profile, *project, global.config);
  if (e.merged.APIBase.empty()) {
    e.merged.APIBase = DefaultAPIBase;
    e.apiFrom = config::OriginDefault;
  }
  std::vector<std::string> names = project->ProfileNames();
  if (names.empty()) names = global.config.ProfileNames();

  std::string human = tb::sprintf("  store  %-34s (%s)\n", e.merged.Store.empty() ? "(not set)" : termSafe(e.merged.Store), e.storeFrom);
  human += tb::sprintf("  api    %-34s (%s)\n", termSafe(e.merged.APIBase), e.apiFrom);
  human += tb::sprintf("\n  project  %s\n  global   %s\n", config::ProjectFile, termSafe(global.path));
  json::Value profiles = json::Value::array();
  std::string joined;
  for (const std::string& n : names) {
    profiles.push(n);
    joined += (joined.empty() ? "" : ", ") + termSafe(n);
  }
  if (!names.empty()) human += tb::sprintf("\n  profiles %s\n", joined);

  json::Value doc = json::Value::object();
  doc.set("api", e.merged.APIBase);
  doc.set("api_from", e.apiFrom);
  doc.set("global_path", global.path);
  doc.set("profiles", std::move(profiles));
  doc.set("project_path", config::ProjectFile);
  doc.set("store", e.merged.Store);
  doc.set("store_from", e.storeFrom);
  return emit(*ctx.out, jsonFlag(cmd), human, doc);
}

Status setConfig(Context& ctx, const cli::Command& cmd, const ConfigTarget& target) {
  Result<config::Config> loaded = config::LoadFile(target.path, target.dir);
  if (!loaded) return fail(loaded.error());
  config::Config c = std::move(*loaded);

  // A --profile given on the command line, even empty, asks for a profile: an empty
  // one is refused rather than quietly changing the top level.
  const bool inProfile = cmd.changed("profile");
  const std::string profile = cmd.getString("profile");
  auto apply = [&](std::string_view key, std::string_view value) -> Status {
    // A number of requests in flight that no command could use is refused before it is saved.
    if (key == "concurrency" && !value.empty()) {
      if (auto n = config::concurrencyOf(value, "--set"); !n) return fail(errorf("%w: %w", n.error(), ErrUsage));
    }
    Status st = inProfile ? c.SetProfile(profile, key, value) : c.Set(key, value);
    if (!st) return fail(errorf("%w: %w", st.error(), ErrUsage));
    return {};
  };
  for (const std::string& entry : cmd.getStrings("set")) {
    size_t eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) return fail(errorf("--set %q is not key=value: %w", entry, ErrUsage));
    if (Status st = apply(std::string_view(entry).substr(0, eq), std::string_view(entry).substr(eq + 1)); !st) {
      return st;
    }
  }
  for (const std::string& key : cmd.getStrings("unset")) {
    if (Status st = apply(key, ""); !st) return st;
  }
  if (Status st = config::SaveFile(target.path, c, target.dir); !st) return st;

  json::Value doc = json::Value::object();
  doc.set("api", c.APIBase);
  doc.set("path", target.path);
  doc.set("store", c.Store);
  return emit(*ctx.out, jsonFlag(cmd), tb::sprintf("Wrote %s\n", termSafe(target.path)), doc);
}

Status runConfig(Context& ctx, const cli::Command& cmd) {
  ConfigTarget target{config::ProjectFile, ctx.cwd};
  if (cmd.getBool("global")) {
    Result<std::string> path = config::GlobalPath(ctx.userConfigDir);
    if (!path) return fail(path.error());
    target = {*path, ""};
  }
  if (cmd.getBool("edit")) return editConfig(ctx, target);
  if (cmd.getStrings("set").empty() && cmd.getStrings("unset").empty()) return listConfig(ctx, cmd);
  return setConfig(ctx, cmd, target);
}

}  // namespace

std::unique_ptr<cli::Command> newConfigCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("config", "Read and write the CLI's stored settings");
  cmd->longHelp =
      "Manages the project file (.tamborel.json) and the global config.\n\n"
      "NO CREDENTIAL IS EVER STORED HERE. Keys live in the OS keychain, which is why this has no setting "
      "for one: a config file is a thing people commit.";
  cmd->args = cli::NoArgs();
  cli::FlagSet& f = cmd->flags();
  f.addBool("list", 0, false, "print the resolved settings and where each came from");
  f.addStringArray("set", 0, "key=value to store");
  f.addStringArray("unset", 0, "key to remove");
  f.addBool("edit", 'e', false, "open the config in $EDITOR");
  f.addBool("global", 0, false, "act on the global config instead of this project");
  cmd->run = [&ctx](cli::Command& self, const cli::Args&) { return runConfig(ctx, self); };
  return cmd;
}

}  // namespace tb
