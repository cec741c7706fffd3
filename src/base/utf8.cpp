#include "base/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace tb {

char32_t decodeRune(std::string_view s, size_t& width) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c0 = b(0);
  width = 1;
  if (c0 < 0x80) return c0;
  size_t n;
  char32_t r;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    n = 2;
    r = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    n = 3;
    r = c0 & 0x0F;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    n = 4;
    r = c0 & 0x07;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    return kRuneError;
  }
  if (s.size() < n) return kRuneError;
  const unsigned char c1 = b(1);
  if (c1 < lo || c1 > hi) return kRuneError;
  r = (r << 6) | (c1 & 0x3F);
  for (size_t i = 2; i < n; i++) {
    const unsigned char c = b(i);
    if (c < 0x80 || c > 0xBF) return kRuneError;
    r = (r << 6) | (c & 0x3F);
  }
  width = n;
  return r;
}

void appendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += char(r);
  } else if (r < 0x800) {
    out += char(0xC0 | (r >> 6));
    out += char(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += char(0xE0 | (r >> 12));
    out += char(0x80 | ((r >> 6) & 0x3F));
    out += char(0x80 | (r & 0x3F));
  } else {
    out += char(0xF0 | (r >> 18));
    out += char(0x80 | ((r >> 12) & 0x3F));
    out += char(0x80 | ((r >> 6) & 0x3F));
    out += char(0x80 | (r & 0x3F));
  }
}

std::optional<size_t> invalidUTF8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    // Thirty-two ASCII bytes at a time, then eight: markup is mostly ASCII.
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    while (i + 32 <= n) {
      uint64_t w[4];
      std::memcpy(w, p + i, sizeof w);
      if (((w[0] | w[1] | w[2] | w[3]) & kHigh) != 0) break;
      i += 32;
    }
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, p + i, sizeof word);
      if ((word & kHigh) == 0) {
        i += 8;
        continue;
      }
    }
    if (i >= n) break;
    if (p[i] < 0x80) {
      i++;
      continue;
    }
    const size_t len = utf8SequenceLength(p + i, p + n);
    if (len == 0) return i;
    i += len;
  }
  return std::nullopt;
}

}  // namespace tb
