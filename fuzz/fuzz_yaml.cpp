// The YAML reader on any bytes: no crash, no hang, bounded memory (small limits so
// that alias bombs are cut early); what it reads, the writer renders and the reader
// reads back. A read with a selection gives the whole read's error, or its value less
// what the selection leaves out, or (for what it reads whole) its value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.hpp"
#include "yaml/yaml.hpp"

namespace {

using tb::json::Value;
using tb::yaml::Selection;

// At the top, keys starting with "k" are built whole and "s" keeps its sequence
// items; everything else is left out.
int select(int state, const std::string_view* key) {
  if (state == 1) return 1;
  if (!key) return state == 2 ? 1 : Selection::kSkip;
  if (state != 0) return Selection::kSkip;
  return key->starts_with("k") ? 1 : *key == "s" ? 2 : Selection::kSkip;
}

Value pruned(const Value& v, int state) {
  Value out = v.isObject() ? Value::object() : v.isArray() ? Value::array() : v;
  for (const auto& [k, m] : v.members()) {
    const std::string_view key = k;
    if (int s = select(state, &key); s != Selection::kSkip) out.members().emplace_back(k, pruned(m, s));
  }
  for (const Value& item : v.items())
    if (int s = select(state, nullptr); s != Selection::kSkip) out.items().push_back(pruned(item, s));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tb::yaml::Limits limits{.maxDepth = 64, .maxAliasNodes = 100000};
  auto v = tb::yaml::parse(text, limits);
  auto selected = tb::yaml::parse(text, limits, Selection{select});
  if (v.has_value() != selected.has_value()) __builtin_trap();
  if (!v) {
    if (v.error().message() != selected.error().message()) __builtin_trap();
    return 0;
  }
  const std::string got = tb::json::write(*selected);
  if (got != tb::json::write(pruned(*v, 0)) && got != tb::json::write(*v)) __builtin_trap();
  auto written = tb::yaml::write(*v);
  if (!written) return 0;
  auto again = tb::yaml::parse(*written);
  if (!again) __builtin_trap();  // the writer produced something its reader refuses
  return 0;
}
