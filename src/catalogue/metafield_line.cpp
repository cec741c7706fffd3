#include "catalogue/metafield_line.hpp"

#include <utility>

#include "base/json.hpp"

namespace tb {

using api::Metafield;

std::string Identity(const Metafield& m) {
  std::string k;
  k.reserve(m.ResourceType.size() + m.ResourceID.size() + m.Namespace.size() + m.Key.size() + 3);
  k.append(m.ResourceType).append(1, '\0').append(m.ResourceID).append(1, '\0').append(m.Namespace);
  k.append(1, '\0').append(m.Key);
  return k;
}

Result<std::string> metafieldLine(const Metafield& m) {
  std::string line = "{\"resource_type\":";
  json::appendString(line, m.ResourceType);
  line += ",\"resource_id\":";
  json::appendString(line, m.ResourceID);
  for (auto [name, v] : {std::pair<const char*, const std::string*>{"namespace", &m.Namespace},
                         {"key", &m.Key},
                         {"definition_id", &m.DefinitionID}}) {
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
    if (!parsed) return fail(parsed.error());
    line += json::write(*parsed);
  }
  line += '}';
  return line;
}

}  // namespace tb
