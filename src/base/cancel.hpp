// The cancellation context of one command, in the manner of Go's context: cancelled
// once (by the first SIGINT or SIGTERM, or by its parent, or at its deadline), after
// which every wait on it ends early and every derived context is cancelled too.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/error.hpp"
#include "base/format.hpp"

namespace tb {

class CancelContext {
 public:
  // A context that is never cancelled unless cancel() is called on it.
  static CancelContext background();

  // A child that is cancelled with this one or by its own cancel().
  CancelContext withCancel() const;
  // A child that is cancelled with this one or when `timeout` has passed.
  CancelContext withTimeout(Duration timeout) const;

  // Cancels this context and its children with ErrCanceled; later calls do nothing.
  void cancel() const;

  bool done() const;
  // ErrCanceled or ErrDeadlineExceeded once done, else nothing.
  std::optional<Error> err() const;

  // Waits `d`, ending early when the context is done. True when the whole wait elapsed.
  bool sleepFor(Duration d) const;
  // Blocks until the context is done.
  void wait() const;

  // Runs `fn` once when the context is done (at once when already done). The callback
  // runs on the cancelling thread and must be quick (for example wake a poll loop).
  // Returns a handle for removeOnDone.
  uint64_t onDone(std::function<void()> fn) const;
  void removeOnDone(uint64_t handle) const;

  // A file descriptor that becomes readable when the context is done, for poll loops.
  // Poll it but do not read it; the context owns it. -1 when no descriptor can be made.
  int doneFd() const;

  struct State;

 private:
  explicit CancelContext(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

}  // namespace tb
