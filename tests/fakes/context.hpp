// A Context for command tests: string streams, an environment map, a fixed clock,
// a deterministic random source, scripted hidden input, a fake config directory and a
// program launcher that records what it was asked to run. It is a Context itself, so
// it is passed wherever a command wants one:
//
//   tb::fakes::FakeContext ctx;
//   ctx.envVars["TAMBOREL_STORE"] = "a.tamborel.shop";
//   auto root = tb::NewRoot(ctx);
//   auto st = tb::cli::execute(*root, {"version", "--json"}, ctx.output);
//   EXPECT_EQ(ctx.outText(), "{\"version\":\"0.3.0\"}\n");
//
// The keychain and http providers are left empty; a test that needs them sets them
// to its own fakes (ctx.keychain = [&]() -> credstore::Store& { return store; }).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cmdutil/context.hpp"

namespace tb::fakes {

struct FakeContext : Context {
  std::istringstream input;
  std::ostringstream output;
  std::ostringstream errors;

  // What getenv sees; a missing key reads as unset.
  std::map<std::string, std::string, std::less<>> envVars;
  // What now() returns: 2024-05-01T10:00:00Z unless a test moves it.
  Time clock{1714557600, 0, 0};
  // The random source yields a fixed sequence from this seed; `randomFails` makes it fail.
  uint64_t randomSeed = 0x7461'6d62'6f72'656cULL;
  bool randomFails = false;
  // Each readHiddenLine call takes the next entry; an empty queue reads as an error.
  std::deque<Result<std::string>> hiddenLines;
  // userConfigDir's answer; nothing gives the error a machine without HOME gives.
  std::optional<std::string> configDir = std::string("/nonexistent/tamborel-fake-config");
  // Every runProgram call is recorded here, then answered by `programHandler`
  // (or with an empty success when none is set).
  std::vector<ProgramRun> programRuns;
  std::function<ProgramResult(const ProgramRun&)> programHandler;

  FakeContext() {
    in = &input;
    out = &output;
    err = &errors;
    cwd = "/nonexistent/tamborel-fake-cwd";
    getenv = [this](std::string_view name) -> std::optional<std::string> {
      auto it = envVars.find(name);
      if (it == envVars.end()) return std::nullopt;
      return it->second;
    };
    now = [this] { return clock; };
    random = [this](std::span<uint8_t> buf) {
      if (randomFails) return false;
      for (uint8_t& b : buf) {  // splitmix64, one byte per step: reproducible, not secret
        randomSeed += 0x9e3779b97f4a7c15ULL;
        uint64_t z = randomSeed;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        b = static_cast<uint8_t>(z ^ (z >> 31));
      }
      return true;
    };
    readHiddenLine = [this]() -> Result<std::string> {
      if (hiddenLines.empty()) return fail("no more scripted terminal input");
      Result<std::string> r = std::move(hiddenLines.front());
      hiddenLines.pop_front();
      return r;
    };
    userConfigDir = [this]() -> Result<std::string> {
      if (!configDir) return fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
      return *configDir;
    };
    runProgram = [this](const ProgramRun& run) -> ProgramResult {
      programRuns.push_back(run);
      if (programHandler) return programHandler(run);
      return std::string();
    };
  }
  FakeContext(const FakeContext&) = delete;
  FakeContext& operator=(const FakeContext&) = delete;

  void setInput(std::string text) {
    input.str(std::move(text));
    input.clear();
  }
  std::string outText() const { return output.str(); }
  std::string errText() const { return errors.str(); }
  // Empties both output streams, for a test that runs several commands.
  void clearOutput() {
    output.str({});
    errors.str({});
  }
};

}  // namespace tb::fakes
