#include "platform/signals.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "base/temp_files.hpp"

namespace tb::os {
namespace {

// How long a cancelled command has to return before the process ends without it.
constexpr long GraceMillis = 800;

// The last resort for a command stuck where cancellation cannot reach (a jq filter that
// never ends, an open that waits for a peer): its temporary files are removed and the
// process ends as a cancelled command does.
[[noreturn]] void endCancelled() {
  removeTempFiles();
  static const char message[] = "tamborel: context canceled\n";
  ssize_t n = ::write(2, message, sizeof message - 1);
  (void)n;
  ::_exit(1);
}

}  // namespace

SignalWatcher::SignalWatcher(CancelContext ctx) : ctx_(std::move(ctx)) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  thread_ = std::thread([this, set] {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    if (stopping_.load()) return;
    ctx_.cancel();
    // Later signals are absorbed while the command winds down, for the grace period.
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_nsec += GraceMillis * 1000000L;
    deadline.tv_sec += deadline.tv_nsec / 1000000000L;
    deadline.tv_nsec %= 1000000000L;
    for (;;) {
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      long left = (deadline.tv_sec - now.tv_sec) * 1000000000L + (deadline.tv_nsec - now.tv_nsec);
      if (left <= 0) break;
      const timespec wait{left / 1000000000L, left % 1000000000L};
      const int got = sigtimedwait(&set, nullptr, &wait);
      if (stopping_.load()) return;
      if (got < 0 && errno == EAGAIN) break;
    }
    if (!stopping_.load()) endCancelled();
  });
}

SignalWatcher::~SignalWatcher() {
  stopping_.store(true);
  pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
}

}  // namespace tb::os
