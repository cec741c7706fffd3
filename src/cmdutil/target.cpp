/*
 * Decides which store and API base a command talks to and builds its keyed client.
 * resolveTargetExplained gathers the flags, the project file, the global config, the chosen
 * profile and the environment, and merges them with config::Explain into a Target that records
 * where the store and API base came from, then adds the concurrency. keyedClient checks the
 * destination before asking for the key, and clientFor takes the key from TAMBOREL_TOKEN or else
 * the keychain. The recorded origins feed both the refusal messages and the rule that a stored key
 * only goes to an API base named outside the project's own settings.
 */
#include "cmdutil/target.hpp"

#include <set>
#include <vector>

#include "api/errors.hpp"
#include "base/format.hpp"
#include "base/url.hpp"
#include "config/defaults.hpp"
#include "platform/keychain.hpp"

namespace tb {
namespace {

constexpr const char* StoreVariable = "TAMBOREL_STORE";
constexpr const char* TokenVariable = "TAMBOREL_TOKEN";

// A flag's value when it was given on the command line, else the empty text.
std::string flagValue(const cli::Command& cmd, std::string_view name) {
  // A flag left at its default counts as not given, so only an explicit flag takes part at the
  // flag level.
  return cmd.changed(name) ? cmd.getString(name) : std::string();
}

constexpr const char* APIVariable = "TAMBOREL_API";

// Where the API base came from, in the words a user would look for.
std::string apiOriginText(const Target& t) {
  if (t.apiFrom == config::OriginFlag) return "--api";
  if (t.apiFrom == config::OriginEnvironment) return APIVariable;
  if (t.apiFrom == config::OriginProfile) {
    return sprintf("profile %q in %s", t.profile, t.profileInProject ? config::ProjectFile : "the global config");
  }
  if (t.apiFrom == config::OriginProjectFile) return config::ProjectFile;
  if (t.apiFrom == config::OriginGlobalConfig) return "the global config";
  return "the built-in default";
}

}  // namespace

const Error ErrKeyNotSent("the api key was not sent to this api base");

Target explainTarget(const config::Config& flag, const config::Config& env, const config::Config& profile,
                     std::string_view profileName, bool profileInProject, const config::Config& project,
                     const config::Config& global) {
  const config::Explained e = config::Explain(flag, env, profile, project, global);
  Target t;
  t.store = e.merged.Store;
  t.storeFrom = e.storeFrom;
  t.apiBase = e.merged.APIBase;
  t.apiFrom = e.apiFrom;
  // An empty merged base falls back to the built-in one and is recorded as coming from the
  // default.
  if (t.apiBase.empty()) {
    t.apiBase = DefaultAPIBase;
    t.apiFrom = config::OriginDefault;
  }
  if (t.apiFrom == config::OriginProfile) {
    t.profile = std::string(profileName);
    t.profileInProject = profileInProject;
  }
  // The resolved base counts as named by the user when it equals the default, the flag, the
  // environment, the global config, any global profile, or the chosen profile when that profile
  // lives in the global file; project-level values never count.
  std::vector<std::string_view> named = {DefaultAPIBase, flag.APIBase, env.APIBase, global.APIBase};
  if (!profileInProject) named.push_back(profile.APIBase);
  for (const auto& [name, p] : global.Profiles) named.push_back(p.APIBase);
  for (std::string_view base : named) {
    if (!base.empty() && base == t.apiBase) t.apiNamedByUser = true;
  }
  return t;
}

std::optional<KeyRefusal> keyDestinationRefusal(const Target& t, KeySource source) {
  const URLHost where = splitURLHost(t.apiBase);
  const bool loopback = where.plainAuthority && isLoopbackHost(where.host);
  if (where.scheme != "https" && !loopback) {
    return KeyRefusal{
        sprintf("not sending the api key for %s to %s (from %s): it is not an https:// address, so the key would "
                "cross the network in clear text",
                t.store, t.apiBase, apiOriginText(t)),
        "use the server's https:// address, or a loopback address (127.0.0.1, ::1, localhost) for a server on "
        "this machine"};
  }
  // A key from TAMBOREL_TOKEN skips this check; a stored key is refused when the base was not
  // named by the user and is not loopback.
  if (source == KeySource::Keychain && !t.apiNamedByUser && !loopback) {
    return KeyRefusal{sprintf("not sending the stored key for %s to %s: that api base comes only from %s, which "
                              "travels with this directory rather than with your own settings",
                              t.store, t.apiBase, apiOriginText(t)),
                      sprintf("if you trust it, run `tamborel config --global --set api=%s`, or set %s", t.apiBase,
                              APIVariable)};
  }
  return std::nullopt;
}

std::string profileList(const config::Config& project, const config::Config& global) {
  // A set sorts the names and merges a name defined in both files into one.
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

Result<Target> resolveTargetExplained(const cli::Command& cmd, const Context& ctx) {
  config::Config flags;
  flags.Store = flagValue(cmd, "store");
  flags.APIBase = flagValue(cmd, "api");

  auto project = config::LoadFile(config::ProjectFile, ctx.cwd);
  // A project file that fails to load stops the command, while the global config's failure below
  // leaves it empty.
  if (!project) return fail(project.error());

  config::Config global;
  if (ctx.userConfigDir) {
    config::GlobalFile g = config::LoadGlobal(ctx.userConfigDir);
    if (g.status) global = std::move(g.config);
  }

  config::Config profile;
  const std::string name = cmd.getString("profile");
  bool inProject = false;
  if (!name.empty()) {
    auto found = project->Profile(name);
    // A project profile shadows a global one of the same name.
    inProject = found.has_value();
    if (!found) found = global.Profile(name);
    if (!found) {
      return fail(errorf("no profile called %q; defined: %s: %w", name, profileList(*project, global), ErrUsage));
    }
    profile = std::move(*found);
  }

  // Read through ctx.getenv so that a test context can supply the variables.
  config::Config env = config::FromEnv([&ctx](std::string_view n) -> std::optional<std::string> {
    return ctx.getenv ? ctx.getenv(n) : std::nullopt;
  });

  Target target = explainTarget(flags, env, profile, name, inProject, *project, global);
  // explainTarget keeps only the store and API origins, so Explain runs again to get the
  // concurrency's origin.
  const config::Explained e = config::Explain(flags, env, profile, *project, global);
  if (e.concurrencyFrom != config::OriginUnset) {
    // Names the origin in the error text that concurrencyOf builds for an invalid value.
    std::string where = e.concurrencyFrom == config::OriginEnvironment ? config::ConcurrencyVariable
                        : e.concurrencyFrom == config::OriginProfile   ? sprintf("profile %q", name)
                        : e.concurrencyFrom == config::OriginProjectFile ? config::ProjectFile
                                                                         : "the global config";
    auto n = config::concurrencyOf(e.merged.Concurrency, where);
    if (!n) return fail(errorf("%w: %w", n.error(), ErrUsage));
    target.concurrency = *n;
  } else {
    target.concurrency = DefaultConcurrency;
  }
  // Checked after the concurrency, so an invalid concurrency is reported before a missing store.
  if (target.store.empty()) {
    return fail(errorf("no store set; pass --store, set %s, or put one in %s: %w", StoreVariable,
                       config::ProjectFile, ErrUsage));
  }
  return target;
}

Result<config::Config> resolveTarget(const cli::Command& cmd, const Context& ctx) {
  auto t = resolveTargetExplained(cmd, ctx);
  if (!t) return fail(t.error());
  config::Config target;
  // Only the store and API base are kept; the origins and the concurrency are dropped.
  target.Store = std::move(t->store);
  target.APIBase = std::move(t->apiBase);
  return target;
}

Result<api::Client> keyedClient(const Context& ctx, const Target& t, KeySource source,
                                const std::function<Result<std::string>()>& key) {
  // Before the keychain is read: a key never goes where its owner did not send it.
  if (auto refused = keyDestinationRefusal(t, source)) {
    // Carries ErrKeyNotSent as its cause, so callers can test for it with is().
    return fail(Error(refused->detail + "; " + refused->fix, {ErrKeyNotSent}));
  }
  auto k = key();
  if (!k) return fail(k.error());
  // Checked only after the key is read, so a context without a transport still reaches the
  // keychain.
  if (!ctx.http) return fail("this context has no HTTP transport");
  api::Client client(t.apiBase, std::move(*k), ctx.http());
  // The client keeps its own random source unless the context supplies one.
  if (ctx.random) client.random = ctx.random;
  // Each client gets its own pacer, sized by the resolved concurrency, which sendEach reads
  // through client.pacer.
  client.pacer = std::make_shared<api::Pacer>(static_cast<size_t>(t.concurrency));
  return client;
}

Result<api::Client> clientFor(const cli::Command& cmd, const Context& ctx) {
  auto target = resolveTargetExplained(cmd, ctx);
  if (!target) return fail(target.error());
  const std::string& store = target->store;
  std::string token = ctx.env(TokenVariable);  // used as it stands, not trimmed
  const KeySource source = token.empty() ? KeySource::Keychain : KeySource::Environment;
  return keyedClient(ctx, *target, source, [&]() -> Result<std::string> {
    // The token is moved out, which works because keyedClient calls key() once.
    if (!token.empty()) return std::move(token);
    auto stored = ctx.keychain ? ctx.keychain().Get(store) : Result<std::string>(fail("no keychain"));
    if (stored) return stored;
    // A missing credential becomes an unauthorized error with the login hint; any other keychain
    // failure gives a message without the underlying error.
    if (stored.error().is(ErrNoCredential)) {
      return fail(errorf("no api key stored for %s; run `tamborel login --store %s`, or set %s: %w", store, store,
                         TokenVariable, ErrUnauthorized));
    }
    return fail(sprintf("could not read the stored key for %s", store));
  });
}

}  // namespace tb
