// A metafield import line on any bytes: the in-place reading must never crash and must
// agree with the general decoder, field by field, and on success or failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalogue/snapshot.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  tb::TextArena a1, a2;
  tb::MetafieldLine fast, general;
  const tb::Status s1 = tb::decodeMetafieldLine(line, fast, a1);
  const tb::Status s2 = tb::decodeMetafieldLineGeneral(line, general, a2);
  if (bool(s1) != bool(s2)) abort();
  if (!s1) {
    if (s1.error().message() != s2.error().message()) abort();
    return 0;
  }
  if (fast.ResourceType != general.ResourceType || fast.ResourceID != general.ResourceID ||
      fast.Namespace != general.Namespace || fast.Key != general.Key || fast.DefinitionID != general.DefinitionID ||
      fast.Value != general.Value)
    abort();
  return 0;
}
