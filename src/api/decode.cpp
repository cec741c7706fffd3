/*
 * Decodes record members from JSON the way Go fills struct fields. readTimeMember reads an RFC
 * 3339 text through readMember. The readField overloads go through eachMember, which applies, in
 * order, every member whose name matches but for ASCII case. It then uses either readScalar, where
 * null keeps the value, or readOptional, where null clears it. Each getter turns a value of the
 * wrong type into no value, which makes the overload return false.
 */
#include "api/decode.hpp"

namespace tb::api {

bool readTimeMember(const json::Value& obj, std::string_view key, Time& out) {
  std::optional<std::string> text;
  if (!readMember(obj, key, text)) return false;
  // Missing member or null: `out` is left alone and the read succeeds.
  if (!text) return true;
  auto t = parseRFC3339(*text);
  if (!t) return false;
  out = *t;
  return true;
}

bool readTimeMember(const json::Value& obj, std::string_view key, std::optional<Time>& out) {
  std::optional<std::string> text;
  if (!readMember(obj, key, text)) return false;
  if (!text) {
    // readMember yields no text both for a missing member and for null. Only a null that is
    // actually present clears `out`; a missing member keeps it.
    if (obj.isObject() && obj.find(key) != nullptr) out.reset();
    return true;
  }
  auto t = parseRFC3339(*text);
  if (!t) return false;
  out = *t;
  return true;
}

}  // namespace tb::api

namespace tb::json {

namespace {

// Applies `fill(member)` to each member matching `key` in order; fill returns false
// on a type mismatch. Null members are passed to fill too (it decides).
template <class Fill>
bool eachMember(const Value& obj, std::string_view key, Fill fill) {
  if (obj.isNull()) return true;
  if (!obj.isObject()) return false;
  bool ok = true;
  for (const auto& [name, v] : obj.members()) {
    // Keeps going after a failing member, so later matching members still apply; the result is
    // false if any one failed.
    if (sameKeyFolded(name, key) && !fill(v)) ok = false;
  }
  return ok;
}

// For fields where null leaves the value unchanged.
template <class T, class Get>
bool readScalar(const Value& obj, std::string_view key, T& out, Get get) {
  return eachMember(obj, key, [&](const Value& v) {
    if (v.isNull()) return true;
    auto got = get(v);
    if (!got) return false;
    out = std::move(*got);
    return true;
  });
}

// For fields where null clears the value (Go's pointers).
template <class T, class Get>
bool readOptional(const Value& obj, std::string_view key, std::optional<T>& out, Get get) {
  return eachMember(obj, key, [&](const Value& v) {
    if (v.isNull()) {
      out.reset();
      return true;
    }
    auto got = get(v);
    if (!got) return false;
    out = std::move(*got);
    return true;
  });
}

std::optional<std::string> getString(const Value& v) {
  if (!v.isString()) return std::nullopt;
  return v.text();
}
std::optional<bool> getBool(const Value& v) {
  if (!v.isBool()) return std::nullopt;
  return v.asBool();
}
std::optional<int64_t> getInt(const Value& v) { return v.asInt(); }

}  // namespace

bool readField(const Value& obj, std::string_view key, std::string& out) {
  return readScalar(obj, key, out, getString);
}

bool readField(const Value& obj, std::string_view key, bool& out) {
  return readScalar(obj, key, out, getBool);
}

bool readField(const Value& obj, std::string_view key, int64_t& out) {
  return readScalar(obj, key, out, getInt);
}

bool readField(const Value& obj, std::string_view key, int& out) {
  return readScalar(obj, key, out, [](const Value& v) -> std::optional<int> {
    const auto i = v.asInt();
    // Rejects values outside the 32-bit range instead of truncating them: 3000000000 returns false
    // and leaves `out` as it was.
    if (!i || *i < INT32_MIN || *i > INT32_MAX) return std::nullopt;
    return int(*i);
  });
}

bool readField(const Value& obj, std::string_view key, double& out) {
  return readScalar(obj, key, out, [](const Value& v) { return v.asDouble(); });
}

bool readField(const Value& obj, std::string_view key, std::optional<std::string>& out) {
  return readOptional(obj, key, out, getString);
}

bool readField(const Value& obj, std::string_view key, std::optional<int64_t>& out) {
  return readOptional(obj, key, out, getInt);
}

bool readField(const Value& obj, std::string_view key, std::optional<bool>& out) {
  return readOptional(obj, key, out, getBool);
}

bool readField(const Value& obj, std::string_view key, std::vector<std::string>& out) {
  return eachMember(obj, key, [&](const Value& v) {
    if (v.isNull()) {
      out.clear();
      return true;
    }
    if (!v.isArray()) return false;
    std::vector<std::string> list;
    // Builds into a separate list, so a non-text item returns false without touching `out`.
    list.reserve(v.items().size());
    for (const Value& item : v.items()) {
      if (!item.isString()) return false;
      list.push_back(item.text());
    }
    out = std::move(list);
    return true;
  });
}

bool readField(const Value& obj, std::string_view key, Value& out) {
  return eachMember(obj, key, [&](const Value& v) {
    // Copies the value as it is, null included, so null sets `out` to null rather than leaving it
    // unchanged.
    out = v;
    return true;
  });
}

}  // namespace tb::json
