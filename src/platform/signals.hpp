// Cancellation on interrupt: SIGINT and SIGTERM are blocked for the whole process and
// taken by one watcher thread, which cancels the given context at the first of them
// and absorbs the rest, so a second Ctrl-C does not kill a command that is winding down.
// A command still running 0.8 s after the first signal is stuck where cancellation
// cannot reach: the watcher removes the registered temporary files (temp_files.hpp),
// prints "tamborel: context canceled" and ends the process with exit code 1.
#pragma once

#include <atomic>
#include <thread>

#include "base/cancel.hpp"

namespace tb::os {

class SignalWatcher {
 public:
  // Blocks the signals in the calling thread, which every thread started afterwards
  // inherits: construct it before any other thread exists.
  explicit SignalWatcher(CancelContext ctx);
  // Stops the watcher (and its last resort); call it as soon as the command returned.
  // The signals stay blocked: one arriving after this is dropped
  // when the process ends a moment later.
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  CancelContext ctx_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tb::os
