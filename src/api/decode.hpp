// How API records meet JSON. A record type T reads itself from the `data` of a success
// with a function found by argument-dependent lookup:
//
//   bool fromJSON(const json::Value& v, Template& out);   // false: does not fit
//
// and, when it is sent as a request body,
//
//   json::Value toJSON(const Template& t);
//
// Decoding is as strict as Go's encoding/json: a value of the wrong JSON type does not
// fit; members that are missing keep their zero value; unknown members are ignored;
// null fits anything and leaves it unchanged. This header gives the overloads for
// plain values, lists, optional values and maps, so records only write their fields.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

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
  if (v.isNull()) return true;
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

// Reads member `key` of object `obj` into `out` when it is present; false when `obj`
// is neither an object nor null, or the member does not fit.
template <class T>
bool readMember(const json::Value& obj, std::string_view key, T& out) {
  if (obj.isNull()) return true;
  if (!obj.isObject()) return false;
  const json::Value* m = obj.find(key);
  return m == nullptr || fromJSON(*m, out);
}

inline json::Value toJSON(const json::Value& v) { return v; }

}  // namespace tb::api
