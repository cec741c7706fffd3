/*
 * Writes a store metafield as one line of a metafields export, and builds the identity key and
 * value form its export record compares. metafieldLine emits resource_type and resource_id, then
 * namespace, key and definition_id only when non-empty, then the value; metafieldKey serves both
 * Identity and the record.
 */
#include "catalogue/metafield_line.hpp"

#include "base/jsonl.hpp"

#include <utility>

#include "base/json.hpp"

namespace tb {

using api::Metafield;

std::string Identity(const Metafield& m) { return metafieldKey(m.ResourceType, m.ResourceID, m.Namespace, m.Key); }

Result<std::string> metafieldLine(const Metafield& m) {
  std::string line = "{\"resource_type\":";
  json::appendString(line, m.ResourceType);
  line += ",\"resource_id\":";
  json::appendString(line, m.ResourceID);
  for (auto [name, v] : {std::pair<const char*, const std::string*>{"namespace", &m.Namespace},
                         {"key", &m.Key},
                         {"definition_id", &m.DefinitionID}}) {
    // An empty member is left out rather than written as "".
    if (v->empty()) continue;
    line += ",\"";
    line += name;
    line += "\":";
    json::appendString(line, *v);
  }
  line += ",\"value\":";
  if (m.Value.empty()) {
    line += "null";
  } else {
    auto parsed = json::parse(m.Value, {.keepRaw = true});
    // A stored value that is not JSON fails the whole line.
    if (!parsed) return fail(parsed.error());
    line += json::write(*parsed);
  }
  line += '}';
  return line;
}

std::string metafieldKey(std::string_view type, std::string_view id, std::string_view ns, std::string_view key) {
  std::string k;
  k.reserve(type.size() + id.size() + ns.size() + key.size() + 3);
  // The NUL bytes keep ("ab", "c") and ("a", "bc") apart, which plain concatenation would not.
  k.append(type).append(1, '\0').append(id).append(1, '\0').append(ns).append(1, '\0').append(key);
  return k;
}

std::string recordedValue(std::string_view value, bool stored) {
  // metafieldLine writes a store's missing value as null, so it is recorded as "null" too.
  if (stored && value.empty()) value = "null";
  auto c = jsonl::canonical(value);
  return c ? std::move(*c) : std::string(value);
}

}  // namespace tb
