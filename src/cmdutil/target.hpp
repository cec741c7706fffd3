// The store a command acts on, its API base and its key. The store and the API base
// are merged key by key from five layers, earlier winning: the --store/--api flags (when
// given on the command line), TAMBOREL_STORE/TAMBOREL_API, the profile named by
// --profile (project file first, then global config), the project file .tamborel.json
// in the working directory, and the global config. The key is TAMBOREL_TOKEN when it
// is set and not empty, else the keychain entry of the resolved store.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/client.hpp"
#include "base/error.hpp"
#include "cli/command.hpp"
#include "cmdutil/context.hpp"
#include "config/config.hpp"

namespace tb {

// The resolved store and API base with what decides whether a key may go there.
struct Target {
  std::string store;
  std::string apiBase;      // the built-in default when no layer names one
  config::Origin storeFrom;  // a layer's name, or "unset"
  config::Origin apiFrom;    // a layer's name, or "default"
  std::string profile;       // the --profile name, when the API base came from it
  bool profileInProject = false;  // that profile was found in the project file
  // The API base is the built-in default, or the very text that one of the user's own
  // layers names: --api, TAMBOREL_API, the global config (at the top level or in any
  // of its profiles). A base that only the project file (or a profile defined there)
  // names is not: that file travels with a repository.
  bool apiNamedByUser = false;
  // Requests kept in flight by the commands that write many items (the concurrency
  // setting, DefaultConcurrency when no layer gives it).
  int concurrency = 1;
};

// Merges the five layers as resolveTarget does, without failing on a missing store.
// `profile` is the layer of the --profile name (empty when none), found in the
// project file when `profileInProject`. Doctor, which skips profiles, passes an empty one.
Target explainTarget(const config::Config& flag, const config::Config& env, const config::Config& profile,
                     std::string_view profileName, bool profileInProject, const config::Config& project,
                     const config::Config& global);

// Where the key of a command comes from.
enum class KeySource { Environment, Keychain };

// Why a key may not be sent to a target's API base.
struct KeyRefusal {
  std::string detail;  // what is wrong, naming the store, the API base and its origin
  std::string fix;     // how to put it right
};

// The rule for sending a key, checked before any request: no key over plain http://
// (or a URL without a scheme) to a host other than a loopback address (127.0.0.0/8,
// ::1, localhost), whatever the source of the key or the base; and a key from the
// keychain only to the default API base, to a base the user's own layers name, or to
// a loopback address. Nothing when the key may go.
std::optional<KeyRefusal> keyDestinationRefusal(const Target& t, KeySource source);

// Carried by the error that clientFor returns for a refusal ("detail; fix").
extern const Error ErrKeyNotSent;

// resolveTarget with the origins and the key rule's facts. A concurrency setting that is
// not a whole number from 1 to 64 is a usage error naming the layer that holds it.
Result<Target> resolveTargetExplained(const cli::Command& cmd, const Context& ctx);

// The resolved store and API base (no profiles). Fails when the project file cannot be
// read or parsed, when --profile names no profile, or when no layer gives a store
// (usage errors for the last two). An unreadable global config counts as empty.
Result<config::Config> resolveTarget(const cli::Command& cmd, const Context& ctx);

// The profile names of both files, each once, in byte order, joined with ", "; or the
// hint for adding the first one.
std::string profileList(const config::Config& project, const config::Config& global);

// The one way a command builds a Client that carries a key: keyDestinationRefusal is
// checked first (an error carrying ErrKeyNotSent), and only then is `key` called for
// the key, so a refused destination never reads the keychain. The Client goes over
// ctx.http() with the 30-second limit per exchange and ctx.random for its keys.
Result<api::Client> keyedClient(const Context& ctx, const Target& t, KeySource source,
                                const std::function<Result<std::string>()>& key);

// resolveTarget, the key, and a Client over ctx.http() with the 30-second limit per
// exchange (built by keyedClient). Fails before any network traffic when the store or the key is missing, or
// when keyDestinationRefusal refuses the API base (an error carrying ErrKeyNotSent;
// the keychain is not read then).
Result<api::Client> clientFor(const cli::Command& cmd, const Context& ctx);

}  // namespace tb
