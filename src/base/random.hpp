// Secure random bytes and the byte-to-text encodings: lower-case hex and Base64
// (standard and URL-safe alphabets, with or without padding).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tb {

// Fills `out` from the kernel's secure random source (getrandom). False on failure.
bool secureRandom(std::span<uint8_t> out);

// Lower-case hex, two digits a byte.
std::string hexEncode(std::span<const uint8_t> bytes);
inline std::string hexEncode(std::string_view bytes) {
  return hexEncode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Base64 of `bytes`: the standard alphabet (+/) or the URL-safe one (-_), with "="
// padding or without (Go's StdEncoding, URLEncoding, RawStdEncoding, RawURLEncoding).
std::string base64Encode(std::string_view bytes, bool urlSafe = false, bool pad = true);

// The reverse, as Go's decoders: line feeds and carriage returns are skipped, padding
// must be exactly right (present when `pad`, absent otherwise), and any other fault
// fails with "illegal base64 data at input byte N".
Result<std::string> base64Decode(std::string_view text, bool urlSafe = false, bool pad = true);

}  // namespace tb
