// Unicode white space as Go's unicode.IsSpace and strings.TrimSpace see it.
#pragma once

#include <string_view>

namespace tb {

bool isUnicodeSpace(char32_t r);
// `s` without the white space at both ends; invalid UTF-8 is never trimmed.
std::string_view trimUnicodeSpace(std::string_view s);

}  // namespace tb
