// Files as the tool reads and writes them: whole-file reads, the ways of writing a
// file, and directory trees with a mode. Errors read like Go's os errors ("open PATH:
// no such file or directory").
//
// Writing a file: one routine for each kind of file.
//   what is written                            routine            how
//   a file in a directory the tool manages:    writeManaged       a temporary file beside it,
//   content, .env.local, .tamborel.json, a                        renamed over the target; a
//   scaffold, an agent config it edits                            link on the way or at the
//                                                                 file is refused (checkManaged
//                                                                 asks first), never followed
//   the global settings file                   atomicReplace      a temporary file beside it,
//                                                                 flushed, given 0600 and
//                                                                 renamed over the target
//   the files of a theme checkout              replaceIfChanged   left alone when it holds the
//                                              (replaceFile)      bytes, else renamed over; a
//                                                                 link there is replaced
//   an output file the user names (-o),        writeOutput        a link is followed to its
//   written at once                                               target, as cp does, and the
//                                                                 target replaced by a rename;
//                                                                 a dangling link is refused; a
//                                                                 FIFO or device is a stream
//   the same, written in pieces (an export)    OutputFile         the same, renamed by commit()
#pragma once

#include <sys/types.h>

#include <cstdint>

#include <string>
#include <string_view>
#include <utility>

#include "base/cancel.hpp"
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
// Wrapped in every refusal to write through a symbolic link or outside a managed
// directory ("refusing to write PATH: it is a symbolic link"); such a refusal names the
// file already and is shown as it is, never wrapped again (writeError).
extern const Error ErrWriteRefused;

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
  // The open descriptor (-1 when nothing is open), still owned by this object.
  int fd() const { return fd_; }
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

// How writeManaged writes: the mode of a new file (less the umask), whether a replaced
// regular file keeps its own mode instead (`fixedMode` gives every file exactly `mode`),
// the mode of the directories it creates on the way (0: a missing one is an error),
// whether the file is flushed to disk before the rename, and the temporary file's prefix.
struct ManagedWrite {
  mode_t mode = 0600;
  bool fixedMode = false;
  mode_t dirMode = 0;
  bool sync = false;
  std::string tempPrefix = ".tamborel-";
};

// How a settings file is written (.env.local, the project file, an agent config):
// always exactly 0600, flushed before the rename.
inline ManagedWrite settingsWrite(std::string tempPrefix) {
  return {.mode = 0600, .fixedMode = true, .sync = true, .tempPrefix = std::move(tempPrefix)};
}

// Writes `bytes` to the file `rel` inside the managed directory `dir` (taken as it is,
// a link the user made included), whole: a temporary file in the file's directory,
// then a rename. Nothing inside `dir` is followed: a symbolic link at `rel`, or at any
// directory between `dir` and it, is refused and nothing is written; so is a `rel` that
// is absolute or climbs out with "..". `shownDir` is `dir` as the user knows it; the
// messages name paths under it: "refusing to write content/pages/x.md: it is a symbolic
// link", "refusing to write content/pages/x.md: content/pages is a symbolic link" (both
// ErrWriteRefused); other failures are the operation's own, naming the file ("open
// content/pages/x.md: ...", "write ...", "rename ..."). The temporary file is removed on
// every failure.
Status writeManaged(const std::string& dir, const std::string& shownDir, const std::string& rel,
                    std::string_view bytes, const ManagedWrite& how = {});

// The refusals of writeManaged alone, for a command that must know before it acts (a
// push that writes an id back after creating the item): nothing is created or written.
Status checkManaged(const std::string& dir, const std::string& shownDir, const std::string& rel);

// `err` wrapped in `format` ("could not write %s: %w") with `shown`, unless it is a
// refusal of a link, which names the file already and is returned as it is.
Error writeError(std::string_view format, std::string_view shown, const Error& err);

// Writes `bytes` to an output file the user named, as OutputFile does, in one go; a
// new file gets `mode` less the umask.
Status writeOutput(const std::string& path, const std::string& shown, std::string_view bytes, mode_t mode,
                   const CancelContext& cancel = CancelContext::background());

// Creates the directory and any missing parents with `mode` (less the umask), as Go's
// os.MkdirAll. An existing directory is fine; an existing file is "mkdir PATH: not a
// directory"; other failures "mkdir PATH: ..." naming the directory that failed.
Status mkdirAll(const std::string& path, mode_t mode);

// An output file the user names (-o), written in pieces and replaced whole: a link is
// followed to its final target, as cp does, and that target (a regular file, or a path
// that does not exist yet) is written as a temporary file beside it that commit() moves
// over it in one rename, so a failure or an interruption leaves the previous file as it
// was; the temporary file is removed on every failure and when the object goes without
// a commit. A dangling link is refused, as cp refuses it ("refusing to write SHOWN: it
// is a dangling symbolic link", ErrWriteRefused). A FIFO, a device and anything under
// /dev (/dev/stdout) are written as a stream; a FIFO's open waits for a reader until
// `cancel` is done, then fails with the cancellation. A new file gets `mode` (0666)
// less the umask; a replaced one keeps its mode. Errors name `shown`: "open SHOWN: ...", "write
// SHOWN: ...", "close SHOWN: ...", "rename ...".
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  Status open(const std::string& path, const std::string& shown,
              const CancelContext& cancel = CancelContext::background(), mode_t mode = 0666);
  Status write(std::string_view bytes);
  // Flushes, closes and renames into place.
  Status commit();

 private:
  int fd_ = -1;
  std::string target_, temp_, shown_;
  uint64_t registered_ = 0;  // the temporary file's entry in the registry (temp_files.hpp)
};

}  // namespace tb
