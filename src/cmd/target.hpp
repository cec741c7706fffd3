// The store a command acts on, its API base and its key. The store and the API base
// are merged key by key from five layers, earlier winning: the --store/--api flags (when
// given on the command line), TAMBOREL_STORE/TAMBOREL_API, the profile named by
// --profile (project file first, then global config), the project file .tamborel.json
// in the working directory, and the global config. The key is TAMBOREL_TOKEN when it
// is set and not empty, else the keychain entry of the resolved store.
#pragma once

#include <string>

#include "api/client.hpp"
#include "base/error.hpp"
#include "cli/command.hpp"
#include "cmd/context.hpp"
#include "config/config.hpp"

namespace tb {

// The resolved store and API base (no profiles). Fails when the project file cannot be
// read or parsed, when --profile names no profile, or when no layer gives a store
// (usage errors for the last two). An unreadable global config counts as empty.
Result<config::Config> resolveTarget(const cli::Command& cmd, const Context& ctx);

// The profile names of both files, each once, in byte order, joined with ", "; or the
// hint for adding the first one.
std::string profileList(const config::Config& project, const config::Config& global);

// resolveTarget, the key, and a Client over ctx.http() with the 30-second limit per
// exchange. Fails before any network traffic when the store or the key is missing.
Result<api::Client> clientFor(const cli::Command& cmd, const Context& ctx);

}  // namespace tb
