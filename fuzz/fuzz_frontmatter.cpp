// Content files on any bytes: Unmarshal never crashes; a file it reads is written by
// Marshal into bytes that read back with the same front matter. (The body may change
// once more: "\r\r\n" becomes "\r\n" on the first read and "\n" on the second.)
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "contentfile/contentfile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = tb::contentfile::Unmarshal(text);
  if (!doc) return 0;
  (void)doc->String("slug");
  (void)doc->String("id");
  auto bytes = tb::contentfile::Marshal(doc->Meta, doc->Body);
  if (!bytes) return 0;
  auto back = tb::contentfile::Unmarshal(*bytes);
  if (!back) __builtin_trap();
  auto meta1 = tb::contentfile::Marshal(doc->Meta, "");
  auto meta2 = tb::contentfile::Marshal(back->Meta, "");
  if (!meta1 || !meta2 || *meta1 != *meta2) __builtin_trap();
  return 0;
}
