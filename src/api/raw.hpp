// What raw requests (the `api` passthrough and the fixtures runner) share: the path
// rule, the query built from JSON fields, the text form of a JSON value, and JSON
// values read the way a generic decoder holds them (numbers as float64, objects as
// maps with sorted keys).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace tb::api {

// "/" in front when the path does not begin with one, then "/api/v1" in front unless
// it begins with "/api/". A query written in the path stays in place.
std::string rawPath(std::string_view path);

// The path with `params` appended as a form-encoded query (keys in byte order), after
// "?" or, when the path has a query already, "&". No params: the path unchanged.
std::string appendQuery(std::string_view path, const std::vector<std::pair<std::string, std::string>>& params);

// The method with its ASCII letters upper-cased ("get" is GET).
std::string methodName(std::string method);

// The text form of a value: a string unquoted, true/false, a number in its shortest
// float64 text with an exponent below 1e-4 and from 1e+06 (1.234567e+06), null as
// "<nil>", a list as "[a b]", an object as "map[k:v k2:v2]" with keys in byte order.
std::string textForm(const json::Value& v);

// The value as a generic decoder holds it: every number as a float64 (written back in
// its shortest form, so 1.50 becomes 1.5 and 1e2 becomes 100), every object as a map
// (the last of duplicated keys wins, keys in ascending byte order). False when a
// number does not fit a float64 (1e400), where such a decoder refuses the document.
bool genericValue(json::Value& v);

// The member `key` of an object, matched as a record field is: the last exact match,
// else the last match ignoring ASCII case. Null when there is none.
const json::Value* fieldOf(const json::Value& obj, std::string_view key);

}  // namespace tb::api
