// The operating system as commands see it through their Context: terminals, the
// environment, the working directory, the clock, per-user directories, reading a
// line without echo, and starting programs. Linux is built and tested; macOS and
// Windows differences sit behind #if.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.hpp"
#include "base/error.hpp"
#include "base/time.hpp"

namespace tb::os {

bool isTerminal(int fd);
// The process environment's value, or nothing when the variable is not set.
std::optional<std::string> getenv(std::string_view name);
Result<std::string> workingDir();
Time now();

using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;
// The per-user configuration directory: $XDG_CONFIG_HOME when it is an absolute path,
// else $HOME/.config (on macOS ~/Library/Application Support, on Windows %AppData%).
// Fails with "neither $XDG_CONFIG_HOME nor $HOME are defined" when there is no answer.
Result<std::string> userConfigDir(const EnvLookup& getenv);

// One line from the terminal on `fd` with echo switched off, without its line ending.
// The terminal's settings are restored on every path; when `cancel` is done first
// (Ctrl-C), the read ends with the context's error. Fails on a descriptor that is
// not a terminal.
Result<std::string> readHiddenLine(int fd, const CancelContext& cancel);

// Starts `program` (looked up in PATH unless it has a slash; the name is taken whole,
// never split into words) with `args`, and waits for it. Standard error is the
// process's; standard input is the process's or empty; standard output is the
// process's, or captured and returned. The signal mask and the dispositions of
// SIGINT and SIGTERM are reset for the child. Failures read as Go's os/exec ones:
// `exec: "x": executable file not found in $PATH`, "exit status 3", "signal: killed".
Result<std::string> runProgram(const std::string& program, const std::vector<std::string>& args,
                               bool inheritStdin, bool captureStdout);

// Starts `program` (looked up in PATH unless it has a slash; never through a shell)
// with `args` and does not wait for it; its standard streams are /dev/null. Fails
// only when it cannot be started.
Status startDetached(const std::string& program, const std::vector<std::string>& args);

// Hands `url` to the handler for web addresses without waiting for the browser: the
// commands in $BROWSER (a colon-separated list, each split at blanks; "%s" stands for
// the address, else it is appended) tried in order, then xdg-open (macOS: open;
// Windows: rundll32 url.dll,FileProtocolHandler). Fails when none could be started.
Status openURL(const std::string& url, const EnvLookup& getenv);

}  // namespace tb::os
