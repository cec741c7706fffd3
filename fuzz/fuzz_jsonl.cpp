// JSON Lines reading on any bytes: the line walk with a small limit, the canonical
// form of each line and the comparison of a line with itself and with its canonical
// form must never crash, and canonical forms must be stable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/jsonl.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)tb::jsonl::readLines(
      text,
      [](std::string_view line, size_t) -> tb::Status {
        auto c = tb::jsonl::canonical(line);
        if (!line.empty() && !tb::jsonl::sameJSON(line, line)) abort();
        if (c) {
          auto twice = tb::jsonl::canonical(*c);
          if (!twice || *twice != *c) abort();
          if (!tb::jsonl::sameJSON(line, *c)) abort();
        }
        return {};
      },
      4096);
  return 0;
}
