#include "base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>
#include <utility>

#include "base/format.hpp"
#include "base/path.hpp"
#include "base/random.hpp"
#include "base/temp_files.hpp"

namespace tb {

const Error ErrNotExist("file does not exist");
const Error ErrExist("file already exists");
const Error ErrPermission("permission denied");
const Error ErrWriteRefused("refusing to write through a link or outside the directory");

namespace {

std::string errnoText(int errnum) {
  std::string text = std::strerror(errnum);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::vector<Error> sentinelFor(int errnum) {
  switch (errnum) {
    case ENOENT: return {ErrNotExist};
    case EEXIST:
    case ENOTEMPTY: return {ErrExist};
    case EACCES:
    case EPERM: return {ErrPermission};
    default: return {};
  }
}

// Closes fd, retrying nothing: on Linux the descriptor is gone even when close fails.
int closeFd(int fd) { return ::close(fd) == 0 ? 0 : errno; }

// Writes all of `bytes`; 0 or the errno of the failing write.
int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int openRetry(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Replaces out with the rest of fd, read straight into its buffer; 0 or the errno of
// the failing read (EFBIG once more than `max` bytes have come). `size` is the file's
// size when the caller knows it, else -1. A regular file gets room for exactly its
// size, then a small read on the stack tells its end from bytes it gained meanwhile, so
// the buffer holds what was read and no more (a file that grows is read to its end,
// the room doubling as it comes). Keeps out's capacity, so a buffer used for many files
// is allocated once. The end is only ever taken from a read of 0 bytes: some file
// systems return short reads before it.
int readAll(int fd, std::string& out, off_t size = -1, size_t max = SIZE_MAX) {
  struct stat st {};
  if (size < 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size = st.st_size;
  out.clear();
  size_t len = 0;
  size_t room = size > 0 ? std::min(static_cast<size_t>(size), max) : 0;
  for (;;) {
    if (len < room) {
      ssize_t got = 0;
      int err = 0;
      out.resize_and_overwrite(room, [&](char* p, size_t n) {
        got = ::read(fd, p + len, n - len);
        if (got < 0) err = errno;
        if (got > 0) len += static_cast<size_t>(got);
        return len;
      });
      if (got < 0 && err != EINTR) return err;
      if (got == 0) return 0;
      continue;
    }
    char probe[4096];
    const ssize_t got = ::read(fd, probe, sizeof probe);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    const auto n = static_cast<size_t>(got);
    if (n > max - len) return EFBIG;
    room = std::max({len + n, 2 * len, size_t(64 * 1024)});
    out.resize_and_overwrite(room, [&](char* p, size_t) {
      std::memcpy(p + len, probe, n);
      len += n;
      return len;
    });
  }
}

// A random suffix for a temporary name; falls back on the pid and a counter when the
// kernel's random source fails (uniqueness is what matters here, and O_EXCL checks it).
std::string tempSuffix() {
  uint8_t bytes[6];
  if (secureRandom(bytes)) return hexEncode(std::span<const uint8_t>(bytes, sizeof bytes));
  static unsigned counter = 0;
  return std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

}  // namespace

Error pathError(std::string_view op, std::string_view path, int errnum) {
  std::string text;
  text.reserve(op.size() + path.size() + 32);
  text.append(op).append(" ").append(path).append(": ").append(errnoText(errnum));
  return Error(std::move(text), sentinelFor(errnum));
}

FileReader::~FileReader() { close(); }

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    path_ = std::move(other.path_);
  }
  return *this;
}

int FileReader::open(const std::string& path, bool wait) {
  close();
  size_ = -1;
  path_ = path;
  fd_ = openRetry(path.c_str(), wait ? O_RDONLY : O_RDONLY | O_NONBLOCK);
  return fd_ < 0 ? errno : 0;
}

void FileReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool FileReader::regular() {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size_ = st.st_size;
  return true;
}

Status FileReader::readInto(std::string& out, uint64_t limit, std::string_view what) {
  const size_t max = limit >= SIZE_MAX ? SIZE_MAX : static_cast<size_t>(limit);
  if (const int err = readAll(fd_, out, size_, max); err != 0) {
    out.clear();
    if (err == EFBIG && limit != UINT64_MAX) return fail(sizeLimitError(path_, limit + 1, limit, what));
    return fail(pathError("read", path_, err));
  }
  return {};
}

std::string byteSize(uint64_t n) {
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (n < 1024) return std::to_string(n) + (n == 1 ? " byte" : " bytes");
  double v = static_cast<double>(n);
  size_t unit = 0;
  for (v /= 1024; v >= 1024 && unit + 1 < std::size(kUnits); v /= 1024) unit++;
  std::string text = sprintf("%.1f", v);
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return text + " " + kUnits[unit];
}

Error notRegularError(std::string_view path) { return Error(std::string(path) + " is not a regular file"); }

Error sizeLimitError(std::string_view path, uint64_t size, uint64_t limit, std::string_view what) {
  const std::string over = size > limit && size == limit + 1 ? "more than " + byteSize(limit) : byteSize(size);
  return errorf("%s is %s, over the %s limit for %s", path, over, byteSize(limit), what);
}

Status readRegularInto(const std::string& path, std::string& out, uint64_t limit, std::string_view what) {
  out.clear();
  FileReader file;
  if (const int err = file.open(path, false); err != 0) return fail(pathError("open", path, err));
  if (!file.regular()) return fail(notRegularError(path));
  if (static_cast<uint64_t>(file.size()) > limit)
    return fail(sizeLimitError(path, static_cast<uint64_t>(file.size()), limit, what));
  return file.readInto(out, limit, what);
}

Result<std::string> readRegular(const std::string& path, uint64_t limit, std::string_view what) {
  std::string out;
  if (Status st = readRegularInto(path, out, limit, what); !st) return fail(st.error());
  return out;
}

Status readFileInto(const std::string& path, std::string& out) {
  FileReader file;
  if (const int err = file.open(path); err != 0) {
    out.clear();
    return fail(pathError("open", path, err));
  }
  return file.readInto(out);
}

Result<std::string> readFile(const std::string& path) {
  std::string out;
  if (Status st = readFileInto(path, out); !st) return fail(st.error());
  return out;
}

Status atomicReplace(const std::string& path, std::string_view bytes, const std::string& tempPrefix) {
  std::string dir = dirName(path);
  // As Go's os.CreateTemp names it: the directory, a separator and the prefix.
  const std::string base = (dir.back() == '/' ? dir : dir + "/") + tempPrefix;

  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 10000; attempt++) {
    tmp = base + tempSuffix();
    fd = openRetry(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) {
    const int err = errno;
    return fail(errorf("could not write near %s: %w", path, pathError("createtemp", base + "*", err)));
  }

  // From here every way out removes the temporary file; after the rename the name is
  // gone and nothing is removed.
  const TempFileGuard registered(tmp);
  const auto failWith = [&](Error e) {
    ::unlink(tmp.c_str());
    return fail(std::move(e));
  };
  if (int err = writeAll(fd, bytes); err != 0) {
    ::close(fd);
    return failWith(errorf("could not write %s: %w", path, pathError("write", tmp, err)));
  }
  // Flushed before the rename, so that a crash cannot leave an empty file in its place.
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return failWith(errorf("could not write %s: %w", path, pathError("sync", tmp, err)));
  }
  if (int err = closeFd(fd); err != 0) {
    return failWith(errorf("could not write %s: %w", path, pathError("close", tmp, err)));
  }
  if (::chmod(tmp.c_str(), 0600) != 0) {
    const int err = errno;
    return failWith(errorf("could not set permissions on %s: %w", path, pathError("chmod", tmp, err)));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    // Go's *LinkError: "rename OLD NEW: <errno text>".
    return failWith(Error("rename " + tmp + " " + path + ": " + errnoText(err), sentinelFor(err)));
  }
  return {};
}

Status replaceFile(const std::string& path, std::string_view bytes, mode_t mode, const std::string& tempPrefix) {
  const std::string dir = dirName(path);
  const std::string base = (dir.back() == '/' ? dir : dir + "/") + tempPrefix;
  // An existing regular file keeps its permissions; a link is replaced, not followed.
  struct stat st {};
  const bool keepMode = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  std::string tmp;
  int fd = -1;
  // One random part per process and a counter: a theme of many files draws on the
  // random source once, and O_EXCL still checks every name.
  static const std::string process = tempSuffix();
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 10000; attempt++) {
    tmp = base + process + "-" + std::to_string(++counter);
    fd = openRetry(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, keepMode ? 0600 : mode);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return fail(pathError("open", path, errno));
  const TempFileGuard registered(tmp);
  const auto failWith = [&](Error e) {
    ::unlink(tmp.c_str());
    return fail(std::move(e));
  };
  if (int err = writeAll(fd, bytes); err != 0) {
    ::close(fd);
    return failWith(pathError("write", path, err));
  }
  if (keepMode && ::fchmod(fd, st.st_mode & 07777) != 0) {
    const int err = errno;
    ::close(fd);
    return failWith(pathError("chmod", path, err));
  }
  if (int err = closeFd(fd); err != 0) return failWith(pathError("close", path, err));
  if (::rename(tmp.c_str(), path.c_str()) != 0) return failWith(pathError("rename", path, errno));
  return {};
}

Result<bool> replaceIfChanged(const std::string& path, std::string_view bytes, mode_t mode,
                              const std::string& tempPrefix) {
  FileReader current;
  if (current.open(path, false) == 0 && current.regular() && static_cast<uint64_t>(current.size()) == bytes.size()) {
    std::string held;
    if (current.readInto(held, bytes.size()) && held == bytes) return false;
  }
  current.close();
  if (Status st = replaceFile(path, bytes, mode, tempPrefix); !st) return fail(st.error());
  return true;
}

Status mkdirAll(const std::string& path, mode_t mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(pathError("mkdir", path, ENOTDIR));
  }
  // Create the parent first: strip trailing slashes, then the last element.
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') end--;
  size_t slash = path.rfind('/', end - 1);
  if (slash != std::string::npos && slash > 0) {
    std::string parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    if (auto s = mkdirAll(parent, mode); !s) return s;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    const int err = errno;
    // Someone else may have made it meanwhile; a directory there is all that is asked.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return fail(pathError("mkdir", path, err));
  }
  return {};
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
  if (registered_) unregisterTempFile(registered_);
}

namespace {

mode_t newFileMode(mode_t mode) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mode & ~mask;
}

Error refusal(std::string_view shown, std::string_view what) {
  return Error("refusing to write " + std::string(shown) + ": " + std::string(what), {ErrWriteRefused});
}

bool isStream(mode_t m) { return S_ISFIFO(m) || S_ISCHR(m) || S_ISBLK(m) || S_ISSOCK(m); }

// Opens a FIFO or a device for writing. A FIFO without a reader would block the open
// for good, so it is opened without waiting, again and again until a reader comes or
// `cancel` is done; the descriptor then blocks as usual.
int openStream(const std::string& path, const CancelContext& cancel, std::optional<Error>& cancelled) {
  for (;;) {
    const int fd = openRetry(path.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK);
    if (fd >= 0) {
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO) return -1;
    if (auto err = cancel.err()) {
      cancelled = *err;
      return -1;
    }
    cancel.sleepFor(std::chrono::milliseconds(50));
  }
}

}  // namespace

Status OutputFile::open(const std::string& path, const std::string& shown, const CancelContext& cancel,
                        mode_t newMode) {
  shown_ = shown;
  target_ = path;
  struct stat st {};
  bool exists = ::lstat(path.c_str(), &st) == 0;
  bool stream = path.starts_with("/dev/") || (exists && isStream(st.st_mode));
  if (!stream && exists && S_ISLNK(st.st_mode)) {
    // Followed to its final target, as cp follows it; a link to nowhere is refused.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
      const int err = errno;
      if (err == ENOENT && ::stat(path.c_str(), &st) != 0) return fail(refusal(shown, "it is a dangling symbolic link"));
      return fail(pathError("open", shown, err));
    }
    target_ = real;
    ::free(real);
    exists = ::stat(target_.c_str(), &st) == 0;
    stream = target_.starts_with("/dev/") || (exists && isStream(st.st_mode));
  }
  if (stream) {
    std::optional<Error> cancelled;
    fd_ = openStream(target_, cancel, cancelled);
    if (cancelled) return fail(errorf("open %s: %w", shown, *cancelled));
    if (fd_ < 0) return fail(pathError("open", shown, errno));
    return {};
  }
  if (exists && S_ISDIR(st.st_mode)) return fail(pathError("open", shown, EISDIR));
  const mode_t mode = exists ? (st.st_mode & 07777) : newFileMode(newMode);
  const std::string dir = dirName(target_);
  const std::string base = (dir.back() == '/' ? dir : dir + "/") + "." + baseName(target_) + ".tmp-";
  for (int attempt = 0; attempt < 10000; attempt++) {
    temp_ = base + tempSuffix();
    fd_ = openRetry(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ < 0) {
    const int err = errno;
    temp_.clear();
    return fail(pathError("open", shown, err));
  }
  registered_ = registerTempFile(temp_);
  if (::fchmod(fd_, mode) != 0) return fail(pathError("chmod", shown, errno));
  return {};
}

Status OutputFile::write(std::string_view bytes) {
  if (fd_ < 0) return fail(pathError("write", shown_, EBADF));
  if (int err = writeAll(fd_, bytes); err != 0) return fail(pathError("write", shown_, err));
  return {};
}

Status OutputFile::commit() {
  if (fd_ < 0) return fail(pathError("close", shown_, EBADF));
  const int fd = fd_;
  fd_ = -1;
  if (temp_.empty()) {
    if (int err = closeFd(fd); err != 0) return fail(pathError("close", shown_, err));
    return {};
  }
  // Flushed before the rename, so that a crash cannot leave an empty file in its place.
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(pathError("sync", shown_, err));
  }
  if (int err = closeFd(fd); err != 0) return fail(pathError("close", shown_, err));
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    return fail(Error("rename " + temp_ + " " + shown_ + ": " + errnoText(err), sentinelFor(err)));
  }
  temp_.clear();
  unregisterTempFile(registered_);
  registered_ = 0;
  return {};
}

Status writeOutput(const std::string& path, const std::string& shown, std::string_view bytes, mode_t mode,
                   const CancelContext& cancel) {
  OutputFile file;
  if (Status st = file.open(path, shown, cancel, mode); !st) return st;
  if (Status st = file.write(bytes); !st) return st;
  return file.commit();
}

Error writeError(std::string_view format, std::string_view shown, const Error& err) {
  if (err.is(ErrWriteRefused)) return err;
  return errorf(format, shown, err);
}

namespace {

// The directory that holds `rel` inside `dir`, opened without following a link below
// `dir`; `leaf` gets the file's name. With `dirMode`, missing directories are created.
Result<int> openManagedParent(const std::string& dir, const std::string& shownDir, const std::string& rel,
                              mode_t dirMode, std::string& leaf) {
  const std::string shown = shownDir.empty() || rel.starts_with('/') ? rel : joinPath(shownDir, rel);
  std::vector<std::string> parts;
  for (size_t at = 0; at <= rel.size();) {
    size_t end = rel.find('/', at);
    if (end == std::string::npos) end = rel.size();
    std::string part = rel.substr(at, end - at);
    if (part == "..") return fail(refusal(shown, "it is outside " + (shownDir.empty() ? "." : shownDir)));
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    at = end + 1;
  }
  if (rel.starts_with('/') || parts.empty())
    return fail(refusal(shown, "it is not a file inside " + (shownDir.empty() ? "." : shownDir)));
  leaf = parts.back();
  parts.pop_back();
  int fd = openRetry(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return fail(pathError("open", shownDir.empty() ? "." : shownDir, errno));
  std::string walked = shownDir;
  for (const std::string& part : parts) {
    walked = walked.empty() ? part : joinPath(walked, part);
    int next = -1;
    do {
      next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (next < 0 && errno == EINTR);
    if (next < 0 && errno == ENOENT && dirMode != 0) {
      if (::mkdirat(fd, part.c_str(), dirMode) != 0 && errno != EEXIST) {
        const int err = errno;
        ::close(fd);
        return fail(pathError("mkdir", walked, err));
      }
      next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      const int err = errno;
      struct stat st {};
      const bool link = ::fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      ::close(fd);
      if (link) return fail(refusal(shown, walked + " is a symbolic link"));
      return fail(pathError("open", walked, err));
    }
    ::close(fd);
    fd = next;
  }
  struct stat st {};
  if (::fstatat(fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    ::close(fd);
    return fail(refusal(shown, "it is a symbolic link"));
  }
  return fd;
}

}  // namespace

Status checkManaged(const std::string& dir, const std::string& shownDir, const std::string& rel) {
  std::string leaf;
  auto fd = openManagedParent(dir, shownDir, rel, 0, leaf);
  if (!fd) {
    if (fd.error().is(ErrNotExist)) return {};  // nothing there yet, so nothing to refuse
    return fail(fd.error());
  }
  ::close(*fd);
  return {};
}

Status writeManaged(const std::string& dir, const std::string& shownDir, const std::string& rel,
                    std::string_view bytes, const ManagedWrite& how) {
  const std::string shown = shownDir.empty() ? rel : joinPath(shownDir, rel);
  std::string leaf;
  auto parent = openManagedParent(dir, shownDir, rel, how.dirMode, leaf);
  if (!parent) return fail(parent.error());
  const int dfd = *parent;
  struct stat st {};
  const bool keep = !how.fixedMode && ::fstatat(dfd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
  const mode_t mode = how.fixedMode ? how.mode : keep ? (st.st_mode & 07777) : newFileMode(how.mode);
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 10000; attempt++) {
    tmp = how.tempPrefix + tempSuffix();
    do {
      fd = ::openat(dfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) {
    const int err = errno;
    ::close(dfd);
    return fail(pathError("open", shown, err));
  }
  const auto failWith = [&](Error e) {
    ::unlinkat(dfd, tmp.c_str(), 0);
    ::close(dfd);
    return fail(std::move(e));
  };
  if (int err = writeAll(fd, bytes); err != 0) {
    ::close(fd);
    return failWith(pathError("write", shown, err));
  }
  if (::fchmod(fd, mode) != 0) {
    const int err = errno;
    ::close(fd);
    return failWith(pathError("chmod", shown, err));
  }
  if (how.sync && ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return failWith(pathError("sync", shown, err));
  }
  if (int err = closeFd(fd); err != 0) return failWith(pathError("close", shown, err));
  if (::renameat(dfd, tmp.c_str(), dfd, leaf.c_str()) != 0) return failWith(pathError("rename", shown, errno));
  ::close(dfd);
  return {};
}

}  // namespace tb
