// Finding the binding attributes in a template source: the lines that hold one and
// every match of the two binding patterns on such a line. Shared by the text rules
// and the contract rules; internal to the linter.
#pragma once

#include <cstdint>
#include <string_view>

namespace tb::themelint::detail {

// A match of the double-quoted pattern
//   data-tb(?:-attr:([a-zA-Z0-9_:-]+)|-each|)\s*=\s*"([^"]*)"
struct Binding {
  std::string_view attr;   // NAME of the attribute form data-tb-attr:NAME; empty otherwise
  std::string_view value;  // the text between the double quotes
  bool each = false;       // the loop form data-tb-each
};

// A minimal non-owning callable reference, so that the scanners stay out of line.
template <class Sig>
class FnRef;
template <class R, class... A>
class FnRef<R(A...)> {
 public:
  template <class F>
  FnRef(F& f) : obj_(&f), call_([](void* o, A... a) -> R { return (*static_cast<F*>(o))(a...); }) {}
  R operator()(A... a) const { return call_(obj_, a...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

// Calls `visit`, in order, for every line (split at "\n", a "\r" before it kept) that
// contains "data-tb", with its 1-based number and its text from the first "data-tb"
// to its end. Every binding match begins with that text, so nothing before it on the
// line and no other line can hold one.
void forEachCandidateLine(std::string_view source, FnRef<void(int64_t, std::string_view)> visit);

// Every match of the double-quoted pattern in `line`, left to right.
void forEachBinding(std::string_view line, FnRef<void(const Binding&)> visit);

// The value of every match of the single-quoted pattern
//   data-tb[a-zA-Z0-9_:-]*\s*=\s*'([^']*)'
// in `line`, left to right.
void forEachSingleQuoted(std::string_view line, FnRef<void(std::string_view)> visit);

// The binding value split at its first "|": the path before it and the filter after
// it, both trimmed of white space; the filter is empty without a "|".
struct PathAndFilter {
  std::string_view path;
  std::string_view filter;
};
PathAndFilter splitFilter(std::string_view value);

// The fix of both money-without-filter rules, filled with the path.
inline constexpr std::string_view MoneyFixFormat = "write data-tb=\"%s | money\"";

}  // namespace tb::themelint::detail
