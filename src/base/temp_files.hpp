// The temporary files this process is writing (the atomic writers' names beside their
// targets), so that a process that must end at once can still remove them.
#pragma once

#include <cstdint>
#include <string>

namespace tb {

// Registers `path` while it exists and is not yet renamed into place.
uint64_t registerTempFile(std::string path);
// Forgets an entry (after the rename, or after the writer removed the file itself).
void unregisterTempFile(uint64_t handle);
// Removes every registered file; for the last-resort exit of a cancelled command.
void removeTempFiles();

// Registers a path for the life of the guard.
class TempFileGuard {
 public:
  explicit TempFileGuard(std::string path) : handle_(registerTempFile(std::move(path))) {}
  ~TempFileGuard() { unregisterTempFile(handle_); }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

 private:
  uint64_t handle_;
};

}  // namespace tb
