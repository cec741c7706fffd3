#include "platform/watcher.hpp"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstring>
#include <map>

#include "base/files.hpp"
#include "base/path.hpp"

#if defined(__linux__)
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace tb::os {

const Error ErrWatchOverflow("too many changes at once: the system dropped some of them");

#if defined(__linux__)
namespace {

// Every change to an entry that an editor's save, a checkout or a copy can make:
// in-place writes, creation, removal, renames in and out, and new permissions. The
// directory's own removal or move ends its watch.
constexpr uint32_t kMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                           IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The system's reason; when it is one of inotify's limits, which one to raise.
Error watchError(std::string_view op, const std::string& path, int err) {
  if (err == ENOSPC) return Error("the system's limit of inotify watches is reached; raise fs.inotify.max_user_watches");
  if (err == EMFILE)
    return Error("the system's limit of inotify instances is reached; raise fs.inotify.max_user_instances");
  if (!path.empty()) return pathError(op, path, err);
  std::string text = std::string(op) + ": " + std::strerror(err);
  text[op.size() + 2] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[op.size() + 2])));
  return Error(std::move(text));
}

class InotifyWatcher final : public Watcher {
 public:
  explicit InotifyWatcher(int fd) : fd_(fd) {}
  ~InotifyWatcher() override { ::close(fd_); }

  Status add(const std::string& dir) override {
    const int wd = ::inotify_add_watch(fd_, dir.c_str(), kMask);
    if (wd < 0) return fail(watchError("inotify_add_watch", dir, errno));
    dirs_[wd] = dir;
    return {};
  }

  WatchBatch wait(const CancelContext& cancel, std::optional<Duration> timeout) override {
    WatchBatch batch;
    drain(batch);
    if (!batch.paths.empty() || !batch.errors.empty() || batch.ended || cancel.done()) return batch;

    using Clock = std::chrono::steady_clock;
    const auto deadline = timeout ? std::optional(Clock::now() + *timeout) : std::nullopt;
    const int doneFd = cancel.doneFd();
    for (;;) {
      int ms = -1;
      if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        ms = static_cast<int>(std::clamp<int64_t>(left, 0, INT32_MAX));
      }
      // Without a descriptor for the context, look at it every 50 ms.
      if (doneFd < 0 && (ms < 0 || ms > 50)) ms = 50;
      pollfd fds[2] = {{fd_, POLLIN, 0}, {doneFd, POLLIN, 0}};
      const int n = ::poll(fds, doneFd < 0 ? 1 : 2, ms);
      if (n < 0 && errno != EINTR) {
        batch.errors.push_back(watchError("poll", "", errno));
        return batch;
      }
      if (n > 0 && fds[0].revents != 0) drain(batch);
      if (!batch.paths.empty() || !batch.errors.empty() || batch.ended || cancel.done()) return batch;
      if (deadline && Clock::now() >= *deadline) return batch;
    }
  }

 private:
  // Reads every pending event without blocking.
  void drain(WatchBatch& batch) {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) batch.errors.push_back(watchError("read", "", errno));
        break;
      }
      if (n == 0) break;
      for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
        take(*ev, batch);
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
    batch.ended = dirs_.empty();
  }

  void take(const inotify_event& ev, WatchBatch& batch) {
    if (ev.mask & IN_Q_OVERFLOW) {
      batch.errors.push_back(ErrWatchOverflow);
      return;
    }
    auto it = dirs_.find(ev.wd);
    if (it == dirs_.end()) return;
    if (ev.mask & IN_IGNORED) {  // the watch is gone: the directory was removed or unmounted
      batch.errors.push_back(Error(sprintf("%s is no longer watched: it was removed", it->second)));
      dirs_.erase(it);
      return;
    }
    if (ev.mask & IN_MOVE_SELF) {  // its path now names something else, or nothing
      batch.errors.push_back(Error(sprintf("%s is no longer watched: it was moved or renamed", it->second)));
      ::inotify_rm_watch(fd_, ev.wd);  // its IN_IGNORED follows and is not reported again
      dirs_.erase(it);
      return;
    }
    if (ev.len == 0 || ev.name[0] == '\0') return;  // the directory itself
    batch.paths.push_back(joinPath(it->second, ev.name));
  }

  int fd_;
  std::map<int, std::string> dirs_;  // watch descriptor -> directory as given
};

}  // namespace

Result<std::unique_ptr<Watcher>> newWatcher() {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return fail(watchError("inotify_init1", "", errno));
  return std::unique_ptr<Watcher>(new InotifyWatcher(fd));
}

#else

Result<std::unique_ptr<Watcher>> newWatcher() {
  return fail(Error("watching files for changes is not supported on this system yet"));
}

#endif

}  // namespace tb::os
