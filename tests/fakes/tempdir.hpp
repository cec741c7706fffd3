// A fresh directory for one test, removed with everything in it when the object goes.
//
//   tb::fakes::TempDir tmp;
//   tmp.write("a/b.json", "{}");
//   EXPECT_EQ(tmp.read("a/b.json"), "{}");
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tb::fakes {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tb-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& root() const { return root_; }
  // `rel` under the directory (the directory itself for "").
  std::string path(const std::string& rel = "") const {
    return rel.empty() ? root_ : (std::filesystem::path(root_) / rel).string();
  }
  // Writes a file, creating its parent directories.
  void write(const std::string& rel, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    std::ofstream(path(rel), std::ios::binary) << bytes;
  }
  // The file's bytes; empty when it cannot be read.
  std::string read(const std::string& rel) const {
    std::ifstream f(path(rel), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  bool exists(const std::string& rel) const { return std::filesystem::exists(path(rel)); }
  // The names in a directory, sorted.
  std::vector<std::string> list(const std::string& rel = "") const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path(rel))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The permission bits of a file or directory.
  unsigned mode(const std::string& rel) const {
    struct stat st{};
    ::stat(path(rel).c_str(), &st);
    return st.st_mode & 07777;
  }

 private:
  std::string root_;
};

}  // namespace tb::fakes
