// A file-change watcher for a few directories, each watched on its own (not
// recursively): it reports the path of every entry that was created, written,
// removed, renamed or given new permissions, and its own troubles as errors. On Linux
// it is inotify read on the caller's thread: wait() polls the inotify descriptor
// together with the cancellation context, so no thread runs beside the caller.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/cancel.hpp"
#include "base/error.hpp"
#include "base/format.hpp"

namespace tb::os {

// Carried by the error reported when the system dropped changes because too many
// came at once: some paths were never reported, so anything may have changed.
extern const Error ErrWatchOverflow;

// What wait() collected, in the order the system reported it.
struct WatchBatch {
  std::vector<std::string> paths;  // each a watched directory joined with an entry's name
  std::vector<Error> errors;
  bool ended = false;  // no directory is watched any more: nothing further will come
};

class Watcher {
 public:
  virtual ~Watcher() = default;
  // Starts watching the entries of `dir`; the paths reported start with `dir` as given.
  // An error gives the system's reason (and which limit to raise when it is one).
  virtual Status add(const std::string& dir) = 0;
  // Returns what is pending; when nothing is, waits until something is, `cancel` is
  // done, or `timeout` has passed (none: no limit), and then returns what is pending.
  virtual WatchBatch wait(const CancelContext& cancel, std::optional<Duration> timeout) = 0;
};

// A watcher watching nothing yet. Fails when the system refuses one (for example at
// its limit of inotify instances) or has no watcher this tool can use.
Result<std::unique_ptr<Watcher>> newWatcher();

}  // namespace tb::os
