// The JSON parser and its writers: whatever the bytes, parsing never crashes, and a
// parsed value survives the round trip through the compact and indented writers; the
// text re-indenters and compacter agree with the parser on what is valid JSON.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace json = tb::json;

static void check(bool ok) {
  if (!ok) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = json::parse(text);
  check(json::valid(text) == v.has_value());
  check(json::reindent(text).has_value() == v.has_value());
  check(json::compactText(text).has_value() == v.has_value());
  // The streaming re-indenter gives the same text as the printer behind reindent (less
  // the white space after the value), in pieces of any size, and nothing at all for
  // invalid text.
  std::string streamed;
  const size_t piece = size == 0 ? 1 : 1 + data[0] % 32;
  check(json::reindentTo(text, "", "  ", [&](std::string_view s) { streamed += s; }, piece) == v.has_value());
  if (!v) {
    check(streamed.empty());
    return 0;
  }
  std::string_view trimmed = text;
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t' || trimmed.back() == '\n' ||
                              trimmed.back() == '\r')) {
    trimmed.remove_suffix(1);
  }
  check(json::reindent(trimmed) == streamed);

  // Compact and indented texts parse back to an equal value, and writing that again
  // gives the same bytes.
  const std::string compact = json::write(*v);
  auto again = json::parse(compact);
  check(again.has_value());
  check(json::write(*again) == compact);
  const std::string indented = json::writeIndent(*v);
  auto fromIndented = json::parse(indented);
  check(fromIndented.has_value());
  check(json::write(*fromIndented) == compact);

  // Kept raw texts are the input's own bytes, written out as valid JSON.
  auto raw = json::parse(text, json::ParseOptions{.keepRaw = true});
  check(raw.has_value());
  const std::string rawCompact = json::write(*raw);
  check(json::valid(rawCompact));
  check(json::valid(json::writeIndent(*raw)));
  for (const json::Member& m : raw->members()) check(json::valid(m.second.raw()));
  for (const json::Value& item : raw->items()) check(json::valid(item.raw()));
  return 0;
}
