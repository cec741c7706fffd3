#include "themelint/schema.hpp"

#include <algorithm>

namespace tb::themelint {

bool BindingSchema::isLoopVar(std::string_view name) const {
  for (const auto& [key, value] : LoopVars) {
    if (value == name) return true;
  }
  return false;
}

bool BindingSchema::RootAvailable(std::string_view kind, std::string_view root) const {
  if (isLoopVar(root)) return true;
  auto k = Kinds.find(kind);
  if (k == Kinds.end()) return true;
  return std::find(k->second.begin(), k->second.end(), root) != k->second.end();
}

std::optional<BindingProperty> BindingSchema::Resolve(std::string_view kind,
                                                      std::string_view path) const {
  size_t dot = path.find('.');
  std::string_view root = path.substr(0, dot);
  if (root.empty() || !RootAvailable(kind, root)) return std::nullopt;
  auto obj = Objects.find(root);
  if (obj == Objects.end()) return std::nullopt;
  if (dot == std::string_view::npos) return BindingProperty{};
  std::string_view rest = path.substr(dot + 1);
  while (true) {
    size_t next = rest.find('.');
    std::string_view segment = rest.substr(0, next);
    auto prop = obj->second.Properties.find(segment);
    if (prop == obj->second.Properties.end()) return std::nullopt;
    if (next == std::string_view::npos) return prop->second;
    if (prop->second.Object.empty()) return std::nullopt;
    obj = Objects.find(prop->second.Object);
    if (obj == Objects.end()) return std::nullopt;
    rest = rest.substr(next + 1);
  }
}

std::vector<std::string> BindingSchema::PropertyNames(std::string_view object) const {
  std::vector<std::string> names;
  auto obj = Objects.find(object);
  if (obj == Objects.end()) return names;
  names.reserve(obj->second.Properties.size());
  for (const auto& [name, prop] : obj->second.Properties) names.push_back(name);  // map order is byte order
  return names;
}

std::vector<std::string> BindingSchema::RootsFor(std::string_view kind) const {
  std::vector<std::string> roots;
  if (auto k = Kinds.find(kind); k != Kinds.end()) roots = k->second;
  for (const auto& [key, value] : LoopVars) roots.push_back(value);
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  return roots;
}

std::vector<std::string> BindingSchema::BoundObjects(std::string_view kind) const {
  std::vector<std::string> names;
  if (auto k = Kinds.find(kind); k != Kinds.end()) names = k->second;
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> BindingSchema::ObjectAt(std::string_view kind,
                                                   std::string_view path) const {
  if (path.empty()) return std::nullopt;
  if (Objects.contains(path) && RootAvailable(kind, path)) return std::string(path);
  auto prop = Resolve(kind, path);
  if (prop && !prop->Object.empty()) return prop->Object;
  return std::nullopt;
}

// Decoding. Each reader takes the value and where it stands, for the error text.
namespace {

std::string joinWhere(std::string_view where, std::string_view key) {
  if (where.empty()) return std::string(key);
  std::string out(where);
  out += '.';
  out += key;
  return out;
}

Error shapeError(std::string_view where, std::string_view want) {
  return Error((where.empty() ? std::string("contract") : std::string(where)) + ": want " +
               std::string(want));
}

Status readString(const json::Value& v, std::string_view where, std::string& out) {
  if (v.isNull()) return {};
  if (!v.isString()) return fail(shapeError(where, "a string"));
  out = v.text();
  return {};
}

Status readBool(const json::Value& v, std::string_view where, bool& out) {
  if (v.isNull()) return {};
  if (!v.isBool()) return fail(shapeError(where, "a boolean"));
  out = v.asBool();
  return {};
}

Status readStrings(const json::Value& v, std::string_view where, std::vector<std::string>& out) {
  if (v.isNull()) return {};
  if (!v.isArray()) return fail(shapeError(where, "an array of strings"));
  out.clear();
  out.reserve(v.items().size());
  for (size_t i = 0; i < v.items().size(); i++) {
    std::string s;
    if (auto st = readString(v.items()[i], joinWhere(where, std::to_string(i)), s); !st) return st;
    out.push_back(std::move(s));
  }
  return {};
}

// A JSON object read as a map; a repeated key keeps its last value.
template <class T, class ReadOne>
Status readMap(const json::Value& v, std::string_view where,
               std::map<std::string, T, std::less<>>& out, ReadOne readOne) {
  if (v.isNull()) return {};
  if (!v.isObject()) return fail(shapeError(where, "an object"));
  for (const auto& [key, item] : v.members()) {
    T value{};
    if (auto st = readOne(item, joinWhere(where, key), value); !st) return st;
    out.insert_or_assign(key, std::move(value));
  }
  return {};
}

// Reads the named members of a record; other members are ignored.
template <class Fields>
Status readRecord(const json::Value& v, std::string_view where, Fields fields) {
  if (v.isNull()) return {};
  if (!v.isObject()) return fail(shapeError(where, "an object"));
  return fields([&](std::string_view key) { return v.find(key); });
}

Status readProperty(const json::Value& v, std::string_view where, BindingProperty& p) {
  return readRecord(v, where, [&](auto member) -> Status {
    if (auto m = member("type"); m)
      if (auto st = readString(*m, joinWhere(where, "type"), p.Type); !st) return st;
    if (auto m = member("object"); m)
      if (auto st = readString(*m, joinWhere(where, "object"), p.Object); !st) return st;
    if (auto m = member("list"); m)
      if (auto st = readBool(*m, joinWhere(where, "list"), p.List); !st) return st;
    if (auto m = member("money"); m)
      if (auto st = readBool(*m, joinWhere(where, "money"), p.Money); !st) return st;
    return {};
  });
}

Status readObject(const json::Value& v, std::string_view where, BindingObject& o) {
  return readRecord(v, where, [&](auto member) -> Status {
    if (auto m = member("properties"); m)
      return readMap(*m, joinWhere(where, "properties"), o.Properties, readProperty);
    return {};
  });
}

}  // namespace

Result<BindingSchema> decodeBindingSchema(const json::Value& v) {
  BindingSchema s;
  Status st = readRecord(v, "", [&](auto member) -> Status {
    if (auto m = member("objects"); m)
      if (auto r = readMap(*m, "objects", s.Objects, readObject); !r) return r;
    if (auto m = member("kinds"); m)
      if (auto r = readMap(*m, "kinds", s.Kinds, readStrings); !r) return r;
    if (auto m = member("loop_vars"); m)
      if (auto r = readMap(*m, "loop_vars", s.LoopVars, readString); !r) return r;
    if (auto m = member("filters"); m)
      if (auto r = readStrings(*m, "filters", s.Filters); !r) return r;
    return {};
  });
  if (!st) return fail(st.error());
  return s;
}

}  // namespace tb::themelint
