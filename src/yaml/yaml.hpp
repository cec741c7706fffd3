// YAML in and out, on libyaml's event API.
//
// The reader turns the first document of a YAML stream into a json::Value: mappings
// keep their key order, sequences become arrays, and plain scalars are resolved by
// the YAML 1.2 core schema, as modern YAML libraries do:
//   null   ~, null, Null, NULL, and nothing at all
//   bool   true, True, TRUE, false, False, FALSE      (yes, no, on, off stay strings)
//   int    [-+]?[0-9]+, 0o[0-7]+, 0x[0-9a-fA-F]+
//   float  [-+]?(.[0-9]+|[0-9]+(.[0-9]*)?)([eE][-+]?[0-9]+)?
// Quoted and block scalars are strings, and so is anything tagged !!str or "!".
// The values .inf, -.inf and .nan, which a JSON value cannot hold, are kept as their
// text. Mapping keys are scalars, read as text ("200" for 200); a key given twice is
// an error. Errors read "yaml: line L, column C: what is wrong" (1-based).
//
// A hostile file is bounded: nesting deeper than `maxDepth` and aliases that expand to
// more than `maxAliasNodes` values in all are refused.
//
// The writer renders a value in block style: mappings with their keys in natural order
// (keyLess), sequences as "- " items, and strings quoted only where a reader would take
// them for something else or they would break the syntax.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace tb::yaml {

struct Limits {
  size_t maxDepth = 512;
  size_t maxAliasNodes = 1'000'000;
};

// The first document of `text` (an empty stream gives null).
Result<json::Value> parse(std::string_view text, Limits limits = {});

// The parts of a document that a caller reads, for a reader that need not build the
// rest. `select(state, key)` is asked, for each value inside a mapping or a sequence
// that is being built in `state`, in which state to build that value: `key` is the
// member's key, or null for a sequence item. kSkip leaves the value out, and with it
// the member's key. The root is built in state 0.
//
// Everything that is built is exactly what the whole read gives there. A document that
// uses anchors, aliases, merge keys or tags, or that has a fault, is read whole: the
// result is then the whole value, and every error reads as without a selection. The
// limits apply to the parts left out as well.
struct Selection {
  static constexpr int kSkip = -1;
  int (*select)(int state, const std::string_view* key) = nullptr;
};
Result<json::Value> parse(std::string_view text, Limits limits, Selection selection);

// The value as a block YAML document ending in "\n": a mapping as "key: value" lines,
// an empty mapping as "{}", a scalar on its own line. Fails only on a value that YAML
// cannot carry (none today; the result type leaves room for it).
Result<std::string> write(const json::Value& v);

// The natural order of mapping keys: character by character, two letters by code
// point; a non-letter before a letter, except directly after a run of equal digits,
// where the letter comes first; runs of digits by their numeric value; a key that is a
// prefix of another first.
bool keyLess(std::string_view a, std::string_view b);

// Whether `s` must be quoted to read back as this very string: it would resolve to
// another type (here or under YAML 1.1: yes, on, 1_000, 0b1...), is empty, or holds
// characters or sequences that break a plain scalar.
bool needsQuotes(std::string_view s);

}  // namespace tb::yaml
