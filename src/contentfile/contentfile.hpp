// A page on disk: a Markdown file that starts with YAML front matter fenced by "---"
// lines. Written as "---\n", the fields as a block mapping (keys in natural order,
// "{}" when there are none), "---\n", one empty line, then the body with exactly one
// trailing "\n". Read back from LF or CRLF files alike.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace tb::contentfile {

inline constexpr std::string_view kDelimiter = "---";

// A read content file.
struct Doc {
  json::Value Meta = json::Value::object();  // the front matter; an empty object when the block is empty
  std::string Body;                          // everything after it, line breaks as "\n"

  // The field as text: a string unchanged, a number in decimal, a boolean as true or
  // false, a list or mapping in its YAML flow form; empty for a missing key or null.
  std::string String(std::string_view key) const;
  // Whether the key is present (with any value, null included).
  bool Has(std::string_view key) const { return Meta.find(key) != nullptr; }
};

// The file's bytes. A null `meta` counts as an empty mapping. Errors: "could not
// render front matter: ...".
Result<std::string> Marshal(const json::Value& meta, std::string_view body);

// Reads a content file. Errors name only what is wrong (the caller adds the path):
// "no front matter: the file must start with a --- line", "unterminated front matter:
// no closing --- line", "front matter is not valid yaml: ...".
Result<Doc> Unmarshal(std::string_view bytes);

}  // namespace tb::contentfile
