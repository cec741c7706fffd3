// Header field names as HTTP writes them (RFC 9110 tokens), shared by the client and
// the emulator.
#pragma once

#include <string>
#include <string_view>

namespace tb {

// An RFC 9110 tchar.
bool isTokenByte(unsigned char c);

// Go's http.CanonicalHeaderKey: "content-type" → "Content-Type", "x-request-id" →
// "X-Request-Id". A name holding a byte that is not a token character is returned unchanged.
std::string canonicalHeaderKey(std::string_view name);

}  // namespace tb
