// The platform's faces outside /api/v1 that the set-up commands use: /health with a
// scriptable status, revision and clock, the downloads site's latest version, and the
// sign-up endpoints (register, login, store onboarding, API keys); and the control
// endpoint /_emulator/platform that scripts them. Not thread-safe: the caller holds
// the emulator's lock.
#pragma once

#include <optional>

#include "exchange.hpp"
#include "state.hpp"

namespace emu {

// GET /health.
Response serveHealth(const State& st, const Request& req);
// The answer for a path outside /api/v1 that this file serves, or nothing.
std::optional<Response> serveSetup(State& st, const Request& req);
// GET and POST /_emulator/platform.
Response platformControl(State& st, const Request& req);

}  // namespace emu
