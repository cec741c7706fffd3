#include "scaffold/scaffold.hpp"

#include <array>
#include <cerrno>
#include <span>

#include "base/files.hpp"
#include "base/format.hpp"

namespace tb::scaffold {
namespace {

struct Language {
  std::string_view name;
  std::array<std::string_view, 2> files;
};

// Sorted by name.
constexpr Language kLanguages[] = {
    {"node", {"verify.js", "server.js"}},
    {"python", {"verify.py", "server.py"}},
};

Result<std::string_view> packaged(std::string_view name) {
  for (const EmbeddedFile& f : std::span(kEmbeddedFiles, kEmbeddedFileCount)) {
    if (f.name == name) return f.bytes;
  }
  return fail(pathError("open", "templates/" + std::string(name), ENOENT));
}

}  // namespace

std::string joinLanguages() {
  std::string out;
  for (const Language& l : kLanguages) out += (out.empty() ? "" : ", ") + std::string(l.name);
  return out;
}

Result<std::map<std::string, std::string>> Render(std::string_view language) {
  std::string lower(language);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const Language& l : kLanguages) {
    if (l.name != lower) continue;
    std::map<std::string, std::string> files;
    for (std::string_view name : l.files) {
      auto bytes = packaged(name);
      if (!bytes) return fail(errorf("template %s is missing from the binary: %w", name, bytes.error()));
      files.emplace(name, *bytes);
    }
    return files;
  }
  return fail(errorf("no receiver template for %q; available: %s", language, joinLanguages()));
}

}  // namespace tb::scaffold
