#include "platform/os.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <thread>

#include "platform/signals.hpp"

namespace tb::os {
namespace {

using namespace std::chrono_literals;

TEST(OS, UserConfigDirFollowsXDGThenHome) {
  struct Case {
    std::map<std::string, std::string, std::less<>> env;
    std::string want;  // or the error text
    bool ok;
  };
  const Case cases[] = {
      {{{"XDG_CONFIG_HOME", "/x/conf"}, {"HOME", "/home/u"}}, "/x/conf", true},
      {{{"XDG_CONFIG_HOME", "rel/conf"}, {"HOME", "/home/u"}}, "/home/u/.config", true},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.config", true},
      {{{"HOME", "/home/u"}}, "/home/u/.config", true},
      {{}, "neither $XDG_CONFIG_HOME nor $HOME are defined", false},
      {{{"XDG_CONFIG_HOME", "relative"}}, "neither $XDG_CONFIG_HOME nor $HOME are defined", false},
  };
  for (const Case& c : cases) {
    auto r = userConfigDir([&](std::string_view k) -> std::optional<std::string> {
      auto it = c.env.find(k);
      return it == c.env.end() ? std::nullopt : std::optional(it->second);
    });
    ASSERT_EQ(r.has_value(), c.ok) << c.want;
    EXPECT_EQ(c.ok ? *r : r.error().message(), c.want);
  }
}

TEST(OS, RunProgramReportsLikeGosExec) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string want;  // captured output, or the error text
    bool ok;
  };
  const Case cases[] = {
      {"printf", {"%s|%s", "a b", "c"}, "a b|c", true},
      {"sh", {"-c", "cat; echo done"}, "done\n", true},  // standard input is empty, not the test's
      {"sh", {"-c", "exit 3"}, "exit status 3", false},
      {"sh", {"-c", "kill -KILL $$"}, "signal: killed", false},
      {"tamborel-no-such-program", {}, "exec: \"tamborel-no-such-program\": executable file not found in $PATH", false},
      {"printf hi", {}, "exec: \"printf hi\": executable file not found in $PATH", false},  // not split
      {"./no/such/program", {}, "fork/exec ./no/such/program: no such file or directory", false},
      {"", {}, "exec: no command", false},
  };
  for (const Case& c : cases) {
    auto r = runProgram(c.program, c.args, false, true);
    ASSERT_EQ(r.has_value(), c.ok) << c.program << ": " << (r ? *r : r.error().message());
    EXPECT_EQ(c.ok ? *r : r.error().message(), c.want);
  }
}

TEST(OS, ChildrenGetDefaultSignalHandlingBack) {
  // The entry blocks SIGINT and SIGTERM; an editor started from it must still die of Ctrl-C.
  sigset_t set, old;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, &old);
  auto r = runProgram("sh", {"-c", "kill -INT $$; echo survived"}, false, true);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_FALSE(r.has_value()) << *r;
  EXPECT_EQ(r.error().message(), "signal: interrupt");
}

struct Pty {
  int master = -1, slave = -1;
  Pty() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  bool echoOn() const {
    termios t{};
    tcgetattr(slave, &t);
    return (t.c_lflag & ECHO) != 0;
  }
  void waitEchoOff() const {
    for (int i = 0; i < 500 && echoOn(); ++i) std::this_thread::sleep_for(2ms);
  }
  std::string drainMaster() const {
    std::string got;
    char buf[256];
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, 50) > 0) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
    return got;
  }
};

TEST(OS, ReadHiddenLineDoesNotEchoAndRestoresTheTerminal) {
  Pty pty;
  ASSERT_TRUE(pty.echoOn());
  Result<std::string> got = fail("not run");
  std::thread reader([&] { got = readHiddenLine(pty.slave, CancelContext::background()); });
  pty.waitEchoOff();
  ASSERT_FALSE(pty.echoOn());
  ASSERT_EQ(::write(pty.master, "s3cret\r\n", 8), 8);
  reader.join();
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(*got, "s3cret");
  EXPECT_EQ(pty.drainMaster().find("s3cret"), std::string::npos);
  EXPECT_TRUE(pty.echoOn());
}

TEST(OS, ReadHiddenLineEndsOnCancelAndRestoresTheTerminal) {
  Pty pty;
  CancelContext ctx = CancelContext::background();
  Result<std::string> got = std::string("not run");
  std::thread reader([&] { got = readHiddenLine(pty.slave, ctx); });
  pty.waitEchoOff();
  ctx.cancel();
  reader.join();
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().is(ErrCanceled));
  EXPECT_TRUE(pty.echoOn());

  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  EXPECT_FALSE(readHiddenLine(p[0], ctx).has_value());  // not a terminal
  ::close(p[0]);
  ::close(p[1]);
}

TEST(OS, FirstSignalCancelsLaterOnesAreAbsorbed) {
  // In a child process, so that the signals reach only the watcher's process.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(10);  // a hang fails the test instead of blocking it
    CancelContext ctx = CancelContext::background();
    {
      SignalWatcher watcher(ctx);
      ::kill(::getpid(), SIGINT);
      for (int i = 0; i < 1000 && !ctx.done(); ++i) std::this_thread::sleep_for(2ms);
      ::kill(::getpid(), SIGTERM);
      ::kill(::getpid(), SIGINT);
      std::this_thread::sleep_for(50ms);
    }
    ::_exit(ctx.done() ? 0 : 7);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tb::os
