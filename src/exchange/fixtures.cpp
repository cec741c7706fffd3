/*
 * Parses a fixtures file into requests and resolves the "${...}" references in their params.
 * parseFixtureFile checks each member's type and reports errors by 1-based fixture position.
 * findRef locates a reference, and lookup evaluates one against the environment or the Results of
 * earlier fixtures. The resolve functions apply lookup through strings and nested values. Results
 * must already hold each earlier fixture's data under its name.
 */
#include "exchange/fixtures.hpp"

#include <charconv>

#include "api/raw.hpp"
#include "base/format.hpp"

namespace tb::fixtures {
namespace {

const char* kindOf(const json::Value& v) {
  switch (v.type()) {
    case json::Type::Null: return "null";
    case json::Type::Bool: return "true or false";
    case json::Type::Number: return "a number";
    case json::Type::String: return "a string";
    case json::Type::Array: return "a list";
    case json::Type::Object: return "an object";
  }
  return "?";
}

// The type name a reference error gives for a value that cannot be walked into.
const char* goTypeName(const json::Value& v) {
  switch (v.type()) {
    case json::Type::String: return "string";
    case json::Type::Number: return "float64";
    case json::Type::Bool: return "bool";
    default: return "<nil>";
  }
}

// A missing or null key leaves `out` untouched, so the field keeps its empty default; any other
// non-string fails.
Status readText(const json::Value& obj, std::string_view key, size_t position, std::string& out) {
  const json::Value* v = api::fieldOf(obj, key);
  if (v == nullptr || v->isNull()) return {};
  if (!v->isString()) return fail(sprintf("fixture %d: %q must be a string, not %s", position, key, kindOf(*v)));
  out = v->text();
  return {};
}

// A list index as a decimal integer with an optional sign; nothing when it is not one
// or does not fit 64 bits.
std::optional<int64_t> parseIndex(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // Magnitudes above INT64_MAX fail, so the negation cannot overflow; "-0" gives 0, which lookup
  // accepts as index 0.
  if (r.ec != std::errc() || v > uint64_t(INT64_MAX)) return std::nullopt;
  return negative ? -int64_t(v) : int64_t(v);
}

}  // namespace

Result<fixtureFile> parseFixtureFile(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return fail(doc.error());
  fixtureFile file;
  // JSON null is a file with no fixtures, as is an object whose "fixtures" is missing or null.
  if (doc->isNull()) return file;
  if (!doc->isObject()) return fail(sprintf("expected an object with a \"fixtures\" list, not %s", kindOf(*doc)));
  const json::Value* list = api::fieldOf(*doc, "fixtures");
  if (list == nullptr || list->isNull()) return file;
  if (!list->isArray()) return fail(sprintf("\"fixtures\" must be a list of fixture objects, not %s", kindOf(*list)));
  size_t position = 0;
  for (const json::Value& item : list->items()) {
    // Null items are counted too, so positions match each item's place in the list.
    position++;
    fixtureRequest f;
    // A null item still yields a fixture, with every field empty.
    if (!item.isNull()) {
      if (!item.isObject()) return fail(sprintf("fixture %d must be an object, not %s", position, kindOf(item)));
      if (auto st = readText(item, "name", position, f.name); !st) return fail(st.error());
      if (auto st = readText(item, "method", position, f.method); !st) return fail(st.error());
      if (auto st = readText(item, "path", position, f.path); !st) return fail(st.error());
      if (const json::Value* p = api::fieldOf(item, "params"); p != nullptr && !p->isNull()) {
        if (!p->isObject()) return fail(sprintf("fixture %d: \"params\" must be an object, not %s", position, kindOf(*p)));
        f.params = *p;
        if (!api::genericValue(f.params)) {
          return fail(sprintf("fixture %d: \"params\" holds a number too large for a float64", position));
        }
      }
    }
    file.fixtures.push_back(std::move(f));
  }
  return file;
}

std::string nameOr(const fixtureRequest& f, size_t position) {
  if (!f.name.empty()) return f.name;
  return sprintf("#%d", position);
}

std::optional<RefMatch> findRef(std::string_view s, size_t from) {
  // Each "${" is tried in turn, and "${}" is passed over: "a${}b${x}" finds "${x}". The text may
  // itself hold "${", so "${a${b}" is one match with text "a${b".
  for (size_t at = s.find("${", from); at != std::string_view::npos; at = s.find("${", at + 1)) {
    const size_t close = s.find('}', at + 2);
    if (close == std::string_view::npos) return std::nullopt;  // no "}" later: no match anywhere after
    if (close > at + 2) return RefMatch{at, close + 1, s.substr(at + 2, close - at - 2)};
  }
  return std::nullopt;
}

Result<json::Value> lookup(std::string_view ref, const Refs& refs) {
  // The name runs to the first "|", and everything after it is the default. A variable set to ""
  // counts as unset. Without getenv, every variable is unset.
  if (ref.size() >= 5 && ref.starts_with(".env:")) {
    std::string_view rest = ref.substr(5);
    const size_t bar = rest.find('|');
    const std::string name(rest.substr(0, bar));
    std::optional<std::string> value = refs.getenv ? refs.getenv(name) : std::nullopt;
    if (value && !value->empty()) return json::Value(*value);
    if (bar != std::string_view::npos) return json::Value(std::string(rest.substr(bar + 1)));
    return fail(sprintf("environment variable %s is not set and has no default", name));
  }
  // Otherwise the text before the first ":" names a fixture, and the rest is a dot-separated path
  // into its data; "shirt:" returns the whole data.
  const size_t colon = ref.find(':');
  if (colon == std::string_view::npos) return fail(sprintf("reference %q is not name:path or .env:VAR", ref));
  const std::string name(ref.substr(0, colon));
  auto it = refs.results.find(name);
  if (it == refs.results.end()) {
    return fail(sprintf("no fixture named %q has run yet; it must appear earlier in the file", name));
  }
  const json::Value* cur = &it->second;
  std::string_view path = ref.substr(colon + 1);
  while (!path.empty()) {
    const size_t dot = path.find('.');
    const std::string_view seg = path.substr(0, dot);
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    // Empty segments are skipped, so "a..b" and a trailing "." read like "a.b".
    if (seg.empty()) continue;
    if (cur->isObject()) {
      const json::Value* next = nullptr;
      // Every member is checked without stopping, so with duplicate keys the last match wins; keys
      // compare exactly, case included.
      for (const auto& [k, v] : cur->members()) {
        if (k == seg) next = &v;
      }
      if (next == nullptr) return fail(sprintf("%s has no field %q", name, seg));
      cur = next;
    } else if (cur->isArray()) {
      const auto& items = cur->items();
      auto index = parseIndex(seg);
      // On a two-item list, "1" reads the second item, while "-1", "2" or "x" fail with the list
      // size in the message.
      if (!index || *index < 0 || uint64_t(*index) >= items.size()) {
        return fail(sprintf("%s: %q is not a valid index into a list of %d", name, seg, items.size()));
      }
      cur = &items[size_t(*index)];
    } else {
      return fail(sprintf("%s: cannot read %q from a %s", name, seg, goTypeName(*cur)));
    }
  }
  return *cur;
}

Result<std::string> resolveString(std::string_view s, const Refs& refs) {
  std::string out;
  std::optional<Error> last;
  size_t copied = 0;
  // Each search resumes after the previous match, so a looked-up value is never itself scanned for
  // references.
  for (auto m = findRef(s); m; m = findRef(s, m->end)) {
    out.append(s.substr(copied, m->begin - copied));
    copied = m->end;
    auto v = lookup(m->text, refs);
    // Scanning continues past a failure, so every reference is looked up even when the result will
    // be an error.
    if (!v) {
      last = v.error();  // the last failing reference of the string is the one reported
      continue;
    }
    out += api::textForm(*v);
  }
  if (last) return fail(*last);
  out.append(s.substr(copied));
  return out;
}

Result<json::Value> resolveValue(const json::Value& v, const Refs& refs) {
  switch (v.type()) {
    case json::Type::Object: {
      json::Value out = json::Value::object();
      for (const auto& [k, m] : v.members()) {
        auto r = resolveValue(m, refs);
        if (!r) return r;
        out.members().emplace_back(k, std::move(*r));
      }
      return out;
    }
    case json::Type::Array: {
      json::Value out = json::Value::array();
      for (const json::Value& item : v.items()) {
        auto r = resolveValue(item, refs);
        if (!r) return r;
        out.items().push_back(std::move(*r));
      }
      return out;
    }
    case json::Type::String: {
      const std::string& s = v.text();
      // A whole-string reference keeps its type, so "${shirt:id}" may give a number.
      // "id-${shirt:id}" and "${a}${b}" go through resolveString instead.
      if (auto m = findRef(s); m && m->begin == 0 && m->end == s.size()) return lookup(m->text, refs);
      auto r = resolveString(s, refs);
      if (!r) return fail(r.error());
      return json::Value(std::move(*r));
    }
    default: return v;
  }
}

Result<json::Value> resolveRefs(const json::Value& params, const Refs& refs) {
  // Anything but an object, null included, becomes an empty object without any lookups.
  if (!params.isObject()) return json::Value::object();
  return resolveValue(params, refs);
}

}  // namespace tb::fixtures
