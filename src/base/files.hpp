// Files as the tool reads and writes them: whole-file reads, the ways of writing a
// file, and directory trees with a mode. Errors read like Go's os errors ("open PATH:
// no such file or directory").
//
// Writing a file: one routine for each kind of file.
//   what is written                            routine            how
//   settings files, agent configs, a scaffold, atomicReplace      a temporary file beside it,
//   .env.local: whole files the tool edits                        flushed, given 0600 and
//                                                                 renamed over the target
//   the files of a theme checkout              replaceIfChanged   left alone when it holds the
//                                              (replaceFile)      bytes, else renamed over; a
//                                                                 link there is replaced
//   a file to write through, not replace (a    writeIfChanged     left alone when unchanged,
//   link or device the user put there)                            else truncated and rewritten
//   an output file the user names (-o),        replaceWhole       renamed over a regular file;
//   written at once                                               a FIFO, device or link is
//                                                                 written as a stream
//   the same, written in pieces (an export)    OutputFile         renamed into place by commit()
#pragma once

#include <sys/types.h>

#include <cstdint>

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/path.hpp"  // the paths every routine here takes

namespace tb {

// Wrapped (not shown) in every error of this module whose cause is a missing file or
// directory (ENOENT), so callers can test err.is(ErrNotExist). Text "file does not exist".
extern const Error ErrNotExist;
// Likewise for EEXIST and ENOTEMPTY ("file already exists") and for EACCES and EPERM
// ("permission denied").
extern const Error ErrExist;
extern const Error ErrPermission;

// Go's *PathError text, "OP PATH: <errno text>", with the errno text starting in
// lower case as Go's are, and the matching sentinel above wrapped.
Error pathError(std::string_view op, std::string_view path, int errnum);

// The whole content of a file. Errors: "open PATH: ...", "read PATH: ...".
Result<std::string> readFile(const std::string& path);

// The same into `out`, which is replaced (emptied on failure) and keeps its capacity,
// so that one buffer serves many files without growing again.
Status readFileInto(const std::string& path, std::string& out);

// Reads a regular file whole without ever waiting on it: it is opened without blocking,
// and anything but a regular file (a pipe, a device, a directory) is refused, as is a
// file larger than `limit` bytes, before any of it is read. `what` names the kind of
// file in that message ("a template"). Errors: "open PATH: ...", "PATH is not a regular
// file", "PATH is 1.5 GiB, over the 16 MiB limit for a template", "read PATH: ...".
Status readRegularInto(const std::string& path, std::string& out, uint64_t limit, std::string_view what);
Result<std::string> readRegular(const std::string& path, uint64_t limit, std::string_view what);

// The refusals of readRegularInto: "PATH is not a regular file" and the size limit's.
Error notRegularError(std::string_view path);
Error sizeLimitError(std::string_view path, uint64_t size, uint64_t limit, std::string_view what);

// A byte count for people: "512 bytes", "1.5 KiB", "16 MiB", "100 GiB".
std::string byteSize(uint64_t n);

// A file opened for reading now and read later, closed when the object goes: opening
// every file of a set before reading any lets a failure to open one come before any
// work is done.
class FileReader {
 public:
  FileReader() = default;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  FileReader(FileReader&& other) noexcept { *this = std::move(other); }
  FileReader& operator=(FileReader&& other) noexcept;
  ~FileReader();

  // Opens `path`, closing what was open; 0 or the errno of the failing open. With
  // `wait` false the open never waits (on a pipe with no writer, for one), and reads
  // of anything but a regular file may fail for want of data: ask `regular` first.
  int open(const std::string& path, bool wait = true);
  bool isOpen() const { return fd_ >= 0; }
  void close();
  // Whether what is open is a regular file; its size, so learnt, sizes the read.
  bool regular();
  // The size learnt by `regular` (-1 before).
  off_t size() const { return size_; }
  // As readFileInto, from the open file. Errors: "read PATH: ..."; with `limit`, a file
  // that grows past it while being read gives sizeLimitError.
  Status readInto(std::string& out, uint64_t limit = UINT64_MAX, std::string_view what = {});

 private:
  int fd_ = -1;
  off_t size_ = -1;  // known from `regular`
  std::string path_;
};

// Replaces `path` with `bytes` so that a reader sees the old file or the whole new one:
// a temporary file `tempPrefix` + a random suffix in the same directory (the current
// directory when the path has none), written, flushed to disk, closed, given 0600, and
// renamed over the target. The temporary file is removed on every failure. Errors:
// "could not write near PATH: ..." (creating the temporary file), "could not write PATH: ..."
// (writing or closing it), "could not set permissions on PATH: ...", and the rename's own
// "rename OLD NEW: ...".
Status atomicReplace(const std::string& path, std::string_view bytes, const std::string& tempPrefix);

// Replaces `path` with `bytes` by a rename, so that it holds the old bytes or all the new
// ones whatever happens meanwhile (a full disk, a kill): a temporary file `tempPrefix` +
// a random suffix in the same directory is written and closed, then renamed over the
// target, and removed on every failure. A link at `path` is itself replaced, never
// written through. A new file gets `mode` less the umask; an existing regular file
// keeps its permissions. Not flushed to disk (atomicReplace is, for settings files).
// Errors name the target: "open PATH: ...", "write PATH: ...", "close PATH: ...",
// "rename PATH: ...".
Status replaceFile(const std::string& path, std::string_view bytes, mode_t mode, const std::string& tempPrefix);

// replaceFile unless the file at `path` is a regular file that already holds exactly
// `bytes` (then nothing is written and its modification time stays; false). It is
// looked at without waiting: a pipe there is replaced, not read.
Result<bool> replaceIfChanged(const std::string& path, std::string_view bytes, mode_t mode,
                              const std::string& tempPrefix);

// Writes `bytes` to `path` so that a reader never sees a cut file: a temporary file in
// the same directory, written, flushed, given 0600 and renamed over the target (removed
// on every failure). A target that exists and is not a regular file (a device, a pipe,
// a symbolic link) is written directly instead, so that it stays what it is. Errors are
// the failing operation's own ("open PATH: ...", "write PATH: ...", "rename OLD NEW:
// ..."), for the caller to wrap.
Status replaceWhole(const std::string& path, std::string_view bytes);

// When the file exists, is readable and holds exactly `bytes`, does nothing and returns
// false (its modification time stays). Otherwise creates or truncates it in place
// (`mode`, less the umask, applies when it is created), writes `bytes` and returns true.
// Errors: "open PATH: ...", "write PATH: ...", "close PATH: ...".
Result<bool> writeIfChanged(const std::string& path, std::string_view bytes, mode_t mode);

// Creates the directory and any missing parents with `mode` (less the umask), as Go's
// os.MkdirAll. An existing directory is fine; an existing file is "mkdir PATH: not a
// directory"; other failures "mkdir PATH: ..." naming the directory that failed.
Status mkdirAll(const std::string& path, mode_t mode);

// An output file written in pieces and replaced whole (an export): a regular file, or
// a path that does not exist yet, is written as a temporary file in the same directory
// that commit() moves over it in one rename, so a failure or an interruption leaves the
// previous file as it was; the temporary file is removed on every failure and when the
// object goes without a commit. Anything else (a FIFO, /dev/stdout) is written directly.
// A new file gets 0666 less the umask; a replaced one keeps its mode. Errors name
// `shown`: "open SHOWN: ...", "write SHOWN: ...", "close SHOWN: ...", "rename ...".
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  Status open(const std::string& path, const std::string& shown);
  Status write(std::string_view bytes);
  // Flushes, closes and renames into place.
  Status commit();

 private:
  int fd_ = -1;
  std::string target_, temp_, shown_;
  uint64_t registered_ = 0;  // the temporary file's entry in the registry (temp_files.hpp)
};

}  // namespace tb
