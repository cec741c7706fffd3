/*
 * Tests OutputFile. For a regular file, writes go elsewhere and replace the file whole only on
 * commit, keeping its mode. A FIFO is written directly, and symbolic links are followed to their
 * target. Each test works in a fakes::TempDir and counts directory entries afterwards, so a
 * leftover temporary file shows up as an extra entry. Error messages use the name given as the
 * second argument to open, and a CancelContext can cut a blocked open short.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/files.hpp"
#include "fakes/tempdir.hpp"

namespace tb {
namespace {

// Reads the whole file as bytes. On a FIFO this waits until the writer closes.
std::string slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Counts directory entries, so a stray temporary file raises the count.
size_t entries(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) n++;
  return n;
}

TEST(OutputFile, ReplacesWholeOnCommitAndLeavesTheOldFileOtherwise) {
  fakes::TempDir tmp;
  const std::string p = tmp.path("out.csv");
  std::ofstream(p) << "previous good export\n";
  ::chmod(p.c_str(), 0640);
  {
    OutputFile f;
    ASSERT_TRUE(f.open(p, "out.csv"));
    ASSERT_TRUE(f.write("half of a new"));
    EXPECT_EQ(slurp(p), "previous good export\n");  // nothing seen before the commit
    // Dropped without a commit, as on a failure: the temporary file goes, the old stays.
  }
  EXPECT_EQ(slurp(p), "previous good export\n");
  // Only out.csv remains, so the discarded temporary file was removed.
  EXPECT_EQ(entries(tmp.path("")), 1u);

  OutputFile f;
  ASSERT_TRUE(f.open(p, "out.csv"));
  ASSERT_TRUE(f.write("new\n"));
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(slurp(p), "new\n");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // a replaced file keeps its mode
  EXPECT_EQ(entries(tmp.path("")), 1u);
}

TEST(OutputFile, WritesWhatIsNotARegularFileDirectly) {
  fakes::TempDir tmp;
  const std::string fifo = tmp.path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  // Opening a FIFO for writing waits for a reader, so the reader runs on its own thread before
  // open is called.
  std::thread reader([&] { got = slurp(fifo); });
  {
    OutputFile f;
    ASSERT_TRUE(f.open(fifo, "pipe"));
    ASSERT_TRUE(f.write("through the pipe\n"));
    ASSERT_TRUE(f.commit());
  }
  reader.join();
  EXPECT_EQ(got, "through the pipe\n");
  // Writing to the FIFO made no temporary file beside it.
  EXPECT_EQ(entries(tmp.path("")), 1u);
}

TEST(OutputFile, FollowsALinkToItsTargetAndRefusesADanglingOne) {
  fakes::TempDir tmp;
  std::filesystem::create_directories(tmp.path("elsewhere"));
  const std::string target = tmp.path("elsewhere/real.csv");
  std::ofstream(target) << "old\n";
  ::chmod(target.c_str(), 0604);
  ASSERT_EQ(::symlink("elsewhere/real.csv", tmp.path("hop").c_str()), 0);
  ASSERT_EQ(::symlink("hop", tmp.path("out.csv").c_str()), 0);  // a chain of two links
  {
    OutputFile f;
    ASSERT_TRUE(f.open(tmp.path("out.csv"), "out.csv"));
    ASSERT_TRUE(f.write("new\n"));
    EXPECT_EQ(slurp(target), "old\n");  // whole or nothing: the target is replaced by the commit
    ASSERT_TRUE(f.commit());
  }
  EXPECT_EQ(slurp(target), "new\n");
  // The commit replaces the final target, and the two links stay links.
  EXPECT_TRUE(std::filesystem::is_symlink(tmp.path("out.csv")));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  // No temporary file is left beside the target.
  EXPECT_EQ(entries(tmp.path("elsewhere")), 1u);

  ASSERT_EQ(::symlink("elsewhere/none.csv", tmp.path("dangling.csv").c_str()), 0);
  OutputFile d;
  auto refused = d.open(tmp.path("dangling.csv"), "dangling.csv");
  ASSERT_FALSE(refused);
  // A link to a missing target is refused rather than creating the target, and the error carries
  // ErrWriteRefused as well as its message.
  EXPECT_EQ(refused.error().message(), "refusing to write dangling.csv: it is a dangling symbolic link");
  EXPECT_TRUE(refused.error().is(ErrWriteRefused));
  EXPECT_EQ(entries(tmp.path("elsewhere")), 1u);
  EXPECT_EQ(entries(tmp.path("")), 4u);  // elsewhere, hop, out.csv, dangling.csv
}

TEST(OutputFile, AFifoWithoutAReaderEndsWithTheCancellation) {
  fakes::TempDir tmp;
  const std::string fifo = tmp.path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // With no reader, opening the FIFO would block, so another thread cancels the context. The
  // failed open is then tagged ErrCanceled and prefixed with the shown name.
  CancelContext cancel = CancelContext::background().withCancel();
  std::thread stop([&] { cancel.cancel(); });
  OutputFile f;
  auto st = f.open(fifo, "pipe", cancel);
  stop.join();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(ErrCanceled)) << st.error().message();
  EXPECT_TRUE(st.error().message().starts_with("open pipe: ")) << st.error().message();
}

TEST(OutputFile, ErrorsNameTheShownPath) {
  OutputFile f;
  auto st = f.open("/nonexistent-dir-tb/x.csv", "x.csv");
  ASSERT_FALSE(st);
  // The message uses the shown name "x.csv" rather than the full path, followed by the system
  // error in lowercase.
  EXPECT_EQ(st.error().message(), "open x.csv: no such file or directory");
}

}  // namespace
}  // namespace tb
