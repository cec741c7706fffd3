// The character and word tests that the YAML reader and writer share: what the reader
// resolves as a number the writer must quote to keep a string.
#pragma once

#include <string_view>

namespace tb::yaml {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// .inf, -.inf, .nan and their capitalised forms: floats a JSON value cannot hold.
inline bool isSpecialFloat(std::string_view s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  return s == ".inf" || s == ".Inf" || s == ".INF" || s == ".nan" || s == ".NaN" || s == ".NAN";
}

}  // namespace tb::yaml
