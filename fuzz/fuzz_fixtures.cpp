// The fixtures file reader and the reference resolver on arbitrary input: the file is
// parsed, and every fixture's params and path are resolved against a response stored
// under the name "p" and an environment holding one variable.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.hpp"
#include "fixtures/fixtures.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto m = tb::fixtures::findRef(text); m; m = tb::fixtures::findRef(text, m->end)) {
    if (m->end <= m->begin || m->end > text.size()) __builtin_trap();
  }
  auto file = tb::fixtures::parseFixtureFile(text);
  if (!file) return 0;
  tb::fixtures::Results results;
  if (auto p = tb::json::parse(R"({"id":42,"tags":["a",{"k":null}],"title":"t"})")) results["p"] = *p;
  const tb::fixtures::Refs refs{results, [](std::string_view name) -> std::optional<std::string> {
                                  if (name == "SET") return std::string("value");
                                  return std::nullopt;
                                }};
  size_t position = 0;
  for (const auto& f : file->fixtures) {
    position++;
    auto params = tb::fixtures::resolveRefs(f.params, refs);
    if (params) (void)tb::json::write(*params);
    (void)tb::fixtures::resolveString(f.path, refs);
    results[tb::fixtures::nameOr(f, position)] = params ? *params : tb::json::Value();
  }
  return 0;
}
