#include "platform/signals.hpp"

#include <pthread.h>

#include <csignal>

namespace tb::os {

SignalWatcher::SignalWatcher(CancelContext ctx) : ctx_(std::move(ctx)) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  thread_ = std::thread([this, set] {
    while (true) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      if (stopping_.load()) return;
      ctx_.cancel();  // the first signal cancels; later ones land here and do nothing
    }
  });
}

SignalWatcher::~SignalWatcher() {
  stopping_.store(true);
  pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
}

}  // namespace tb::os
