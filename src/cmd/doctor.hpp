// `doctor`: the checks of a setup in the order things fail, each passed, warned,
// failed or skipped, with a fix for every failure. It writes nothing anywhere.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/time.hpp"
#include "cli/command.hpp"
#include "cmdutil/context.hpp"
#include "cmdutil/target.hpp"

namespace tb {

// "pass", "warn", "fail", "skip".
using checkState = std::string;

struct check {
  std::string Name;
  checkState State;
  std::string Detail;
  std::string Fix;  // omitted from JSON when empty
};

// What the checks found so far; later checks read what earlier ones found.
struct doctorFacts {
  std::string store;
  std::string api;
  std::string key;
  bool keyFromEnvironment = false;  // TAMBOREL_TOKEN, else the keychain
  bool keyRefused = false;          // the key may not be sent to the API base
  Target target;                    // what decides where a key may go
  bool reachable = false;
};

// Reaches `base`/health: "could not reach %s" without an answer, "%s returned %d" for
// 500 and above; any other status answers.
Status ping(const Context& ctx, const std::string& base);
// This machine's clock minus the server's, from the Date header of `base`/health
// (any of the three HTTP date forms). Fails without a usable answer.
Result<Duration> clockSkew(const Context& ctx, const std::string& base);
// The skew as doctor prints it: whole seconds, Go's duration text ("2m1s", "-45s").
std::string skewText(Duration skew);

Status runDoctor(const Context& ctx, const cli::Command& cmd, std::ostream& w, bool asJSON);
// Prints the checks and gives ErrReported when one failed.
Status reportDoctor(const std::vector<check>& checks, std::ostream& w, bool asJSON);

}  // namespace tb
