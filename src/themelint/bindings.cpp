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

// The offset of the first "data-tb" in p[0, n), or n, searched byte by byte from each
// "d": for short texts (the rest of a line after a binding), where memchr is quicker to
// start than the vector loop's padded tail.
size_t findMarkerShort(const char* p, size_t n) {
  constexpr size_t last = Marker.size() - 1;
  const char* const end = p + n;
  for (const char* q = p; end - q > static_cast<std::ptrdiff_t>(last);) {
    q = static_cast<const char*>(std::memchr(q, 'd', static_cast<size_t>(end - q - last)));
    if (q == nullptr) break;
    if (std::memcmp(q + 1, Marker.data() + 1, last) == 0) return static_cast<size_t>(q - p);
    q++;
  }
  return n;
}

#ifdef TB_LINT_SSE2
constexpr size_t MarkerLast = Marker.size() - 1;

// The positions among the 16 from q where a marker may start (its first and last
// bytes, "d" and "b", match), as bits; q[0, 16 + MarkerLast) must be readable.
inline unsigned markerCandidates(__m128i head, const char* q) {
  const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + MarkerLast));
  return static_cast<unsigned>(_mm_movemask_epi8(
      _mm_and_si128(_mm_cmpeq_epi8(head, _mm_set1_epi8('d')), _mm_cmpeq_epi8(tail, _mm_set1_epi8('b')))));
}

// The first of the candidate positions in `mask` where the whole marker stands, or 16.
inline size_t verifiedMarker(const char* q, unsigned mask) {
  for (; mask != 0; mask &= mask - 1) {
    size_t k = static_cast<size_t>(std::countr_zero(mask));
    if (std::memcmp(q + k + 1, Marker.data() + 1, MarkerLast - 1) == 0) return k;
  }
  return 16;
}

inline __m128i load16(const char* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); }
#endif

// The offset of the first "data-tb" in p[0, n), or n. Sixteen positions at a time,
// keeping those whose first and last bytes match and comparing the rest; the last few
// positions are tested the same way on a zero-padded copy.
size_t findMarker(const char* p, size_t n) {
  constexpr size_t last = Marker.size() - 1;
  if (n <= last) return n;
  if (n < 64) return findMarkerShort(p, n);
#ifdef TB_LINT_SSE2
  auto candidates = [](const char* q) { return markerCandidates(load16(q), q); };
  auto verified = verifiedMarker;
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

// findMarker, also adding to `breaks` the number of line breaks before the marker (in
// all of p[0, n) when there is none), in the same pass over the bytes.
size_t findMarkerCountingBreaks(const char* p, size_t n, int64_t& breaks) {
  size_t i = 0;
#ifdef TB_LINT_SSE2
  const __m128i nl = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  __m128i acc = zero;  // each byte counts the breaks in its lane, for at most 255 blocks
  size_t blocks = 0;
  auto fold = [&] {
    const __m128i sums = _mm_sad_epu8(acc, zero);
    breaks += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
    acc = zero;
    blocks = 0;
  };
  for (; i + 16 + MarkerLast <= n; i += 16) {
    const __m128i head = load16(p + i);
    const __m128i isBreak = _mm_cmpeq_epi8(head, nl);
    if (unsigned mask = markerCandidates(head, p + i); mask != 0) {
      if (size_t k = verifiedMarker(p + i, mask); k < 16) {
        fold();
        // The breaks in this block before the marker: the bits below k, counted in
        // place (the popcount instruction is not in the baseline instruction set).
        unsigned x = static_cast<unsigned>(_mm_movemask_epi8(isBreak)) & ((1u << k) - 1);
        x = x - ((x >> 1) & 0x5555u);
        x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
        x = (x + (x >> 4)) & 0x0F0Fu;
        breaks += (x + (x >> 8)) & 0x1Fu;
        return i + k;
      }
    }
    acc = _mm_sub_epi8(acc, isBreak);
    if (++blocks == 255) fold();
  }
  fold();
#endif
  const size_t at = i + findMarker(p + i, n - i);
  breaks += countBreaks(p + i, at - i);
  return at;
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

bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ':' || c == '-';
}

// The patterns' \s, as RE2 reads it: [\t\n\f\r ].
bool isPatternSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The length of the match that starts at the beginning of `text` (which begins with
// the marker), or 0 when no match starts there; `quote` picks the pattern:
//   '"'   data-tb(?:-attr:([a-zA-Z0-9_:-]+)|-each|)\s*=\s*"([^"]*)"
//   '\''  data-tb[a-zA-Z0-9_:-]*\s*=\s*'([^']*)'
// The patterns leave no choice to make: the three alternatives differ at their first
// two bytes (the empty one needs white space or "=" next), and no byte that can
// follow a NAME, the white space or the "=" can also continue it. So one pass decides,
// exactly as the pattern would.
size_t matchAt(std::string_view text, char quote) {
  const size_t n = text.size();
  size_t i = Marker.size();
  if (quote == '"') {
    if (text.substr(i).starts_with("-attr:")) {
      const size_t name = i + 6;
      for (i = name; i < n && isNameByte(text[i]);) i++;
      if (i == name) return 0;
    } else if (text.substr(i).starts_with("-each")) {
      i += 5;
    }
  } else {
    while (i < n && isNameByte(text[i])) i++;
  }
  while (i < n && isPatternSpace(text[i])) i++;
  if (i == n || text[i] != '=') return 0;
  for (i++; i < n && isPatternSpace(text[i]);) i++;
  if (i == n || text[i] != quote) return 0;
  const size_t close = text.find(quote, i + 1);
  return close == std::string_view::npos ? 0 : close + 1;
}

// Every match of `re` in `line`, left to right, as the whole match. A match always
// begins with the marker and holds `quote` after it. At each occurrence of the marker
// matchAt decides whether a match starts there, which is the common case; when none
// does, one unanchored search with `re` finds the next match, if any. That keeps the
// walk linear on hostile lines (long runs of markers with no match), where trying
// each marker in turn would be quadratic. Only the whole match is asked of RE2, which
// answers that with its DFA alone; the callers read the groups off the match, whose
// shape fixes them.
template <class F>
void forEachMatch(const RE2& re, char quote, std::string_view line, F&& onMatch) {
  const char* base = line.data();
  size_t size = line.size();
  re2::StringPiece text(base, size);
  re2::StringPiece whole;
  size_t from = 0;
  size_t nextQuote = 0;  // the first quote at or after it; size when there is none
  bool quoteKnown = false;
  while (from < size) {
    size_t at = line.substr(from).starts_with(Marker) ? from : from + findMarker(base + from, size - from);
    if (at == size) return;
    if (!quoteKnown || nextQuote < at) {
      const void* q = memchr(base + at, quote, size - at);
      nextQuote = q ? static_cast<const char*>(q) - base : size;
      quoteKnown = true;
    }
    if (nextQuote == size) return;
    if (size_t len = matchAt(line.substr(at), quote); len > 0) {
      onMatch(line.substr(at, len));
      from = at + len;
      continue;
    }
    if (!re.Match(text, at + 1, size, RE2::UNANCHORED, &whole, 1)) return;
    onMatch(std::string_view(whole.data(), whole.size()));
    from = static_cast<size_t>(whole.data() - base) + whole.size();
  }
}

// The text between the first `quote` of a match and its last byte: the quoted value.
// Nothing before the value can hold the quote, so the first one opens it.
std::string_view quotedValue(std::string_view match, char quote) {
  size_t open = match.find(quote);
  return match.substr(open + 1, match.size() - open - 2);
}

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
    size_t at = pos + findMarkerCountingBreaks(base + pos, size - pos, line);
    if (at == size) return;
    const void* nextBreak = std::memchr(base + at, '\n', size - at);
    size_t end = nextBreak ? static_cast<const char*>(nextBreak) - base : size;
    visit(line, source.substr(at, end - at));
    if (end == size) return;
    pos = end + 1;
    line++;
  }
}

void forEachBinding(std::string_view line, FnRef<void(const Binding&)> visit) {
  constexpr std::string_view attrForm = "data-tb-attr:";
  forEachMatch(doubleQuoted(), '"', line, [&](std::string_view match) {
    // Of the three alternatives after the marker, only one can start a given match:
    // "-attr:" and "-each" differ at their second byte, and the empty one needs white
    // space or "=" next. The NAME of the attribute form runs until the first byte
    // outside its class.
    Binding b;
    if (match.starts_with(attrForm)) {
      size_t end = attrForm.size();
      while (isNameByte(match[end])) end++;
      b.attr = match.substr(attrForm.size(), end - attrForm.size());
    } else {
      // The loop form is the attribute data-tb-each itself, not a match that merely
      // contains the text (as data-tb-attr:data-tb-each="..." or a value would).
      b.each = match.starts_with("data-tb-each");
    }
    b.value = quotedValue(match, '"');
    visit(b);
  });
}

void forEachSingleQuoted(std::string_view line, FnRef<void(std::string_view)> visit) {
  forEachMatch(singleQuoted(), '\'', line, [&](std::string_view match) { visit(quotedValue(match, '\'')); });
}

PathAndFilter splitFilter(std::string_view value) {
  size_t bar = value.find('|');
  if (bar == std::string_view::npos) return {trimSpace(value), {}};
  return {trimSpace(value.substr(0, bar)), trimSpace(value.substr(bar + 1))};
}

}  // namespace tb::themelint::detail
