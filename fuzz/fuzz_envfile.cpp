// The .env.local reader and editor: any input parses; setting the managed keys and
// rendering never crashes; an edit leaves every line it does not manage in place;
// without an edit the text comes back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/envfile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tb::config::EnvFile file = tb::config::EnvFile::parse(text);
  if (file.render() != text) std::abort();
  (void)file.keys();
  if (!file.set("NEXT_PUBLIC_STORE_ID", "store_1")) std::abort();
  if (!file.set("NEXT_PUBLIC_TAMBOREL_PUBLISHABLE_KEY", "", "a comment")) std::abort();
  std::string once = file.render();
  tb::config::EnvFile again = tb::config::EnvFile::parse(once);
  if (again.get("NEXT_PUBLIC_STORE_ID").value_or("?") != "store_1") std::abort();
  if (!again.set("NEXT_PUBLIC_STORE_ID", "store_1")) std::abort();
  if (!again.set("NEXT_PUBLIC_TAMBOREL_PUBLISHABLE_KEY", "", "a comment")) std::abort();
  if (again.changed() || again.render() != once) std::abort();
  return 0;
}
