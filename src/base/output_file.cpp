#include "base/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.hpp"

namespace tb {

Status replaceWhole(const std::string& path, std::string_view bytes) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);  // a dangling link: its target
    if (fd < 0) return fail(pathError("open", path, errno));
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int err = errno;
        ::close(fd);
        return fail(pathError("write", path, err));
      }
      done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) return fail(pathError("close", path, errno));
    return {};
  }
  Status done = atomicReplace(path, bytes, "." + baseName(path) + ".tmp-");
  if (done) return done;
  // atomicReplace says "could not write PATH: <cause>"; the caller says that already.
  const Error& e = done.error();
  if (e.message().starts_with("rename ") || e.causes().empty()) return done;
  return fail(e.causes().front());
}

}  // namespace tb
