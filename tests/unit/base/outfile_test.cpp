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

std::string slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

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
  std::thread reader([&] { got = slurp(fifo); });
  {
    OutputFile f;
    ASSERT_TRUE(f.open(fifo, "pipe"));
    ASSERT_TRUE(f.write("through the pipe\n"));
    ASSERT_TRUE(f.commit());
  }
  reader.join();
  EXPECT_EQ(got, "through the pipe\n");
  EXPECT_EQ(entries(tmp.path("")), 1u);
}

TEST(OutputFile, ErrorsNameTheShownPath) {
  OutputFile f;
  auto st = f.open("/nonexistent-dir-tb/x.csv", "x.csv");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "open x.csv: no such file or directory");
}

}  // namespace
}  // namespace tb
