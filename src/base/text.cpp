#include "base/text.hpp"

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

namespace {

bool asciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string_view trimUnicodeSpace(std::string_view s) {
  // The usual cell has no white space at either end, or ASCII only.
  while (!s.empty() && asciiSpace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && asciiSpace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  if (s.empty() || (static_cast<unsigned char>(s.front()) < 0x80 && static_cast<unsigned char>(s.back()) < 0x80))
    return s;
  size_t begin = s.size(), end = 0;
  for (size_t i = 0; i < s.size();) {
    size_t width = 1;
    char32_t r = decodeRune(s.substr(i), width);
    // U+FFFD of an invalid byte is not space, so invalid bytes stay.
    if (!isUnicodeSpace(r)) {
      if (begin == s.size()) begin = i;
      end = i + width;
    }
    i += width;
  }
  return begin < end ? s.substr(begin, end - begin) : std::string_view();
}

}  // namespace tb
