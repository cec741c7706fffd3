// The world a command runs in: built for real by the entry, and from fakes in tests.
// Nothing under src/cmd reads the process environment, the standard streams, the
// clock, the random source or the network except through this struct.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.hpp"
#include "base/error.hpp"
#include "base/status_line.hpp"
#include "base/stream_ref.hpp"
#include "base/time.hpp"

namespace tb {
namespace credstore {
class Store;
}
namespace http {
class Transport;
}
namespace os {
class Watcher;
}

// Starts a program and waits for it. `program` is looked up in PATH when it has no slash.
struct ProgramRun {
  std::string program;
  std::vector<std::string> args;
  bool inheritStdin = true;   // else no input
  bool captureStdout = false; // else the command's `out`
};
using ProgramResult = Result<std::string>;  // captured standard output when asked for

struct Context {
  InRef in;
  OutRef out;
  OutRef err;
  bool stdinIsTerminal = false;
  bool stdoutIsTerminal = false;
  bool stderrIsTerminal = false;
  // The live line on standard error's terminal that progress meters draw on (see
  // cmdutil/progress.hpp); null when there is none to draw on.
  StatusLine* statusLine = nullptr;

  // The value of an environment variable, or nothing when it is not set.
  std::function<std::optional<std::string>(std::string_view)> getenv;
  // Absolute working directory; relative paths that commands name are taken against it.
  std::string cwd;
  std::function<Time()> now;
  // Fills the buffer from a cryptographically secure source; false on failure.
  std::function<bool(std::span<uint8_t>)> random;
  CancelContext cancel = CancelContext::background();
  // Makes Ctrl-C and SIGTERM cancel `cancel` from now on; until then they end the
  // process at once. Called before a command that is not instant runs, while no other
  // thread exists.
  std::function<void()> watchInterrupts;

  // Reads one line from the terminal with echo off (the prompt is the caller's).
  std::function<Result<std::string>()> readHiddenLine;
  // Reads standard input up to and including the first line feed, at most `max` bytes,
  // ending with the cancellation's error when the command is cancelled first; when not
  // set, `in` is read instead.
  std::function<Result<std::string>(size_t max)> readInputLine;
  // The per-user configuration directory (XDG_CONFIG_HOME, ~/.config, ...).
  std::function<Result<std::string>()> userConfigDir;
  // Runs a program; its failure (not found, non-zero exit) comes back as an error.
  std::function<ProgramResult(const ProgramRun&)> runProgram;
  // Hands a web address to the default browser without waiting for it; fails only
  // when no browser could be started.
  std::function<Status(const std::string& url)> openBrowser;

  // Facilities built on first use: a command that never asks never pays for them.
  std::function<credstore::Store&()> keychain;
  std::function<http::Transport&()> http;
  // A new file-change watcher for each command that watches (inotify on Linux).
  std::function<Result<std::unique_ptr<os::Watcher>>()> watcher;

  // Convenience: the environment variable or the empty text.
  std::string env(std::string_view name) const {
    auto v = getenv ? getenv(name) : std::nullopt;
    return v ? *v : std::string();
  }
};

}  // namespace tb
