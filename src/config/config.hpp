// The settings files and their layers. The project file (.tamborel.json in the
// working directory) and the global config (<user config dir>/tamborel/config.json)
// share one shape: a store, an API base and named profiles. No key or token is ever
// kept here; those live in the keychain (platform/keychain.hpp).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tb::config {

// The project file, relative to the working directory.
inline constexpr const char* ProjectFile = ".tamborel.json";
// Prefix of the temporary file a save writes before it renames it over the target.
inline constexpr const char* TempPrefix = ".tamborel-cfg-";

// Names of the layers a resolved value can come from.
using Origin = std::string;
inline constexpr const char* OriginFlag = "flag";
inline constexpr const char* OriginEnvironment = "environment";
inline constexpr const char* OriginProfile = "profile";
inline constexpr const char* OriginProjectFile = "project file";
inline constexpr const char* OriginGlobalConfig = "global config";
inline constexpr const char* OriginUnset = "unset";
// Shown by commands for an API base that falls back to the built-in default.
inline constexpr const char* OriginDefault = "default";

// One named account. Empty values are left out of the file.
struct Profile {
  std::string Store;
  std::string APIBase;
  std::string Concurrency;
  friend bool operator==(const Profile&, const Profile&) = default;
};

// The content of a settings file, and also the value of one layer.
struct Config {
  std::string Store;
  std::string APIBase;
  std::map<std::string, tb::config::Profile> Profiles;  // ascending byte order
  // How many requests a command that writes many items keeps in flight, as written
  // (checked by concurrencyOf); empty when the layer does not say.
  std::string Concurrency;

  // "store", "api" or "concurrency"; any other key: "unknown setting %q; valid settings
  // are store, api and concurrency".
  Result<std::string> Get(std::string_view key) const;
  // Sets "store" or "api" at the top level; the empty value removes it.
  Status Set(std::string_view key, std::string_view value);
  // Sets one key of a profile, creating the profile; the other key is kept.
  // Fails on an empty name or an unknown key without changing anything.
  Status SetProfile(std::string_view name, std::string_view key, std::string_view value);
  // The profile as a layer (no profiles of its own). The empty name gives an empty
  // Config; a name that is not defined gives nothing.
  std::optional<Config> Profile(std::string_view name) const;
  // Profile names in ascending byte order.
  std::vector<std::string> ProfileNames() const;

  friend bool operator==(const Config&, const Config&) = default;
};

// Where the per-user configuration directory is found (Context::userConfigDir).
using UserConfigDirFn = std::function<Result<std::string>()>;

// <user config dir>/tamborel/config.json, or
// "no user config directory on this system: %w" around the provider's error.
Result<std::string> GlobalPath(const UserConfigDirFn& userConfigDir);

// Reads a settings file. A missing file is an empty Config. Failures:
// "read %s: %w", "%s is not valid JSON". Messages name `path` as given; a relative
// path is opened against `dir` when that is not empty.
Result<Config> LoadFile(std::string_view path, std::string_view dir = {});

struct GlobalFile {
  Config config;
  std::string path;  // empty when there is no user config directory
  Status status;     // the error of GlobalPath or of LoadFile
};
// GlobalPath, then LoadFile on it.
GlobalFile LoadGlobal(const UserConfigDirFn& userConfigDir);

// TAMBOREL_STORE, TAMBOREL_API and TAMBOREL_CONCURRENCY as they stand (not trimmed).
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;
Config FromEnv(const EnvLookup& getenv);

// The file's bytes: two-space indented JSON, keys store, api, profiles (left out
// when there are none), and a trailing newline.
std::string Encode(const Config& c);

// Writes the file atomically: creates the directory (0750) when needed, writes a
// temporary ".tamborel-cfg-*" file beside the target, sets 0600 and renames it over
// the target. A failure leaves the old file untouched and no temporary file behind.
// A relative path is taken against `dir` when that is not empty; such a file (the
// project file) is never written through a link: a link in its place, or at a folder
// on the way, is refused ("refusing to write .tamborel.json: it is a symbolic link").
Status SaveFile(std::string_view path, const Config& c, std::string_view dir = {});

// The merge of the five layers, first non-empty value wins, store and API base
// independently.
struct Explained {
  Config merged;  // no profiles
  Origin storeFrom;
  Origin apiFrom;
  Origin concurrencyFrom = OriginUnset;
};

// The environment variable of the concurrency setting.
inline constexpr const char* ConcurrencyVariable = "TAMBOREL_CONCURRENCY";
// The most requests in flight that the setting may ask for.
inline constexpr int MaxConcurrency = 64;
// The number a concurrency setting holds: a whole number from 1 to MaxConcurrency.
// Anything else fails, naming the value and `where` it was found: "concurrency %q (from
// %s) is not a whole number from 1 to 64".
Result<int> concurrencyOf(std::string_view value, std::string_view where);
Explained Explain(const Config& flag, const Config& env, const Config& profile,
                  const Config& project, const Config& global);

}  // namespace tb::config
