#include "base/stream_ref.hpp"

#include <ostream>

namespace tb {

bool OutRef::write(std::string_view text) const {
  if (stream_ == nullptr && direct_ != nullptr) return direct_(text);
  std::ostream* s = get();
  if (s == nullptr) return false;
  s->write(text.data(), static_cast<std::streamsize>(text.size()));
  return !s->fail();
}

}  // namespace tb
