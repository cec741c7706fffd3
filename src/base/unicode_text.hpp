// Unicode-aware text operations in Go's manner: trimming white space and lower-casing.
#pragma once

#include <string>
#include <string_view>

namespace tb {

// Go's unicode.IsSpace.
bool isUnicodeSpace(char32_t r);
// Go's strings.TrimSpace: leading and trailing Unicode white space removed.
std::string_view trimUnicodeSpace(std::string_view s);
// Go's strings.ToLower: every code point lower-cased by the Unicode tables; bytes that
// are not valid UTF-8 are kept as they are.
std::string toLowerUnicode(std::string_view s);

}  // namespace tb
