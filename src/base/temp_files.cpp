#include "base/temp_files.hpp"

#include <unistd.h>

#include <map>
#include <mutex>

namespace tb {
namespace {

struct Registry {
  std::mutex mu;
  std::map<uint64_t, std::string> paths;
  uint64_t next = 1;
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: used until the process ends
  return *r;
}

}  // namespace

uint64_t registerTempFile(std::string path) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  const uint64_t handle = r.next++;
  r.paths.emplace(handle, std::move(path));
  return handle;
}

void unregisterTempFile(uint64_t handle) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.paths.erase(handle);
}

void removeTempFiles() {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  for (const auto& [handle, path] : r.paths) ::unlink(path.c_str());
  r.paths.clear();
}

}  // namespace tb
