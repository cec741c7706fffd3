// The settings file (.tamborel.json and the global config): any bytes load as a
// Config or fail with a message; a loaded Config saves and loads back unchanged, and
// a profile edit on it never breaks the file.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/config.hpp"
#include "scratch.hpp"

namespace config = tb::config;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = fuzz::Scratch::fresh();
  fuzz::Scratch::write(dir, config::ProjectFile, std::string_view(reinterpret_cast<const char*>(data), size));
  auto loaded = config::LoadFile(config::ProjectFile, dir);
  if (!loaded) return 0;

  if (!config::SaveFile(config::ProjectFile, *loaded, dir)) std::abort();
  auto again = config::LoadFile(config::ProjectFile, dir);
  if (!again || !(*again == *loaded)) std::abort();
  if (config::Encode(*again) != config::Encode(*loaded)) std::abort();

  for (const std::string& name : loaded->ProfileNames()) {
    (void)loaded->Profile(name);
    (void)loaded->SetProfile(name, "api", "https://api.example");
  }
  const config::Config none;
  (void)config::Explain(none, none, none, *loaded, *again);
  return 0;
}
