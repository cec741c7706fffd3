// Standard Webhooks signing as `webhook listen` does it for a forward: the key bytes of
// an endpoint's signing secret, and the signature header made with them.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tb {

// The key bytes of a signing secret: empty for an empty (or blank) secret, else the
// Standard Webhooks Base64 after the optional "whsec_" prefix. A secret that does not
// decode is a usage error.
Result<std::string> signingKeyFrom(std::string_view secret);

// The "webhook-signature" value for one forward: "v1," and the Base64 HMAC-SHA256 of
// id "." timestamp "." body, keyed with `key`.
Result<std::string> sign(std::string_view key, std::string_view id, std::string_view timestamp,
                         std::string_view body);

}  // namespace tb
