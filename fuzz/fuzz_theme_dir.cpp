// The theme directory reader over a directory built from the input: templates with
// any names and bytes, entries that are directories or pipes, and any builder
// document. Read and ForEachTemplate agree on what they find and never hang.
//
// Input: records separated by NUL bytes, name then content. A name beginning with
// "d:" makes a directory and "p:" a pipe (both with the rest of the name and
// ".liquid"); the name "online-store.json" gives the builder document.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "scratch.hpp"
#include "themefile/themefile.hpp"

namespace themefile = tb::themefile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  while (parts.size() < 64) {
    const size_t cut = in.find('\0');
    parts.push_back(in.substr(0, cut));
    if (cut == std::string_view::npos) break;
    in.remove_prefix(cut + 1);
  }
  const std::string& dir = fuzz::Scratch::fresh();
  const std::string templates = dir + "/" + std::string(themefile::kTemplatesDir);
  ::mkdir(templates.c_str(), 0755);
  bool document = false;
  for (size_t i = 0; i + 1 < parts.size() || (i < parts.size() && i % 2 == 0); i += 2) {
    std::string_view name = parts[i];
    const std::string_view content = i + 1 < parts.size() ? parts[i + 1] : std::string_view();
    if (name == themefile::kConfigFile) {
      fuzz::Scratch::write(dir, std::string(themefile::kConfigFile), content);
      document = true;
      continue;
    }
    char kind = 'f';
    if (name.starts_with("d:") || name.starts_with("p:")) {
      kind = name[0];
      name.remove_prefix(2);
    }
    if (name.empty() || name.size() > 200 || name.find('/') != std::string_view::npos) continue;
    const std::string path = templates + "/" + std::string(name) + std::string(themefile::kTemplateExt);
    if (kind == 'd') ::mkdir(path.c_str(), 0755);
    else if (kind == 'p') ::mkfifo(path.c_str(), 0644);
    else fuzz::Scratch::write(templates, std::string(name) + std::string(themefile::kTemplateExt), content);
  }
  if (!document) fuzz::Scratch::write(dir, std::string(themefile::kConfigFile), R"({"schema_version":1,"config":{}})");

  auto local = themefile::Read(dir);
  size_t visited = 0;
  auto walked = themefile::ForEachTemplate(dir, "", [&](std::string_view name, std::string_view markup) {
    if (local && (visited >= local->templates.size() || local->templates[visited].Name != name ||
                  local->templates[visited].DraftMarkup != markup)) {
      std::abort();
    }
    visited++;
  });
  if (local && (!walked || *walked != local->templates.size())) std::abort();
  return 0;
}
