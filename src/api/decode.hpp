// How API records meet JSON. A record type T reads itself from the `data` of a success
// with a function found by argument-dependent lookup:
//
//   bool fromJSON(const json::Value& v, Template& out);   // false: does not fit
//
// and, when it is sent as a request body,
//
//   json::Value toJSON(const Template& t);
//
// Decoding is as strict as Go's encoding/json (and json::readField): a value of the
// wrong JSON type does not fit; members that are missing keep their zero value; unknown
// members are ignored; null leaves a value unchanged but clears an optional or a list.
// This header gives the overloads for plain values, lists, optional values and maps,
// and readMember for the fields of records, including fields that are records:
//
//   bool fromJSON(const json::Value& v, Template& t) {
//     return readMember(v, "name", t.Name) && readMember(v, "versions", t.Versions);
//   }
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/time.hpp"

namespace tb::api {

inline bool fromJSON(const json::Value& v, json::Value& out) {
  out = v;
  return true;
}

inline bool fromJSON(const json::Value& v, std::string& out) {
  if (v.isNull()) return true;
  if (!v.isString()) return false;
  out = v.text();
  return true;
}

inline bool fromJSON(const json::Value& v, bool& out) {
  if (v.isNull()) return true;
  if (!v.isBool()) return false;
  out = v.asBool();
  return true;
}

inline bool fromJSON(const json::Value& v, int64_t& out) {
  if (v.isNull()) return true;
  auto i = v.isNumber() ? v.asInt() : std::nullopt;
  if (!i) return false;
  out = *i;
  return true;
}

inline bool fromJSON(const json::Value& v, int& out) {
  int64_t wide = out;
  if (!fromJSON(v, wide) || wide < INT32_MIN || wide > INT32_MAX) return false;
  out = static_cast<int>(wide);
  return true;
}

inline bool fromJSON(const json::Value& v, double& out) {
  if (v.isNull()) return true;
  auto d = v.isNumber() ? v.asDouble() : std::nullopt;
  if (!d) return false;
  out = *d;
  return true;
}

template <class T>
bool fromJSON(const json::Value& v, std::optional<T>& out) {
  if (v.isNull()) {
    out.reset();
    return true;
  }
  T item{};
  if (!fromJSON(v, item)) return false;
  out = std::move(item);
  return true;
}

template <class T>
bool fromJSON(const json::Value& v, std::vector<T>& out) {
  if (v.isNull()) {
    out.clear();
    return true;
  }
  if (!v.isArray()) return false;
  std::vector<T> items(v.items().size());
  for (size_t i = 0; i < items.size(); i++) {
    if (!fromJSON(v.items()[i], items[i])) return false;
  }
  out = std::move(items);
  return true;
}

template <class T>
bool fromJSON(const json::Value& v, std::map<std::string, T>& out) {
  if (v.isNull()) return true;
  if (!v.isObject()) return false;
  for (const auto& [key, item] : v.members()) {
    T value{};
    if (!fromJSON(item, value)) return false;
    out[key] = std::move(value);
  }
  return true;
}

// Reads the member `key` of `obj` into `out` as Go fills a struct field: members whose
// names equal `key` but for ASCII case (json::sameKeyFolded) apply in order; a missing
// member changes nothing. False when `obj` is neither an object nor null, or a member
// does not fit.
template <class T>
bool readMember(const json::Value& obj, std::string_view key, T& out) {
  if (obj.isNull()) return true;
  if (!obj.isObject()) return false;
  for (const auto& [name, value] : obj.members()) {
    if (json::sameKeyFolded(name, key) && !fromJSON(value, out)) return false;
  }
  return true;
}

// Member `key` of `obj` as an RFC 3339 time; missing or null leaves `out` alone, a
// value that is not such a time does not fit.
bool readTimeMember(const json::Value& obj, std::string_view key, Time& out);
// The same for a time that may be absent: a null member present in `obj` clears it.
bool readTimeMember(const json::Value& obj, std::string_view key, std::optional<Time>& out);

inline json::Value toJSON(const json::Value& v) { return v; }

}  // namespace tb::api

namespace tb::json {

// Record decoding for readers outside the endpoint groups, the way Go's json.Unmarshal
// fills one field of a struct:
//   - a member named `key` fills `out`; as in Go, a name that differs only in ASCII
//     case also matches, and matching members apply in order (the last one wins);
//   - a missing member, or null, leaves `out` unchanged, except that null clears an
//     optional, empties a list and sets a Value to null (Go's pointers, slices, any);
//   - unknown members are ignored (nothing looks at them);
//   - a member of the wrong type (a string for an int, 1.5 or 1e2 for an int, a
//     number out of the field's range, a list item that is not a text) returns false
//     and leaves `out` unchanged;
//   - `obj` null fills nothing and returns true (Go's Unmarshal of null); any
//     other value that is not an object returns false.
// Typical use:  if (!readField(o, "id", r.id) || !readField(o, "size", r.size)) fail...
bool readField(const Value& obj, std::string_view key, std::string& out);
bool readField(const Value& obj, std::string_view key, bool& out);
bool readField(const Value& obj, std::string_view key, int64_t& out);
bool readField(const Value& obj, std::string_view key, int& out);
bool readField(const Value& obj, std::string_view key, double& out);
bool readField(const Value& obj, std::string_view key, std::optional<std::string>& out);
bool readField(const Value& obj, std::string_view key, std::optional<int64_t>& out);
bool readField(const Value& obj, std::string_view key, std::optional<bool>& out);
bool readField(const Value& obj, std::string_view key, std::vector<std::string>& out);
// Any JSON value, copied as it is (with its raw text when parsed with keepRaw).
bool readField(const Value& obj, std::string_view key, Value& out);

}  // namespace tb::json
