#include "api/schema.hpp"

#include <algorithm>

namespace tb::api {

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

// Decoding. Each reader takes the value, where it stands (for the error text) and
// the place to fill.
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
  out.clear();
  if (v.isNull()) return {};
  if (!v.isArray()) return fail(shapeError(where, "an array of strings"));
  out.resize(v.items().size());
  for (size_t i = 0; i < out.size(); i++) {
    if (auto st = readString(v.items()[i], joinWhere(where, std::to_string(i)), out[i]); !st) return st;
  }
  return {};
}

// A JSON object read into a map, a repeated key keeping its last value; null empties it.
template <class T, class ReadOne>
Status readMap(const json::Value& v, std::string_view where,
               std::map<std::string, T, std::less<>>& out, ReadOne readOne) {
  if (v.isNull()) {
    out.clear();
    return {};
  }
  if (!v.isObject()) return fail(shapeError(where, "an object"));
  for (const auto& [key, item] : v.members()) {
    T value{};
    if (auto st = readOne(item, joinWhere(where, key), value); !st) return st;
    out.insert_or_assign(key, std::move(value));
  }
  return {};
}

// Reads a record: each named field from the member of that name (ignoring ASCII case,
// the last one when there are several); a missing member reads as null, which leaves
// the fresh field empty. Other members are ignored.
template <size_t N, class Field>
Status readRecord(const json::Value& v, std::string_view where, const std::string_view (&names)[N],
                  Field field) {
  if (v.isNull()) return {};
  if (!v.isObject()) return fail(shapeError(where, "an object"));
  for (std::string_view name : names) {
    json::Value member;
    readMember(v, name, member);
    if (auto st = field(name, member, joinWhere(where, name)); !st) return st;
  }
  return {};
}

Status readProperty(const json::Value& v, std::string_view where, BindingProperty& p) {
  static constexpr std::string_view names[] = {"type", "object", "list", "money"};
  return readRecord(v, where, names, [&](std::string_view name, const json::Value& m, const std::string& at) {
    if (name == "type") return readString(m, at, p.Type);
    if (name == "object") return readString(m, at, p.Object);
    if (name == "list") return readBool(m, at, p.List);
    return readBool(m, at, p.Money);
  });
}

Status readObject(const json::Value& v, std::string_view where, BindingObject& o) {
  static constexpr std::string_view names[] = {"properties"};
  return readRecord(v, where, names, [&](std::string_view, const json::Value& m, const std::string& at) {
    return readMap(m, at, o.Properties, readProperty);
  });
}

}  // namespace

Result<BindingSchema> decodeBindingSchema(const json::Value& v) {
  BindingSchema s;
  static constexpr std::string_view names[] = {"objects", "kinds", "loop_vars", "filters"};
  Status st = readRecord(v, "", names, [&](std::string_view name, const json::Value& m, const std::string& at) {
    if (name == "objects") return readMap(m, at, s.Objects, readObject);
    if (name == "kinds") return readMap(m, at, s.Kinds, readStrings);
    if (name == "loop_vars") return readMap(m, at, s.LoopVars, readString);
    return readStrings(m, at, s.Filters);
  });
  if (!st) return fail(st.error());
  return s;
}

bool fromJSON(const json::Value& v, BindingSchema& out) {
  auto s = decodeBindingSchema(v);
  if (!s) return false;
  out = std::move(*s);
  return true;
}

Result<BindingSchema> GetBindingSchema(Client& c, const CancelContext& ctx) {
  return c.do_<BindingSchema>(ctx, "GET", "/api/v1/commerce-schema");
}

}  // namespace tb::api
