// The process entry: the real context, one command run, the error printed once, and
// the exit code chosen from the error.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "base/random.hpp"
#include "cmd/exit.hpp"
#include "cmd/root.hpp"
#include "config/defaults.hpp"
#include "http/transport.hpp"
#include "platform/fd_streams.hpp"
#include "platform/input.hpp"
#include "platform/keychain.hpp"
#include "platform/os.hpp"
#include "platform/signals.hpp"
#include "platform/watcher.hpp"

int main(int argc, char** argv) {
  tb::CancelContext cancel = tb::CancelContext::background();
  // Ctrl-C and SIGTERM cancel the context once a command that can wind down starts;
  // version, help and completion end at once and never pay for the watcher's thread.
  std::optional<tb::os::SignalWatcher> signals;

  tb::Context ctx;
  // Built on first use: a command that prints one text never sets up iostreams.
  ctx.in = tb::InRef::lazy(tb::os::standardInput);
  ctx.out = tb::OutRef::lazy(tb::os::standardOutput, tb::os::writeStandardOutput);
  ctx.err = tb::OutRef::lazy(tb::os::standardError, tb::os::writeStandardError);
  ctx.stdinIsTerminal = tb::os::isTerminal(0);
  ctx.stdoutIsTerminal = tb::os::isTerminal(1);
  ctx.stderrIsTerminal = tb::os::isTerminal(2);
  if (ctx.stderrIsTerminal) ctx.statusLine = &tb::os::terminalStatusLine(ctx.stdoutIsTerminal);
  ctx.getenv = tb::os::getenv;
  // Without a readable working directory, relative paths still resolve against it.
  ctx.cwd = tb::os::workingDir().value_or(".");
  ctx.now = tb::os::now;
  ctx.random = tb::secureRandom;
  ctx.cancel = cancel;
  ctx.watchInterrupts = [&] {
    if (!signals) signals.emplace(cancel);
  };
  ctx.readHiddenLine = [&ctx] { return tb::os::readHiddenLine(0, ctx.cancel); };
  ctx.readInputLine = [&ctx](size_t max) { return tb::os::readInputLine(0, max, ctx.cancel); };
  ctx.userConfigDir = [] { return tb::os::userConfigDir(tb::os::getenv); };
  ctx.runProgram = [](const tb::ProgramRun& run) -> tb::ProgramResult {
    return tb::os::runProgram(run.program, run.args, run.inheritStdin, run.captureStdout);
  };
  ctx.openBrowser = [](const std::string& url) { return tb::os::openURL(url, tb::os::getenv); };
  // The heavy facilities: each loads its library on first use only.
  ctx.keychain = [&ctx]() -> tb::credstore::Store& { return tb::credstore::systemKeychain(tb::KeychainService, ctx.cancel); };
  ctx.http = []() -> tb::http::Transport& { return tb::http::systemTransport(); };
  ctx.watcher = [] { return tb::os::newWatcher(); };

  tb::cli::Args args(argv + (argc > 0 ? 1 : 0), argv + argc);
  tb::Status st = tb::Execute(ctx, args);
  signals.reset();  // the command has returned: no last-resort exit from here on
  tb::os::flushStandardOutput();
  int code = tb::finish(st, ctx.err);
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  return code;  // the leak check runs at exit
#else
  // Everything is written and every file closed: the process ends without running the
  // static destructors, which only free memory the system takes back anyway and would
  // cost every command the pages of their code.
  std::_Exit(code);
#endif
}
