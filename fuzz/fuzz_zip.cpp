// The zip writer's inputs: any entry names and contents, added in order, give an
// archive whose end record counts the entries, or a refusal; never a crash.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "themefile/zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  tb::themefile::ZipWriter zip;
  // Records separated by NUL bytes: a name, then its content.
  for (int n = 0; n < 64 && !in.empty(); n++) {
    const size_t a = in.find('\0');
    const std::string_view name = in.substr(0, a);
    in = a == std::string_view::npos ? std::string_view() : in.substr(a + 1);
    const size_t b = in.find('\0');
    const std::string_view content = in.substr(0, b);
    in = b == std::string_view::npos ? std::string_view() : in.substr(b + 1);
    (void)zip.add(name, content);
  }
  auto archive = zip.finish();
  if (!archive) return 0;
  // The end of central directory record: 22 bytes, no comment, entries at offset 10.
  const std::string& z = *archive;
  if (z.size() < 22 || z.compare(z.size() - 22, 4, "PK\x05\x06") != 0) std::abort();
  const size_t count = static_cast<uint8_t>(z[z.size() - 12]) | static_cast<uint8_t>(z[z.size() - 11]) << 8;
  if (count != zip.entries()) std::abort();
  return 0;
}
