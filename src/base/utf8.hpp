// UTF-8 validation for text that must reach a server byte for byte: the JSON writer
// stores an invalid byte as U+FFFD, so text that is not UTF-8 is refused before it is
// sent rather than silently changed.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tb {

// The offset of the first byte of `s` that does not begin a valid UTF-8 sequence
// (a stray continuation byte, a truncated, overlong or surrogate sequence, or a code
// point above U+10FFFF); nothing when all of `s` is valid UTF-8.
std::optional<size_t> invalidUTF8(std::string_view s);

}  // namespace tb
