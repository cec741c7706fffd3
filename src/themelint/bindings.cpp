#include "themelint/bindings.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TB_LINT_SSE2 1
#endif

namespace tb::themelint::detail {
namespace {

constexpr std::string_view Marker = "data-tb";

// The offset of the first "data-tb" in p[0, n), or n. Sixteen positions at a time,
// keeping those whose first and last bytes match ("d" and "b") and comparing the rest;
// the last few positions are tested the same way on a zero-padded copy.
size_t findMarker(const char* p, size_t n) {
  constexpr size_t last = Marker.size() - 1;
  if (n <= last) return n;
#ifdef TB_LINT_SSE2
  const __m128i d = _mm_set1_epi8('d'), b = _mm_set1_epi8('b');
  // Candidates among the 16 positions from q, as bits; q[0, 16 + last) must be readable.
  auto candidates = [&](const char* q) {
    __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + last));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(head, d), _mm_cmpeq_epi8(tail, b))));
  };
  auto verified = [&](const char* q, unsigned mask) -> size_t {
    for (; mask != 0; mask &= mask - 1) {
      size_t k = static_cast<size_t>(std::countr_zero(mask));
      if (std::memcmp(q + k + 1, Marker.data() + 1, last - 1) == 0) return k;
    }
    return 16;
  };
  size_t i = 0;
  for (; i + 16 + last <= n; i += 16) {
    if (unsigned mask = candidates(p + i); mask != 0) {
      if (size_t k = verified(p + i, mask); k < 16) return i + k;
    }
  }
  char pad[16 + 16 + last] = {};  // fewer than 16 + last bytes are left
  std::memcpy(pad, p + i, n - i);
  for (size_t k = 0; k + last < n - i; k += 16) {
    if (size_t at = verified(pad + k, candidates(pad + k)); at < 16 && k + at + last < n - i)
      return i + k + at;
  }
  return n;
#else
  for (size_t i = 0; i + last < n; i++) {
    if (p[i] == 'd' && p[i + last] == 'b' && std::memcmp(p + i + 1, Marker.data() + 1, last - 1) == 0)
      return i;
  }
  return n;
#endif
}

// The number of line breaks in p[0, n).
int64_t countBreaks(const char* p, size_t n) {
  int64_t count = 0;
  size_t i = 0;
#ifdef TB_LINT_SSE2
  const __m128i nl = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  while (i + 16 <= n) {
    // Each byte of acc counts the breaks in its lane, for at most 255 blocks.
    __m128i acc = zero;
    size_t blocks = std::min<size_t>((n - i) / 16, 255);
    for (size_t k = 0; k < blocks; k++, i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(v, nl));
    }
    __m128i sums = _mm_sad_epu8(acc, zero);
    count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
  }
#endif
  for (; i < n; i++) count += p[i] == '\n';
  return count;
}

// The patterns see bytes (Latin-1), so that "[^\"]" takes any byte but the quote,
// whatever the encoding of the template; the patterns themselves are ASCII.
const RE2& compiled(const char* pattern) {
  RE2::Options opts;
  opts.set_encoding(RE2::Options::EncodingLatin1);
  opts.set_log_errors(false);
  return *new RE2(pattern, opts);  // built once, lives for the process
}

const RE2& doubleQuoted() {
  static const RE2& re = compiled(R"re(data-tb(?:-attr:([a-zA-Z0-9_:-]+)|-each|)\s*=\s*"([^"]*)")re");
  return re;
}

const RE2& singleQuoted() {
  static const RE2& re = compiled(R"re(data-tb[a-zA-Z0-9_:-]*\s*=\s*'([^']*)')re");
  return re;
}

// Every match of `re` in `line`, left to right. A match always begins with the
// marker and holds `quote` after it. The common case tries the pattern anchored at
// each occurrence of the marker; when no match starts there, one unanchored search
// finds the next match, if any. That keeps the walk linear on hostile lines (long
// runs of markers with no match), where anchored tries alone would be quadratic.
template <int N, class F>
void forEachMatch(const RE2& re, char quote, std::string_view line, F&& onMatch) {
  const char* base = line.data();
  size_t size = line.size();
  re2::StringPiece text(base, size);
  re2::StringPiece groups[N];
  size_t from = 0;
  size_t nextQuote = 0;  // the first quote at or after it; size when there is none
  bool quoteKnown = false;
  while (from < size) {
    size_t at = from + findMarker(base + from, size - from);
    if (at == size) return;
    if (!quoteKnown || nextQuote < at) {
      const void* q = memchr(base + at, quote, size - at);
      nextQuote = q ? static_cast<const char*>(q) - base : size;
      quoteKnown = true;
    }
    if (nextQuote == size) return;
    bool found = re.Match(text, at, size, RE2::ANCHOR_START, groups, N) ||
                 re.Match(text, at + 1, size, RE2::UNANCHORED, groups, N);
    if (!found) return;
    onMatch(groups);
    from = static_cast<size_t>(groups[0].data() - base) + groups[0].size();
  }
}

std::string_view view(const re2::StringPiece& p) { return std::string_view(p.data(), p.size()); }

// The length of the white-space character (Unicode White_Space, as in Go's
// unicode.IsSpace) that starts at s[i], or 0.
size_t spaceAt(std::string_view s, size_t i) {
  auto u = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  size_t n = s.size() - i;
  unsigned char c = u(0);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xC2 && n >= 2 && (u(1) == 0x85 || u(1) == 0xA0)) return 2;  // NEL, NBSP
  if (n < 3) return 0;
  if (c == 0xE1) return (u(1) == 0x9A && u(2) == 0x80) ? 3 : 0;  // U+1680
  if (c == 0xE2 && u(1) == 0x80)                                 // U+2000-200A, 2028, 2029, 202F
    return ((u(2) >= 0x80 && u(2) <= 0x8A) || u(2) == 0xA8 || u(2) == 0xA9 || u(2) == 0xAF) ? 3 : 0;
  if (c == 0xE2 && u(1) == 0x81) return u(2) == 0x9F ? 3 : 0;  // U+205F
  if (c == 0xE3) return (u(1) == 0x80 && u(2) == 0x80) ? 3 : 0;  // U+3000
  return 0;
}

// The length of the white-space character that ends s, or 0.
size_t spaceBefore(std::string_view s) {
  for (size_t len = 1; len <= 3 && len <= s.size(); len++) {
    if (spaceAt(s, s.size() - len) == len) return len;
  }
  return 0;
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty()) {
    size_t n = spaceAt(s, 0);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    size_t n = spaceBefore(s);
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

}  // namespace

void forEachCandidateLine(std::string_view source, FnRef<void(int64_t, std::string_view)> visit) {
  const char* base = source.data();
  size_t size = source.size();
  size_t pos = 0;  // start of the line numbered `line`
  int64_t line = 1;
  for (;;) {
    size_t at = pos + findMarker(base + pos, size - pos);
    if (at == size) return;
    line += countBreaks(base + pos, at - pos);
    const void* nextBreak = std::memchr(base + at, '\n', size - at);
    size_t end = nextBreak ? static_cast<const char*>(nextBreak) - base : size;
    visit(line, source.substr(at, end - at));
    if (end == size) return;
    pos = end + 1;
    line++;
  }
}

void forEachBinding(std::string_view line, FnRef<void(const Binding&)> visit) {
  forEachMatch<3>(doubleQuoted(), '"', line, [&](const re2::StringPiece* g) {
    Binding b;
    b.attr = view(g[1]);
    b.value = view(g[2]);
    // The loop form is the attribute data-tb-each itself, not a match that merely
    // contains the text (as data-tb-attr:data-tb-each="..." or a value would).
    b.each = g[1].data() == nullptr && view(g[0]).starts_with("data-tb-each");
    visit(b);
  });
}

void forEachSingleQuoted(std::string_view line, FnRef<void(std::string_view)> visit) {
  forEachMatch<2>(singleQuoted(), '\'', line, [&](const re2::StringPiece* g) { visit(view(g[1])); });
}

PathAndFilter splitFilter(std::string_view value) {
  size_t bar = value.find('|');
  if (bar == std::string_view::npos) return {trimSpace(value), {}};
  return {trimSpace(value.substr(0, bar)), trimSpace(value.substr(bar + 1))};
}

}  // namespace tb::themelint::detail
