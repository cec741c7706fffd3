#include "cmd/target.hpp"

#include <set>

#include "base/format.hpp"
#include "config/defaults.hpp"
#include "platform/keychain.hpp"

namespace tb {
namespace {

constexpr const char* StoreVariable = "TAMBOREL_STORE";
constexpr const char* TokenVariable = "TAMBOREL_TOKEN";

// A flag's value when it was given on the command line, else the empty text.
std::string flagValue(const cli::Command& cmd, std::string_view name) {
  return cmd.changed(name) ? cmd.getString(name) : std::string();
}

}  // namespace

std::string profileList(const config::Config& project, const config::Config& global) {
  std::set<std::string> names;
  for (const auto& [name, p] : project.Profiles) names.insert(name);
  for (const auto& [name, p] : global.Profiles) names.insert(name);
  if (names.empty()) return "none yet, add one with `tamborel config --profile <name> --set store=...`";
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

Result<config::Config> resolveTarget(const cli::Command& cmd, const Context& ctx) {
  config::Config flags;
  flags.Store = flagValue(cmd, "store");
  flags.APIBase = flagValue(cmd, "api");

  auto project = config::LoadFile(config::ProjectFile, ctx.cwd);
  if (!project) return fail(project.error());

  config::Config global;
  if (ctx.userConfigDir) {
    config::GlobalFile g = config::LoadGlobal(ctx.userConfigDir);
    if (g.status) global = std::move(g.config);
  }

  config::Config profile;
  if (std::string name = cmd.getString("profile"); !name.empty()) {
    auto found = project->Profile(name);
    if (!found) found = global.Profile(name);
    if (!found) {
      return fail(errorf("no profile called %q; defined: %s: %w", name, profileList(*project, global), ErrUsage));
    }
    profile = std::move(*found);
  }

  config::Config env = config::FromEnv([&ctx](std::string_view n) -> std::optional<std::string> {
    return ctx.getenv ? ctx.getenv(n) : std::nullopt;
  });

  config::Config target = config::Explain(flags, env, profile, *project, global).merged;
  if (target.Store.empty()) {
    return fail(errorf("no store set; pass --store, set %s, or put one in %s: %w", StoreVariable,
                       config::ProjectFile, ErrUsage));
  }
  if (target.APIBase.empty()) target.APIBase = DefaultAPIBase;
  return target;
}

Result<api::Client> clientFor(const cli::Command& cmd, const Context& ctx) {
  auto target = resolveTarget(cmd, ctx);
  if (!target) return fail(target.error());
  const std::string& store = target->Store;

  std::string key = ctx.env(TokenVariable);  // used as it stands, not trimmed
  if (key.empty()) {
    auto stored = ctx.keychain ? ctx.keychain().Get(store) : Result<std::string>(fail("no keychain"));
    if (!stored) {
      if (stored.error().is(ErrNoCredential)) {
        return fail(errorf("no api key stored for %s; run `tamborel login --store %s`, or set %s: %w", store, store,
                           TokenVariable, ErrUnauthorized));
      }
      return fail(sprintf("could not read the stored key for %s", store));
    }
    key = std::move(*stored);
  }

  if (!ctx.http) return fail("this context has no HTTP transport");
  api::Client client(target->APIBase, std::move(key), ctx.http());
  if (ctx.random) client.random = ctx.random;
  return client;
}

}  // namespace tb
