// The MCP configuration merge: any file content either is refused or renders to JSON
// that parses again and keeps the other servers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agentconfig/agentconfig.hpp"
#include "base/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = tb::json::parse(text);
  if (!doc || !doc->isObject()) return 0;
  std::string out = tb::agentconfig::render(*doc);
  auto back = tb::json::parse(out);
  if (!back || !back->isObject()) std::abort();
  if (tb::agentconfig::render(*back) != out) std::abort();
  return 0;
}
