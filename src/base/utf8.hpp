// UTF-8: decoding and encoding runes as Go's unicode/utf8 does, and validation for text
// that must reach a server byte for byte (the JSON writer stores an invalid byte as
// U+FFFD, so text that is not UTF-8 is refused before it is sent rather than silently
// changed). One rule of validity serves all of them: the shortest form of a code point
// up to U+10FFFF that is not a surrogate.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tb {

// U+FFFD, what an invalid sequence decodes to.
inline constexpr char32_t kRuneError = 0xFFFD;

// The length of the valid UTF-8 sequence that starts at s (a byte >= 0x80, s < e), or 0
// when the bytes there are not one (Go's utf8.DecodeRune then yields U+FFFD for the
// first byte alone and goes on with the next).
inline size_t utf8SequenceLength(const unsigned char* s, const unsigned char* e) {
  const unsigned c = s[0];
  const size_t n = size_t(e - s);
  auto cont = [&](size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return i < n && s[i] >= lo && s[i] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// Decodes the rune at the front of s as Go's utf8.DecodeRuneInString does: an invalid,
// truncated, overlong or surrogate sequence gives U+FFFD with width 1. s must not be empty.
char32_t decodeRune(std::string_view s, size_t& width);

// Appends the UTF-8 encoding of r (at most U+10FFFF) to out.
void appendRune(std::string& out, char32_t r);

// Number of code points in s (invalid bytes count one each).
size_t runeCount(std::string_view s);

// The offset of the first byte of `s` that does not begin a valid UTF-8 sequence
// (a stray continuation byte, a truncated, overlong or surrogate sequence, or a code
// point above U+10FFFF); nothing when all of `s` is valid UTF-8.
std::optional<size_t> invalidUTF8(std::string_view s);

}  // namespace tb
