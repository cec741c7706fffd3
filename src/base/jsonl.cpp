/*
 * Implements the JSON Lines helpers. readLines cuts text at line feeds and hands each line to a
 * callback. canonical parses a text and rewrites it through writeCanonical, which sorts members,
 * keeps the last of duplicate names and normalizes numbers. sameJSON compares bytes first and
 * falls back to comparing canonical forms. A single number without a float64 reading makes the
 * whole canonical form fail.
 */
#include "base/jsonl.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tb::jsonl {
namespace {

// Appends v's canonical text to out, recursing into items and members. It returns false as soon as
// a nested number fails, leaving out partly written; canonical then discards it.
bool writeCanonical(const json::Value& v, std::string& out) {
  switch (v.type()) {
    case json::Type::Null: out += "null"; return true;
    case json::Type::Bool: out += v.asBool() ? "true" : "false"; return true;
    case json::Type::String: json::appendString(out, v.text()); return true;
    case json::Type::Number: {
      // asDouble gives nothing when the number is out of range, such as 1e400, so such a text has
      // no canonical form. "1.0" and "1" both become "1".
      auto d = v.asDouble();
      if (!d) return false;
      out += json::formatNumber(*d);
      return true;
    }
    case json::Type::Array: {
      out += '[';
      bool first = true;
      for (const json::Value& item : v.items()) {
        if (!first) out += ',';
        first = false;
        if (!writeCanonical(item, out)) return false;
      }
      out += ']';
      return true;
    }
    case json::Type::Object: {
      const auto& members = v.members();
      std::vector<const json::Member*> sorted;
      sorted.reserve(members.size());
      for (const json::Member& m : members) sorted.push_back(&m);
      // Stable, so that among duplicates the last one stays last and is the one kept.
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const json::Member* a, const json::Member* b) { return a->first < b->first; });
      out += '{';
      bool first = true;
      for (size_t i = 0; i < sorted.size(); i++) {
        // Skips a member whose next neighbour has the same name, so only the last of each run is
        // written. Members b:1, a:2, b:3 sort to a, b:1, b:3 and give {"a":2,"b":3}.
        if (i + 1 < sorted.size() && sorted[i + 1]->first == sorted[i]->first) continue;
        if (!first) out += ',';
        first = false;
        json::appendString(out, sorted[i]->first);
        out += ':';
        if (!writeCanonical(sorted[i]->second, out)) return false;
      }
      out += '}';
      return true;
    }
  }
  return false;
}

}  // namespace

Status readLines(std::string_view data, const std::function<Status(std::string_view, size_t)>& each,
                 size_t maxLine) {
  size_t lineNo = 0;
  while (!data.empty()) {
    const void* nl = std::memchr(data.data(), '\n', data.size());
    const size_t len = nl ? static_cast<const char*>(nl) - data.data() : data.size();
    // Go's Scanner needs room for the line and its line feed in its buffer.
    if (len + 1 > maxLine) return fail("bufio.Scanner: token too long");
    std::string_view line = data.substr(0, len);
    data.remove_prefix(nl ? len + 1 : len);
    // Only one carriage return is removed; "x\r\r" leaves "x\r".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto st = each(line, ++lineNo); !st) return st;
  }
  return {};
}

std::optional<std::string> canonical(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  if (!writeCanonical(*v, out)) return std::nullopt;
  return out;
}

bool sameJSON(std::string_view a, std::string_view b) {
  // An empty text is not JSON, so two empty texts match each other and nothing else.
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  // Equal texts have equal canonical forms; most unchanged values end here.
  if (a == b) return true;
  auto ca = canonical(a);
  // b is parsed only when a has a canonical form.
  auto cb = ca ? canonical(b) : std::nullopt;
  if (!ca || !cb) return false;  // the texts differ, and one has no canonical form
  return *ca == *cb;
}

}  // namespace tb::jsonl
