#include "base/cancel.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace tb {

using SteadyTime = std::chrono::steady_clock::time_point;

struct CancelContext::State {
  std::shared_ptr<State> parent;  // keeps the chain above alive while a child lives

  mutable std::mutex mu;
  std::condition_variable cv;
  bool isDone = false;
  std::optional<Error> error;
  std::vector<std::weak_ptr<State>> children;
  std::map<uint64_t, std::function<void()>> callbacks;
  uint64_t nextHandle = 1;
  int fd = -1;  // eventfd, made on first doneFd()
  // While the callbacks run, which thread runs them; removeOnDone from another thread waits.
  bool runningCallbacks = false;
  std::thread::id runner;

  ~State() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

using State = CancelContext::State;

void signalFd(int fd) {
  const uint64_t one = 1;
  ssize_t n;
  do {
    n = ::write(fd, &one, sizeof one);
  } while (n < 0 && errno == EINTR);
}

void cancelState(const std::shared_ptr<State>& s, const Error& why) {
  std::vector<std::weak_ptr<State>> children;
  std::map<uint64_t, std::function<void()>> callbacks;
  {
    std::lock_guard lock(s->mu);
    if (s->isDone) return;
    s->isDone = true;
    s->error = why;
    children.swap(s->children);
    callbacks.swap(s->callbacks);
    if (s->fd >= 0) signalFd(s->fd);
    s->runningCallbacks = !callbacks.empty();
    s->runner = std::this_thread::get_id();
  }
  s->cv.notify_all();
  for (auto& [handle, fn] : callbacks) fn();
  if (!callbacks.empty()) {
    {
      std::lock_guard lock(s->mu);
      s->runningCallbacks = false;
    }
    s->cv.notify_all();
  }
  for (const auto& weak : children) {
    if (auto child = weak.lock()) cancelState(child, why);
  }
}

// One thread, started on the first timeout, that cancels contexts at their deadlines.
// It holds only weak references, so a context nobody uses any more simply drops out.
class DeadlineTimer {
 public:
  static DeadlineTimer& instance() {
    // Never destroyed: the thread may still wait when the process exits.
    static DeadlineTimer* timer = new DeadlineTimer();
    return *timer;
  }

  void add(SteadyTime when, std::weak_ptr<State> s) {
    {
      std::lock_guard lock(mu_);
      queue_.emplace(when, std::move(s));
    }
    cv_.notify_one();
  }

 private:
  DeadlineTimer() { std::thread([this] { run(); }).detach(); }

  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = queue_.begin();
      if (std::chrono::steady_clock::now() < first->first) {
        cv_.wait_until(lock, first->first);
        continue;
      }
      std::weak_ptr<State> weak = std::move(first->second);
      queue_.erase(first);
      lock.unlock();
      if (auto s = weak.lock()) cancelState(s, ErrDeadlineExceeded);
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<SteadyTime, std::weak_ptr<State>> queue_;
};

}  // namespace

CancelContext CancelContext::background() { return CancelContext(std::make_shared<State>()); }

CancelContext CancelContext::withCancel() const {
  auto child = std::make_shared<State>();
  child->parent = state_;
  std::optional<Error> parentErr;
  {
    std::lock_guard lock(state_->mu);
    if (state_->isDone) {
      parentErr = state_->error;
    } else {
      // Drop the entries of children that are gone before adding one.
      std::erase_if(state_->children, [](const std::weak_ptr<State>& w) { return w.expired(); });
      state_->children.push_back(child);
    }
  }
  if (parentErr) cancelState(child, *parentErr);
  return CancelContext(child);
}

CancelContext CancelContext::withTimeout(Duration timeout) const {
  CancelContext child = withCancel();
  if (timeout <= Duration::zero()) {
    cancelState(child.state_, ErrDeadlineExceeded);
  } else if (!child.done()) {
    const auto now = std::chrono::steady_clock::now();
    // Far-off deadlines are clamped so that the addition cannot overflow.
    const auto room = std::chrono::duration_cast<Duration>(SteadyTime::max() - now) / 2;
    DeadlineTimer::instance().add(now + std::min(timeout, room), child.state_);
  }
  return child;
}

void CancelContext::cancel() const { cancelState(state_, ErrCanceled); }

bool CancelContext::done() const {
  std::lock_guard lock(state_->mu);
  return state_->isDone;
}

std::optional<Error> CancelContext::err() const {
  std::lock_guard lock(state_->mu);
  return state_->error;
}

bool CancelContext::sleepFor(Duration d) const {
  std::unique_lock lock(state_->mu);
  if (d <= Duration::zero()) return !state_->isDone;
  const auto now = std::chrono::steady_clock::now();
  const auto room = std::chrono::duration_cast<Duration>(SteadyTime::max() - now) / 2;
  const SteadyTime until = now + std::min(d, room);
  return !state_->cv.wait_until(lock, until, [&] { return state_->isDone; });
}

void CancelContext::wait() const {
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return state_->isDone; });
}

uint64_t CancelContext::onDone(std::function<void()> fn) const {
  uint64_t handle;
  {
    std::lock_guard lock(state_->mu);
    handle = state_->nextHandle++;
    if (!state_->isDone) {
      state_->callbacks.emplace(handle, std::move(fn));
      return handle;
    }
  }
  fn();
  return handle;
}

void CancelContext::removeOnDone(uint64_t handle) const {
  std::unique_lock lock(state_->mu);
  state_->callbacks.erase(handle);
  // A callback may be running right now on the cancelling thread: wait for it, so
  // that after this call the callback neither runs nor is running (unless this is
  // that very thread, from inside a callback).
  if (state_->runner != std::this_thread::get_id()) {
    state_->cv.wait(lock, [&] { return !state_->runningCallbacks; });
  }
}

int CancelContext::doneFd() const {
  std::lock_guard lock(state_->mu);
  if (state_->fd < 0) {
    state_->fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state_->fd >= 0 && state_->isDone) signalFd(state_->fd);
  }
  return state_->fd;
}

}  // namespace tb
