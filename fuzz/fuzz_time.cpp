// The time parsers: RFC 3339, the three HTTP date forms and Go's duration texts.
// Whatever parses formats back to a text that parses to the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/time.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto t = tb::parseRFC3339(text)) {
    auto back = tb::parseRFC3339(tb::formatRFC3339NanoKeepOffset(*t));
    if (!back || !(*back == *t)) std::abort();
    auto utc = tb::parseRFC3339(tb::formatRFC3339Nano(*t));
    if (!utc || !(*utc == *t)) std::abort();
    (void)tb::formatRFC1123(*t);
  }
  if (auto t = tb::parseHTTPDate(text)) {
    auto back = tb::parseHTTPDate(tb::formatHTTPDate(*t));
    if (!back || back->sec != t->sec) std::abort();
  }
  if (auto d = tb::parseDuration(text)) {
    auto back = tb::parseDuration(tb::formatDuration(*d));
    if (!back || *back != *d) std::abort();
  }
  return 0;
}
