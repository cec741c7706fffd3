/*
 * Turns an endpoint's signing secret into HMAC key bytes and signs one forward with them.
 * signingKeyFrom comes first, since sign takes the decoded key rather than the secret text.
 */
#include "webhooks/signing.hpp"

#include "base/format.hpp"
#include "base/hmac.hpp"
#include "base/random.hpp"

namespace tb {

Result<std::string> signingKeyFrom(std::string_view secret) {
  std::string_view text = trimASCIISpace(secret);
  if (text.empty()) return std::string();
  if (text.starts_with(kWebhookSecretPrefix)) text.remove_prefix(kWebhookSecretPrefix.size());
  // Failing to decode is the only error here, and its message shows the expected prefixed form.
  auto key = base64Decode(text);
  if (!key) {
    return fail(errorf("--secret is not a valid signing secret; it looks like %sBASE64: %w", kWebhookSecretPrefix,
                       ErrUsage));
  }
  return key;
}

Result<std::string> sign(std::string_view key, std::string_view id, std::string_view timestamp,
                         std::string_view body) {
  return standardWebhooksSignature(key, id, timestamp, body);
}

}  // namespace tb
