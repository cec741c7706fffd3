/*
 * Tests the file helpers: whole-file reads, size-limited reads of regular files, atomic
 * replacement through a temporary file with a caller-given prefix, managed writes under a root
 * that refuse symbolic links and escapes, and creation of directory chains. Each test works in a
 * fresh directory that SetUp makes and TearDown removes. Most tests end by checking that no name
 * with the temporary prefix is left, which shows that a finished or failed replace cleaned up
 * after itself. Error messages are compared whole in the "op path: reason" form, and sentinels
 * such as ErrNotExist are checked by identity with is().
 */
#include "base/files.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tb {
namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards (permissions restored first).
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the six X characters in place, so after the call tmpl holds the name of the
    // directory it created.
    char tmpl[] = "/tmp/tb-files-XXXXXX";
    // ASSERT ends the test at once if no directory could be made, so no test body runs with an
    // empty dir.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  // Owner permissions are added back first because some tests leave a 0500 directory behind, and
  // remove_all cannot empty a directory it may not write to.
  void TearDown() override {
    // Errors go into ec and are ignored, so cleanup never throws and never fails the test on its
    // own.
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(dir, ec)) {
      if (e.is_directory()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
  }
  std::string path(std::string_view name) const { return dir + "/" + std::string(name); }
  // Binary mode writes bytes such as \r\n and NUL unchanged, and the temporary stream is closed at
  // the end of the statement, so the file is complete before the next line reads it.
  void put(std::string_view name, std::string_view bytes) {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  // Names in the directory that begin with the temporary prefix.
  std::vector<std::string> leftovers(const std::string& in) const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(in)) {
      const std::string name = e.path().filename().string();
      // This prefix must match the tempPrefix that the tests pass to atomicReplace and
      // writeManaged, or leftovers would find nothing.
      if (name.starts_with(".tamborel-cfg-")) out.push_back(name);
    }
    return out;
  }
  static mode_t modeOf(const std::string& p) {
    // EXPECT rather than ASSERT is used because gtest ASSERT macros may only appear in functions
    // returning void.
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits,
    // so results compare directly with values like 0600u.
    return st.st_mode & 07777;
  }

  std::string dir;
};

TEST_F(FilesTest, ReadFileReturnsBytesAndGoStyleErrors) {
  // The NUL, \r\n and 0xff bytes show that the content comes back byte for byte, and the explicit
  // length keeps the NUL in the string.
  const std::string bytes("a\0b\r\n\xff", 6);
  put("data.bin", bytes);
  EXPECT_EQ(readFile(path("data.bin")).value(), bytes);
  put("empty", "");
  // An empty file yields an empty value, not an error.
  EXPECT_EQ(readFile(path("empty")).value(), "");

  auto missing = readFile(path("nope.json"));
  ASSERT_FALSE(missing.has_value());
  // A missing file fails at the open step, and its error both carries the "open path: reason" text
  // and wraps ErrNotExist.
  EXPECT_EQ(missing.error().message(), "open " + path("nope.json") + ": no such file or directory");
  EXPECT_TRUE(missing.error().is(ErrNotExist));

  auto isDir = readFile(dir);
  ASSERT_FALSE(isDir.has_value());
  // A directory is reported from the read step, and it is not ErrNotExist, so callers that treat
  // "missing" specially do not confuse the two.
  EXPECT_EQ(isDir.error().message(), "read " + dir + ": is a directory");
  EXPECT_FALSE(isDir.error().is(ErrNotExist));

  // A path that runs through a regular file fails at open with "not a directory".
  auto notDir = readFile(path("data.bin") + "/x");
  ASSERT_FALSE(notDir.has_value());
  EXPECT_EQ(notDir.error().message(), "open " + path("data.bin") + "/x: not a directory");
}

// One buffer read into again and again holds each file exactly, whatever the last one
// held; files whose size the system does not know (as under /proc) are read to the end.
TEST_F(FilesTest, ReadFileIntoReusesTheBufferAndReadsToTheEnd) {
  // The last byte differs from the rest, so a short read, or one that leaves stale bytes from
  // another file, would not compare equal.
  std::string big(200 * 1024, 'x');
  big.back() = 'y';
  put("big", big);
  put("small", "tiny");
  std::string buffer;
  ASSERT_TRUE(readFileInto(path("big"), buffer));
  EXPECT_EQ(buffer, big);
  // Equal capacity after reading a smaller file shows the buffer was reused rather than shrunk or
  // reallocated.
  const size_t capacity = buffer.capacity();
  ASSERT_TRUE(readFileInto(path("small"), buffer));
  EXPECT_EQ(buffer, "tiny");
  EXPECT_EQ(buffer.capacity(), capacity);
  ASSERT_TRUE(readFileInto(path("big"), buffer));
  EXPECT_EQ(buffer, big);

  ASSERT_TRUE(readFileInto("/proc/self/status", buffer));
  // Finding a later line such as "\nPid:" shows the read went past the start of the file.
  EXPECT_NE(buffer.find("\nPid:"), std::string::npos);

  Status missing = readFileInto(path("nope"), buffer);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(ErrNotExist));
  // After a failure the buffer is left empty rather than holding the previous file's content.
  EXPECT_EQ(buffer, "");
}

TEST_F(FilesTest, AtomicReplaceWritesWholeFileWith0600AndLeavesNoTemporary) {
  const std::string target = path("config.json");
  put("config.json", "old");
  ::chmod(target.c_str(), 0644);
  ASSERT_TRUE(atomicReplace(target, "{\n  \"store\": \"\"\n}\n", ".tamborel-cfg-"));
  EXPECT_EQ(readFile(target).value(), "{\n  \"store\": \"\"\n}\n");
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_TRUE(leftovers(dir).empty());

  // A new file, and a path without a directory part (written in the current directory).
  const fs::path before = fs::current_path();
  // The working directory is restored before any ASSERT, so a failure cannot leave the process
  // inside a directory that TearDown deletes.
  fs::current_path(dir);
  auto st = atomicReplace(".tamborel.json", "x", ".tamborel-cfg-");
  fs::current_path(before);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(readFile(path(".tamborel.json")).value(), "x");
  EXPECT_TRUE(leftovers(dir).empty());
}

TEST_F(FilesTest, AtomicReplaceFailedRenameKeepsTargetAndRemovesTemporary) {
  // The target is a directory that is not empty: rename fails.
  fs::create_directories(path("target.json/inside"));
  // Renaming a file onto a non-empty directory fails, which gives a failure after the temporary
  // file was already written.
  auto st = atomicReplace(path("target.json"), "new", ".tamborel-cfg-");
  ASSERT_FALSE(st);
  const std::string& msg = st.error().message();
  // The temporary name has a random tail, so only its directory and prefix, and then the target
  // and reason, are checked.
  EXPECT_TRUE(msg.starts_with("rename " + dir + "/.tamborel-cfg-")) << msg;
  EXPECT_TRUE(msg.ends_with(" " + path("target.json") + ": is a directory")) << msg;
  EXPECT_TRUE(leftovers(dir).empty());
  EXPECT_TRUE(fs::is_directory(path("target.json/inside")));
}

TEST_F(FilesTest, AtomicReplaceCannotCreateTemporary) {
  // The directory part is a file: no temporary file can be made next to the target.
  put("file", "keep");
  auto st = atomicReplace(path("file/config.json"), "x", ".tamborel-cfg-");
  ASSERT_FALSE(st);
  // A failure to create the temporary file is wrapped with the target path, and it names the
  // pattern as the prefix followed by "*" in the target's directory.
  EXPECT_EQ(st.error().message(), "could not write near " + path("file/config.json") + ": createtemp " +
                                      path("file/.tamborel-cfg-*") + ": not a directory");

  auto gone = atomicReplace(path("missing/config.json"), "x", ".tamborel-cfg-");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().message().starts_with("could not write near " + path("missing/config.json")));
  // The wrap keeps the cause, so a missing parent directory is still ErrNotExist.
  EXPECT_TRUE(gone.error().is(ErrNotExist));
}

TEST_F(FilesTest, AtomicReplaceIntoReadOnlyDirectory) {
  // Directory permissions are not enforced for the superuser, so the test could not fail the
  // create step as root.
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  fs::create_directory(path("ro"));
  put("ro/config.json", "old");
  ::chmod(path("ro").c_str(), 0500);
  auto st = atomicReplace(path("ro/config.json"), "new", ".tamborel-cfg-");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "could not write near " + path("ro/config.json") + ": createtemp " +
                                      path("ro/.tamborel-cfg-*") + ": permission denied");
  EXPECT_TRUE(st.error().is(ErrPermission));
  // The old content survives because the failure happens before anything is renamed.
  EXPECT_EQ(readFile(path("ro/config.json")).value(), "old");
}

TEST_F(FilesTest, AtomicReplaceFailedWriteRemovesTemporaryAndKeepsOldFile) {
  // A file size limit makes the write fail part way through, as a full disk would.
  put("config.json", "old");
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ would otherwise kill the process when the limit is passed; while it is ignored, the
  // write returns a "file too large" error instead.
  auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // With a 16-byte limit and 100 bytes to write, the write stops part way, past the point where
  // the temporary file was created.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit and the handler are restored straight after the call and before any ASSERT, so a
  // failing check cannot leave the process limited.
  auto st = atomicReplace(path("config.json"), std::string(100, 'x'), ".tamborel-cfg-");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(st);
  const std::string& msg = st.error().message();
  // The outer wrap names the target, and the inner error names the write to the temporary file.
  EXPECT_TRUE(msg.starts_with("could not write " + path("config.json") + ": write " + dir + "/.tamborel-cfg-"))
      << msg;
  EXPECT_TRUE(msg.ends_with(": file too large")) << msg;
  EXPECT_TRUE(leftovers(dir).empty());
  EXPECT_EQ(readFile(path("config.json")).value(), "old");
}

TEST_F(FilesTest, WriteManagedWritesWholeAndKeepsOrFixesModes) {
  // umask can only be read by setting it, so it is set to 0 and then restored to the value it
  // returned.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // A dirMode makes writeManaged create missing folders; mode applies only to files it creates.
  const ManagedWrite keep{.mode = 0644, .dirMode = 0750, .tempPrefix = ".tamborel-cfg-"};
  ASSERT_TRUE(writeManaged(dir, "content", "pages/a.md", "one", keep));  // the folder is made
  EXPECT_EQ(readFile(path("pages/a.md")).value(), "one");
  // A new file gets the requested mode less the umask, for example 0644 with a 022 mask stays
  // 0644, and with 077 it becomes 0600.
  EXPECT_EQ(modeOf(path("pages/a.md")), 0644u & ~mask);
  ::chmod(path("pages/a.md").c_str(), 0640);
  ASSERT_TRUE(writeManaged(dir, "content", "pages/a.md", "two", keep));
  EXPECT_EQ(readFile(path("pages/a.md")).value(), "two");
  EXPECT_EQ(modeOf(path("pages/a.md")), 0640u);  // a replaced file keeps its mode
  // fixedMode sets the mode even on an existing file, overriding the 0640 it had.
  ASSERT_TRUE(writeManaged(dir, "", "pages/a.md", "three", {.mode = 0600, .fixedMode = true, .tempPrefix = ".tamborel-cfg-"}));
  EXPECT_EQ(modeOf(path("pages/a.md")), 0600u);
  EXPECT_TRUE(leftovers(dir).empty());
  EXPECT_TRUE(leftovers(path("pages")).empty());

  // Without dirMode a missing folder is the open's error, naming the shown path.
  auto missing = writeManaged(dir, "content", "blog/b.json", "x", {});
  ASSERT_FALSE(missing);
  // Without dirMode the missing "blog" folder is not created, and the error shows the display name
  // "content" instead of the real directory.
  EXPECT_EQ(missing.error().message(), "open content/blog: no such file or directory");
  auto onDir = writeManaged(dir, "content", "pages", "x", {.tempPrefix = ".tamborel-cfg-"});
  ASSERT_FALSE(onDir);
  // The relative path names an existing directory, so the final rename fails after the temporary
  // file is written, and leftovers confirms it was removed.
  EXPECT_TRUE(onDir.error().message().starts_with("rename content/pages: ")) << onDir.error().message();
  EXPECT_TRUE(leftovers(dir).empty());
}

TEST_F(FilesTest, WriteManagedRefusesEveryLinkBelowTheDirectoryAndWritesNothing) {
  // The symbolic links cover, in order, a link to a file outside the root, a dangling link, a link
  // to a directory outside, a link to a missing directory inside a real folder, and the root
  // itself reached through a link.
  fs::create_directories(path("outside"));
  put("outside/victim", "precious");
  fs::create_directories(path("root/real"));
  ::symlink(path("outside/victim").c_str(), path("root/file-link").c_str());
  ::symlink(path("outside/none").c_str(), path("root/dangling").c_str());
  ::symlink(path("outside").c_str(), path("root/dir-link").c_str());
  ::symlink(path("outside/gone").c_str(), path("root/real/gone-dir").c_str());
  ::symlink(path("root").c_str(), path("root-link").c_str());  // the directory itself may be a link
  struct Case {
    std::string rel, message;
  } cases[] = {
      {"file-link", "refusing to write c/file-link: it is a symbolic link"},
      {"dangling", "refusing to write c/dangling: it is a symbolic link"},
      {"dir-link/victim", "refusing to write c/dir-link/victim: c/dir-link is a symbolic link"},
      {"dir-link/new", "refusing to write c/dir-link/new: c/dir-link is a symbolic link"},
      {"real/gone-dir/x", "refusing to write c/real/gone-dir/x: c/real/gone-dir is a symbolic link"},
      {"real/../../outside/victim", "refusing to write outside/victim: it is outside c"},
      {"/etc/passwd", "refusing to write /etc/passwd: it is not a file inside c"},
  };
  for (const auto& c : cases) {
    // checkManaged and writeManaged must refuse in the same way, so each case runs through both.
    for (const bool check : {false, true}) {
      auto st = check ? checkManaged(path("root-link"), "c", c.rel)
                      : writeManaged(path("root-link"), "c", c.rel, "stolen", {.dirMode = 0750, .tempPrefix = ".tamborel-cfg-"});
      ASSERT_FALSE(st) << c.rel;
      EXPECT_EQ(st.error().message(), c.message) << c.rel;
      EXPECT_TRUE(st.error().is(ErrWriteRefused)) << c.rel;
      // writeError returns a refusal with its own message and does not add the format's "could not
      // write" prefix.
      EXPECT_EQ(writeError("could not write %s: %w", c.rel, st.error()).message(), c.message);
    }
  }
  // The outside file keeps its content and no new entry appears beside it, so no refused write
  // reached past a link.
  EXPECT_EQ(readFile(path("outside/victim")).value(), "precious");
  size_t outside = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(path("outside"))) outside++;
  EXPECT_EQ(outside, 1u);
  EXPECT_TRUE(leftovers(path("root")).empty());
  EXPECT_TRUE(leftovers(path("root/real")).empty());
  // Nothing there yet is nothing to refuse; through the linked directory itself is fine.
  EXPECT_TRUE(checkManaged(path("root-link"), "c", "new/deeper/file"));
  // A link as the root directory itself is followed, and the default options are enough because
  // the real folder already exists.
  ASSERT_TRUE(writeManaged(path("root-link"), "c", "real/file", "ok", {}));
  EXPECT_EQ(readFile(path("root/real/file")).value(), "ok");
}

TEST_F(FilesTest, MkdirAllCreatesParentsAndAcceptsExisting) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The doubled slash and the trailing slash are accepted, and each directory that is created gets
  // the mode less the umask.
  ASSERT_TRUE(mkdirAll(path("a/b//c/"), 0750));
  EXPECT_TRUE(fs::is_directory(path("a/b/c")));
  EXPECT_EQ(modeOf(path("a")), 0750u & ~mask);
  EXPECT_EQ(modeOf(path("a/b/c")), 0750u & ~mask);
  // An existing directory is accepted as it is, and its mode is not changed to the new one.
  EXPECT_TRUE(mkdirAll(path("a/b"), 0700));  // existing: fine, mode unchanged
  EXPECT_EQ(modeOf(path("a/b")), 0750u & ~mask);
  // The root always exists, so nothing is made and no error is returned.
  EXPECT_TRUE(mkdirAll("/", 0755));

  put("a/file", "x");
  auto onFile = mkdirAll(path("a/file"), 0755);
  ASSERT_FALSE(onFile);
  // The last element is a regular file, so the error names it with "not a directory".
  EXPECT_EQ(onFile.error().message(), "mkdir " + path("a/file") + ": not a directory");
  // The error names the element that failed.
  auto below = mkdirAll(path("a/file/x/y"), 0755);
  ASSERT_FALSE(below);
  // When the file sits in the middle of the path, the error names that element and not the full
  // path that was asked for.
  EXPECT_EQ(below.error().message(), "mkdir " + path("a/file") + ": not a directory");
}

TEST_F(FilesTest, ReadRegularRefusesPipesAndHugeFilesWithoutWaitingOrReading) {
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0);
  // A FIFO with no writer would block an open for reading, so the refusal shows that the type is
  // checked before any open for reading.
  auto piped = readRegular(path("pipe"), 1 << 20, "a settings file");  // no writer: would wait forever
  ASSERT_FALSE(piped);
  EXPECT_EQ(piped.error().message(), path("pipe") + " is not a regular file");

  put("sparse", "");
  // truncate gives a file size of 100 << 30 bytes (100 GiB) without writing data, so the size
  // check is tested without using disk space.
  ASSERT_EQ(::truncate(path("sparse").c_str(), off_t(100) << 30), 0);
  auto huge = readRegular(path("sparse"), 16 << 20, "a template");
  ASSERT_FALSE(huge);
  // The limit 16 << 20 is printed as "16 MiB", and the size is rounded to GiB, followed by the
  // caller's description of the file.
  EXPECT_EQ(huge.error().message(), path("sparse") + " is 100 GiB, over the 16 MiB limit for a template");

  put("small", std::string(40, 'x'));
  std::string out;
  // A limit equal to the size (40) is accepted.
  ASSERT_TRUE(readRegularInto(path("small"), out, 40, "a template"));
  EXPECT_EQ(out, std::string(40, 'x'));
  EXPECT_LT(out.capacity(), 64u);  // room for the file, not for a 64 KiB read
  // A limit of 39 on a 40-byte file is refused, so a file may be exactly as large as the limit but
  // no larger.
  EXPECT_FALSE(readRegular(path("small"), 39, "a template"));
}

TEST_F(FilesTest, ReplaceFileRenamesOverLinksAndKeepsPermissions) {
  put("outside", "precious");
  ASSERT_EQ(::symlink(path("outside").c_str(), path("link").c_str()), 0);
  // The link itself is replaced by a regular file; its target keeps its old content.
  ASSERT_TRUE(replaceFile(path("link"), "new", 0644, ".tamborel-cfg-"));
  EXPECT_EQ(readFile(path("outside")).value(), "precious");
  EXPECT_FALSE(fs::is_symlink(path("link")));
  EXPECT_EQ(readFile(path("link")).value(), "new");

  put("script", "old");
  ::chmod(path("script").c_str(), 0750);
  // replaceIfChanged returns true when it wrote, and an existing file keeps its 0750 mode instead
  // of taking the 0644 given.
  EXPECT_TRUE(replaceIfChanged(path("script"), "new", 0644, ".tamborel-cfg-").value());
  EXPECT_EQ(modeOf(path("script")), 0750u);
  // Identical content returns false, and no temporary file is left behind.
  EXPECT_FALSE(replaceIfChanged(path("script"), "new", 0644, ".tamborel-cfg-").value());
  EXPECT_TRUE(leftovers(dir).empty());
}

}  // namespace
}  // namespace tb
