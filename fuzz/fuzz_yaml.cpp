// The YAML reader on any bytes: no crash, no hang, bounded memory (small limits so
// that alias bombs are cut early); what it reads, the writer renders and the reader
// reads back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "yaml/yaml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = tb::yaml::parse(text, {.maxDepth = 64, .maxAliasNodes = 100000});
  if (!v) return 0;
  auto written = tb::yaml::write(*v);
  if (!written) return 0;
  auto again = tb::yaml::parse(*written);
  if (!again) __builtin_trap();  // the writer produced something its reader refuses
  return 0;
}
