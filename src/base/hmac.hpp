// HMAC-SHA256 and the Standard Webhooks signature built on it. The digest comes from
// libcrypto, which is opened with dlopen the first time a signature is asked for, so
// commands that never sign never load it (libcurl maps it anyway when a request is
// made, so a command that signs after a request pays nothing more).
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tb {

// The 32-byte HMAC-SHA256 of `message` keyed with `key` (any length, empty included).
// Fails only when libcrypto cannot be loaded.
Result<std::string> hmacSHA256(std::string_view key, std::string_view message);

// The Standard Webhooks signature header value for one message: "v1," and the standard
// Base64 (with padding) of HMAC-SHA256(key, id "." timestamp "." body).
Result<std::string> standardWebhooksSignature(std::string_view key, std::string_view id,
                                              std::string_view timestamp, std::string_view body);

// The prefix of a Standard Webhooks signing secret; the Base64 key follows it.
inline constexpr std::string_view kWebhookSecretPrefix = "whsec_";

}  // namespace tb
