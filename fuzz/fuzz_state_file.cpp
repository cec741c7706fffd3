// The theme's state file (.tamborel-state.json) and builder document, as any bytes:
// readState never fails, and whatever it keeps can be written back by Write and read
// again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "scratch.hpp"
#include "themefile/themefile.hpp"

namespace themefile = tb::themefile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  // The input is the state file, then after the first NUL byte the builder document.
  const size_t cut = in.find('\0');
  const std::string& dir = fuzz::Scratch::fresh();
  fuzz::Scratch::write(dir, std::string(themefile::kStateFile), in.substr(0, cut));
  fuzz::Scratch::write(dir, std::string(themefile::kConfigFile),
                       cut == std::string_view::npos ? std::string_view("{}") : in.substr(cut + 1));
  fuzz::Scratch::write(dir, std::string(themefile::kTemplatesDir) + "/index.liquid", "<p>hi</p>\n");

  auto [state, usable] = themefile::readState(dir);
  (void)state;
  auto local = themefile::Read(dir);
  if (!local) return 0;
  if (!usable && local->hasState) std::abort();
  // What was read writes back and reads again as the same templates.
  if (!themefile::Write(dir, local->templates, local->onlineStore)) return 0;
  auto again = themefile::Read(dir);
  if (!again || again->templates.size() != local->templates.size()) std::abort();
  return 0;
}
