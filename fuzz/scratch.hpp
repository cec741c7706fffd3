// A scratch directory for fuzz targets whose parser reads files: made once per
// process under $TMPDIR, emptied between inputs, removed at exit.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace fuzz {

class Scratch {
 public:
  // The directory, empty (its content from the previous input removed).
  static const std::string& fresh() {
    static Scratch s;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(s.dir_, ec)) {
      std::filesystem::remove_all(entry.path(), ec);
    }
    return s.dir_;
  }

  // Writes `bytes` to dir/rel, creating the directories on the way.
  static void write(const std::string& dir, std::string_view rel, std::string_view bytes) {
    const std::filesystem::path p = std::filesystem::path(dir) / std::string(rel);
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/tb-fuzz-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_;
};

}  // namespace fuzz
