// The webhook receiver templates packaged inside the program (Node.js and Python, each a
// signature verifier and a small server) and their rendering: nothing is substituted,
// the files are written as packaged.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tb::scaffold {

// One packaged file: its name (without folder) and its bytes.
struct EmbeddedFile {
  std::string_view name;
  std::string_view bytes;
};

// The packaged templates folder, generated at build time from src/scaffold/templates.
extern const EmbeddedFile kEmbeddedFiles[];
extern const size_t kEmbeddedFileCount;

// The files of `language` (looked up in lower case) by name. Unknown languages fail
// with "no receiver template for %q; available: node, python".
Result<std::map<std::string, std::string>> Render(std::string_view language);

// The language names, sorted, joined with ", ".
std::string joinLanguages();

}  // namespace tb::scaffold
