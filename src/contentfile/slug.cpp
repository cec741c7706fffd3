#include "contentfile/slug.hpp"

#include "base/format.hpp"
#include "base/random.hpp"

namespace tb {

std::string safeSlug(std::string_view slug, std::string_view id) {
  auto clean = [](std::string_view s) {
    std::string out;
    while (!s.empty()) {
      size_t w = 1;
      const char32_t r = decodeRune(s, w);
      const bool keep = (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') || r == '-' || r == '_';
      out += keep ? static_cast<char>(r) : '-';
      s.remove_prefix(w);
    }
    const size_t first = out.find_first_not_of('-');
    if (first == std::string::npos) return std::string();
    return out.substr(first, out.find_last_not_of('-') - first + 1);
  };
  std::string name = clean(slug);
  if (!name.empty()) return name;
  // The id stands in, made safe the same way, so that it can never name a path
  // outside the directory; an id that leaves nothing gets a stable name from its bytes.
  name = clean(id);
  if (!name.empty()) return name;
  return id.empty() ? "untitled" : "id-" + hexEncode(id);
}

}  // namespace tb
