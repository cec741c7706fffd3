// The fixtures file: a list of API requests run top to bottom, each able to use what
// an earlier one returned (${name:path.to.field}) and the environment
// (${.env:NAME|default}).
//
//   {"fixtures": [
//     {"name": "shirt", "method": "POST", "path": "/products", "params": {"title": "Shirt"}},
//     {"path": "/products/${shirt:id}/variants", "params": {"sku": "${.env:SKU|TS-1}"}}
//   ]}
//
// Keys are matched ignoring case (an exact match first); other keys are ignored.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace tb::fixtures {

struct fixtureRequest {
  std::string name;    // empty: called #N after its position
  std::string method;  // empty: POST
  std::string path;
  json::Value params;  // an object with sorted keys, numbers as float64; null when absent
};

struct fixtureFile {
  std::vector<fixtureRequest> fixtures;
};

// Parses a fixtures file; the error is the JSON parser's, or names the member of the
// wrong type ("fixture 2: \"params\" must be an object, not a list").
Result<fixtureFile> parseFixtureFile(std::string_view text);

// The fixture's name, or "#" and its 1-based position.
std::string nameOr(const fixtureRequest& f, size_t position);

// The `data` of each fixture that has run, by name.
using Results = std::map<std::string, json::Value>;
// The value of an environment variable, or nothing when it is not set.
using Getenv = std::function<std::optional<std::string>(std::string_view)>;

struct Refs {
  const Results& results;
  Getenv getenv;
};

// One reference's text (between "${" and "}"): an environment variable, or a field of
// an earlier fixture's data.
Result<json::Value> lookup(std::string_view ref, const Refs& refs);
// Every reference inside `s` replaced by the text form of its value.
Result<std::string> resolveString(std::string_view s, const Refs& refs);
// A value with its references resolved: a string that is exactly one reference becomes
// the referenced value itself, of whatever type; other strings are resolved in place;
// objects and lists are resolved member by member (names are never resolved).
Result<json::Value> resolveValue(const json::Value& v, const Refs& refs);
// The params object resolved (an empty object for null).
Result<json::Value> resolveRefs(const json::Value& params, const Refs& refs);

// A reference found in a text: where it starts and ends ("${" to "}" inclusive) and
// its text. The pattern is "${", one or more characters other than "}", then "}".
struct RefMatch {
  size_t begin = 0;
  size_t end = 0;
  std::string_view text;
};
// The first reference at or after `from`, or nothing.
std::optional<RefMatch> findRef(std::string_view s, size_t from = 0);

}  // namespace tb::fixtures
