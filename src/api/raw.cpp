#include "api/raw.hpp"

#include <algorithm>
#include <map>

#include "base/format.hpp"
#include "base/url.hpp"

namespace tb::api {
namespace {

void appendText(std::string& out, const json::Value& v) {
  switch (v.type()) {
    case json::Type::Null: out += "<nil>"; return;
    case json::Type::Bool: out += v.asBool() ? "true" : "false"; return;
    case json::Type::String: out += v.text(); return;
    case json::Type::Number: {
      // A number too large for a float64 cannot be held by the generic decoder; its
      // text is the best that can be said of it.
      if (auto d = v.asDouble()) out += sprintf("%v", *d);
      else out += v.text();
      return;
    }
    case json::Type::Array: {
      out += '[';
      bool first = true;
      for (const json::Value& item : v.items()) {
        if (!first) out += ' ';
        first = false;
        appendText(out, item);
      }
      out += ']';
      return;
    }
    case json::Type::Object: {
      std::map<std::string_view, const json::Value*> sorted;
      for (const auto& [k, m] : v.members()) sorted[k] = &m;
      out += "map[";
      bool first = true;
      for (const auto& [k, m] : sorted) {
        if (!first) out += ' ';
        first = false;
        out += k;
        out += ':';
        appendText(out, *m);
      }
      out += ']';
      return;
    }
  }
}

}  // namespace

std::string methodName(std::string method) {
  for (char& c : method) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return method;
}

std::string rawPath(std::string_view path) {
  std::string p(path);
  if (!p.starts_with('/')) p.insert(0, "/");
  if (!p.starts_with("/api/")) p.insert(0, "/api/v1");
  return p;
}

std::string appendQuery(std::string_view path, const std::vector<std::pair<std::string, std::string>>& params) {
  if (params.empty()) return std::string(path);
  std::string out(path);
  out += path.find('?') == std::string_view::npos ? '?' : '&';
  out += formEncode(params);
  return out;
}

std::string textForm(const json::Value& v) {
  std::string out;
  appendText(out, v);
  return out;
}

namespace {

bool toGeneric(json::Value& v) {
  switch (v.type()) {
    case json::Type::Number: {
      auto d = v.asDouble();
      if (!d) return false;
      v = json::Value::number(*d);
      return true;
    }
    case json::Type::Array:
      for (json::Value& item : v.items()) {
        if (!toGeneric(item)) return false;
      }
      return true;
    case json::Type::Object: {
      auto& members = v.members();
      // The last of duplicated keys wins, as it does in a map.
      std::stable_sort(members.begin(), members.end(),
                       [](const json::Member& a, const json::Member& b) { return a.first < b.first; });
      std::vector<json::Member> unique;
      unique.reserve(members.size());
      for (auto& m : members) {
        if (!unique.empty() && unique.back().first == m.first) unique.back().second = std::move(m.second);
        else unique.push_back(std::move(m));
      }
      members = std::move(unique);
      for (auto& [_, m] : members) {
        if (!toGeneric(m)) return false;
      }
      return true;
    }
    default: return true;
  }
}

}  // namespace

bool genericValue(json::Value& v) {
  v.clearRaw();  // the members are edited in place below
  return toGeneric(v);
}

const json::Value* fieldOf(const json::Value& obj, std::string_view key) {
  const json::Value* exact = nullptr;
  const json::Value* folded = nullptr;
  for (const auto& [k, m] : obj.members()) {
    if (k == key) exact = &m;
    else if (json::sameKeyFolded(k, key)) folded = &m;
  }
  return exact != nullptr ? exact : folded;
}

}  // namespace tb::api
