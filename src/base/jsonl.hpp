// JSON Lines: one JSON value per line. The lines of a text with a length limit, and
// the canonical form that decides whether two JSON texts say the same thing.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace tb::jsonl {

// The longest line, line feed included, that readLines accepts (Go's bufio.Scanner
// with an 8 MiB buffer).
inline constexpr size_t kMaxLine = 8 << 20;

// Calls `each` with every line of `data` (without its line feed or a carriage return
// before it) and its number from 1, blank lines included. A line longer than `maxLine`
// with its line feed stops the walk with "bufio.Scanner: token too long"; an error from
// `each` stops it and is returned.
Status readLines(std::string_view data, const std::function<Status(std::string_view, size_t)>& each,
                 size_t maxLine = kMaxLine);

// The value written canonically: object members sorted by name (the last of duplicates
// kept), no white space, every number as the shortest text of its 64-bit float, strings
// escaped as json::write does ("<", ">", "&", U+2028, U+2029). Nothing when the text is
// not JSON or a number is out of the float's range.
std::optional<std::string> canonical(std::string_view text);
// Whether two JSON texts hold the same value: both empty; or equal canonical forms;
// or, when either has none, equal bytes.
bool sameJSON(std::string_view a, std::string_view b);

}  // namespace tb::jsonl
