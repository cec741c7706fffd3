#include "base/unicode_text.hpp"

#include <utf8proc.h>

#include "base/format.hpp"

namespace tb {

bool isUnicodeSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view trimUnicodeSpace(std::string_view s) {
  size_t begin = s.size(), end = 0;
  for (size_t i = 0; i < s.size();) {
    size_t width = 1;
    const char32_t r = decodeRune(s.substr(i), width);
    if (!isUnicodeSpace(r)) {
      if (begin == s.size()) begin = i;
      end = i + width;
    }
    i += width;
  }
  return begin < end ? s.substr(begin, end - begin) : std::string_view();
}

std::string toLowerUnicode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
      i++;
      continue;
    }
    size_t width = 1;
    const char32_t r = decodeRune(s.substr(i), width);
    if (r == 0xFFFD && width == 1) {  // an invalid byte stays as it is
      out += s[i];
      i++;
      continue;
    }
    utf8proc_uint8_t buf[4];
    const utf8proc_ssize_t n = utf8proc_encode_char(utf8proc_tolower(static_cast<utf8proc_int32_t>(r)), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    i += width;
  }
  return out;
}

}  // namespace tb
