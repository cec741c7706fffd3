// Go-compatible text formatting. The tool's messages are written as Go format
// strings ("could not write %s: %w", "%-14s", "%q"), and this module prints them
// byte for byte as Go's fmt would for the verbs the tool uses:
//   %s %v  text; an Error prints its message; a Duration prints as "1m30s"; bool as true/false
//   %d     decimal integer          %q  Go-quoted text (see quote)
//   %x     lower-case hex           %f  with precision: "%.1f", "%.0f" (round half to even
//                                        on the exact binary value, like Go and printf)
//   %w     an Error's message; the Error is recorded as a wrapped cause (errorf)
//   %%     a percent sign
// Flags and widths: "-" left-aligns, a number sets the width, counted in code points.
// A verb without a matching argument prints "%!v(MISSING)" as Go does.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.hpp"
#include "base/utf8.hpp"

namespace tb {

using Duration = std::chrono::nanoseconds;

// One argument of sprintf; holds a view of the caller's value for the call only.
struct FmtArg {
  enum class Kind { Str, Int, Uint, Float, Bool, Err, Dur };
  Kind kind;
  std::string_view s;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  bool b = false;
  const Error* e = nullptr;

  FmtArg(std::string_view v) : kind(Kind::Str), s(v) {}
  FmtArg(const std::string& v) : kind(Kind::Str), s(v) {}
  FmtArg(const char* v) : kind(Kind::Str), s(v) {}
  FmtArg(bool v) : kind(Kind::Bool), b(v) {}
  FmtArg(double v) : kind(Kind::Float), f(v) {}
  FmtArg(float v) : kind(Kind::Float), f(v) {}
  FmtArg(const Error& v) : kind(Kind::Err), e(&v) {}
  FmtArg(Duration v) : kind(Kind::Dur), i(v.count()) {}
  template <class D, class P>
  FmtArg(std::chrono::duration<D, P> v)
      : kind(Kind::Dur), i(std::chrono::duration_cast<Duration>(v).count()) {}
  template <class T>
    requires(std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, bool>)
  FmtArg(T v) : kind(Kind::Int), i(v) {}
  template <class T>
    requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
  FmtArg(T v) : kind(Kind::Uint), u(v) {}
};

// Formats `format` with `args`. When `wrapped` is given, every Error consumed by
// %w is appended to it.
std::string vsprintf(std::string_view format, std::span<const FmtArg> args,
                     std::vector<Error>* wrapped = nullptr);

template <class... A>
std::string sprintf(std::string_view format, const A&... args) {
  const FmtArg list[] = {FmtArg(args)..., FmtArg("")};
  return vsprintf(format, std::span<const FmtArg>(list, sizeof...(A)));
}

// An Error whose text is the formatted message and whose causes are the %w arguments.
template <class... A>
Error errorf(std::string_view format, const A&... args) {
  const FmtArg list[] = {FmtArg(args)..., FmtArg("")};
  std::vector<Error> wrapped;
  std::string text = vsprintf(format, std::span<const FmtArg>(list, sizeof...(A)), &wrapped);
  return Error(std::move(text), std::move(wrapped));
}

// Go's strconv.Quote: double quotes; backslash before " and \; \a \b \f \n \r \t \v;
// \xNN for a byte that is not valid UTF-8; \uNNNN or \UNNNNNNNN for a rune that is not
// printable; printable non-ASCII runes kept as they are.
std::string quote(std::string_view s);

// Go's strconv.QuoteRune: 'x', '\n', '\x01', '\u00ad', '\''. An invalid rune
// (a surrogate or above U+10FFFF) prints as U+FFFD.
std::string quoteRune(char32_t r);

// Terminal-safe text for human output: a single-line text that came from a server or a
// file (a name, id, code, message, title, URL) with every character that could drive a
// terminal shown escaped instead of sent raw: C0 controls but the tab (\n, \r and the
// rest as \xNN or their short escapes), DEL, C1 (\u0080-\u009f), the bidirectional
// embeddings and overrides U+202A-U+202E and isolates U+2066-U+2069 (\u202e), and any
// byte that is not valid UTF-8 (\xNN). A backslash is kept as it is. Text without such
// characters comes back unchanged.
std::string termSafe(std::string_view s);
// The same for a multi-line body printed as a body: line feeds and tabs are kept.
std::string termSafeBody(std::string_view s);
// termSafe(s) appended to `out`, without a text of its own.
void appendTermSafe(std::string& out, std::string_view s);

// s without the ASCII white space (space, \t, \n, \v, \f, \r) around it.
std::string_view trimASCIISpace(std::string_view s);

// Number of code points in s (invalid bytes count one each).
size_t runeCount(std::string_view s);
// s padded with spaces on the right (left-aligned) or left to `width` code points.
std::string padRight(std::string_view s, size_t width);
std::string padLeft(std::string_view s, size_t width);

}  // namespace tb
