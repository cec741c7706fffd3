/*
 * Process and environment helpers for POSIX systems: environment and working-directory lookups,
 * the user's configuration directory, reading a line from the terminal with echo off that a cancel
 * context can interrupt, running a program to its end (optionally capturing its standard output),
 * starting one detached, and opening a URL in a browser. runProgram and startDetached build their
 * posix_spawn setup through Spawn, which resets the child's signal handling, and openURL tries
 * each $BROWSER entry through startDetached before falling back to the platform's opener. Errors
 * are worded as Go's os and os/exec packages word them, with errnoText lower-casing strerror's
 * text.
 */
#include "platform/os.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/format.hpp"
#include "platform/fd_streams.hpp"

// Passed to posix_spawnp so that every child gets this process's environment as it stands.
extern char** environ;

namespace tb::os {
namespace {

// strerror's text the way Go prints system errors: with a lower-case first letter.
std::string errnoText(int e) {
  // For example strerror's "No such file or directory" becomes "no such file or directory".
  std::string s = std::strerror(e);
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

// Closes its descriptor on every return path; -1 means nothing to close, which runProgram sets
// after closing an end itself so it is not closed twice.
struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

// nullopt tells an unset variable apart from one set to the empty string.
std::optional<std::string> getenv(std::string_view name) {
  const char* v = ::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

Result<std::string> workingDir() {
  std::string buf(256, '\0');
  // getcwd fails with ERANGE while the buffer is too short, so the size doubles (256, 512, 1024,
  // …) until the path fits; the NUL padding is trimmed afterwards.
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return fail("getwd: " + errnoText(errno));
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

Time now() { return Time::fromSystem(std::chrono::system_clock::now()); }

// The lookup is a parameter, so callers choose the environment; an unset variable and an empty one
// are treated alike.
Result<std::string> userConfigDir(const EnvLookup& getenv) {
  auto value = [&](std::string_view name) {
    auto v = getenv(name);
    return v ? *v : std::string();
  };
#if defined(_WIN32)
  std::string dir = value("AppData");
  if (dir.empty()) return fail("%AppData% is not defined");
  return dir;
#elif defined(__APPLE__)
  std::string home = value("HOME");
  if (home.empty()) return fail("$HOME is not defined");
  return home + "/Library/Application Support";
#else
  // A relative $XDG_CONFIG_HOME is ignored, as the XDG base directory rules say.
  std::string xdg = value("XDG_CONFIG_HOME");
  // For example XDG_CONFIG_HOME=cfg is skipped in favour of $HOME/.config, while
  // XDG_CONFIG_HOME=/x/cfg is returned as given.
  if (!xdg.empty() && xdg[0] == '/') return xdg;
  std::string home = value("HOME");
  if (home.empty()) return fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return home + "/.config";
#endif
}

Result<std::string> readHiddenLine(int fd, const CancelContext& cancel) {
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return fail(errnoText(errno));
  termios quiet = saved;
  // Echo goes off while canonical mode stays on, so the terminal driver hands over whole lines and
  // handles erase; ISIG keeps Ctrl-C a signal, and ICRNL turns Enter's CR into the newline the
  // loop looks for.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ICANON | ISIG;
  quiet.c_iflag |= ICRNL;
  if (::tcsetattr(fd, TCSANOW, &quiet) != 0) return fail(errnoText(errno));
  // Puts the saved settings back on every return, including cancellation and read errors, so the
  // terminal is never left without echo.
  struct Restore {
    int fd;
    const termios& saved;
    ~Restore() { ::tcsetattr(fd, TCSANOW, &saved); }
  } restore{fd, saved};

  std::string line;
  char buf[512];
  while (true) {
    // Polling the context's done descriptor alongside the terminal lets cancellation wake a wait
    // that would otherwise block; a negative descriptor leaves only the terminal polled.
    pollfd fds[2] = {{fd, POLLIN, 0}, {cancel.doneFd(), POLLIN, 0}};
    int nfds = fds[1].fd >= 0 ? 2 : 1;
    int r = ::poll(fds, static_cast<nfds_t>(nfds), -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(errnoText(errno));
    }
    // Cancellation is checked before reading, so it wins even when input is ready at the same
    // moment.
    if (cancel.done()) return fail(*cancel.err());
    if (fds[0].revents == 0) continue;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return fail(errnoText(errno));
    }
    // Ctrl-D on an empty line is an error, while after partial input it ends the line with what
    // was typed.
    if (n == 0) {  // end of input (Ctrl-D)
      if (line.empty()) return fail("EOF");
      break;
    }
    line.append(buf, static_cast<size_t>(n));
    // Only the text before the first newline is kept; any bytes after it in the same read are
    // dropped.
    if (size_t nl = line.find('\n'); nl != std::string::npos) {
      line.resize(nl);
      break;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

namespace {

// posix_spawn's file actions and attributes, destroyed with the object. The child gets
// the default signal handling back: nothing blocked, and Ctrl-C and SIGTERM act on it
// as they would on any program started from the shell.
struct Spawn {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  // The child starts with an empty signal mask, and SIGINT and SIGTERM are reset to default, since
  // an ignored disposition would otherwise be inherited across exec; extraFlags adds flags such as
  // POSIX_SPAWN_SETSID.
  explicit Spawn(short extraFlags) {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extraFlags));
  }
  ~Spawn() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  Spawn(const Spawn&) = delete;
  Spawn& operator=(const Spawn&) = delete;
};

}  // namespace

// Returns the captured standard output, or an empty string when not capturing; a non-zero exit or
// a death by signal fails even if output was captured.
Result<std::string> runProgram(const std::string& program, const std::vector<std::string>& args,
                               bool inheritStdin, bool captureStdout) {
  if (program.empty()) return fail("exec: no command");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  Spawn spawn(0);
  posix_spawn_file_actions_t& actions = spawn.actions;
  posix_spawnattr_t& attr = spawn.attr;

  // Without inherited input the child reads /dev/null and cannot consume the terminal.
  if (!inheritStdin) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  FdCloser readEnd, writeEnd;
  if (captureStdout) {
    int p[2];
    // Both ends are close-on-exec; the dup2 onto descriptor 1 leaves only the child's standard
    // output open on the pipe.
    if (::pipe2(p, O_CLOEXEC) != 0) return fail("pipe: " + errnoText(errno));
    readEnd.fd = p[0];
    writeEnd.fd = p[1];
    posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, 1);
  } else {
    // The child writes to our standard output directly: what we wrote goes first.
    flushStandardOutput();
    std::fflush(stdout);
  }

  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  if (rc != 0) {
    // Wording follows Go: a name with a slash gives "fork/exec ./x: no such file or directory", a
    // bare name that is not found gives "exec: \"x\": executable file not found in $PATH".
    if (program.find('/') != std::string::npos) return fail(sprintf("fork/exec %s: %s", program, errnoText(rc)));
    if (rc == ENOENT) return fail(sprintf("exec: %q: executable file not found in $PATH", program));
    return fail(sprintf("exec: %q: %s", program, errnoText(rc)));
  }

  std::string captured;
  if (captureStdout) {
    ::close(writeEnd.fd);
    // Our write end must be closed before reading, or read would never see end of input after the
    // child exits.
    writeEnd.fd = -1;
    char buf[4096];
    while (true) {
      ssize_t n = ::read(readEnd.fd, buf, sizeof buf);
      if (n > 0) {
        captured.append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  }
  int status = 0;
  // The child is reaped only after its output is drained, so a child that fills the pipe is never
  // left waiting on a reader that is waiting on it.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail("wait: " + errnoText(errno));
  }
  // For example exit code 3 gives "exit status 3", and a signal gives strsignal's name
  // lower-cased, such as "signal: killed".
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) return fail(sprintf("exit status %d", WEXITSTATUS(status)));
  if (WIFSIGNALED(status)) {
    const char* name = ::strsignal(WTERMSIG(status));
    std::string text = name != nullptr ? name : sprintf("signal %d", WTERMSIG(status));
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return fail("signal: " + text);
  }
  return captured;
}

// Returns once the program has started, without waiting for it; all three standard streams go to
// /dev/null, so it neither reads this command's input nor writes into its output.
Status startDetached(const std::string& program, const std::vector<std::string>& args) {
  if (program.empty()) return fail("exec: no command");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // A session of its own: a Ctrl-C meant for this command does not close the browser.
  Spawn spawn(POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t& actions = spawn.actions;
  posix_spawnattr_t& attr = spawn.attr;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  if (rc != 0) {
    // Only a bare name that is not found gets the $PATH wording; every other failure uses the
    // fork/exec form.
    if (rc == ENOENT && program.find('/') == std::string::npos)
      return fail(sprintf("exec: %q: executable file not found in $PATH", program));
    return fail(sprintf("fork/exec %s: %s", program, errnoText(rc)));
  }
  return {};
}

Status openURL(const std::string& url, const EnvLookup& getenv) {
#if defined(_WIN32)
  // rundll32 hands the URL to the system's default handler for its scheme.
  return startDetached("rundll32", {"url.dll,FileProtocolHandler", url});
#else
  Status last = fail("no browser to start");
  // $BROWSER is a colon-separated list of commands; each entry is split on spaces and tabs, the
  // first "%s" in a word becomes the URL, and without one the URL is appended. BROWSER="firefox
  // --new-tab:lynx" tries "firefox --new-tab URL", then "lynx URL".
  if (auto browsers = getenv ? getenv("BROWSER") : std::nullopt; browsers && !browsers->empty()) {
    std::string_view rest = *browsers;
    while (!rest.empty()) {
      size_t colon = rest.find(':');
      std::string_view entry = rest.substr(0, colon);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      std::vector<std::string> words;
      bool placed = false;
      size_t i = 0;
      while (i < entry.size()) {
        while (i < entry.size() && (entry[i] == ' ' || entry[i] == '\t')) i++;
        size_t j = i;
        while (j < entry.size() && entry[j] != ' ' && entry[j] != '\t') j++;
        if (j > i) {
          std::string w(entry.substr(i, j - i));
          if (size_t p = w.find("%s"); p != std::string::npos) {
            w.replace(p, 2, url);
            placed = true;
          }
          words.push_back(std::move(w));
        }
        i = j;
      }
      // An entry with no words, such as the empty one in "a::b", is skipped.
      if (words.empty()) continue;
      if (!placed) words.push_back(url);
      std::string program = words.front();
      words.erase(words.begin());
      last = startDetached(program, words);
      // The first entry that starts wins; whether the browser then succeeds is not checked.
      if (last) return last;
    }
  }
#if defined(__APPLE__)
  // When the platform opener also fails, the error returned is the last $BROWSER failure, or "no
  // browser to start" when none was tried, not the opener's own.
  if (auto st = startDetached("open", {url}); st) return st;
#else
  if (auto st = startDetached("xdg-open", {url}); st) return st;
#endif
  return last;
#endif
}

}  // namespace tb::os
