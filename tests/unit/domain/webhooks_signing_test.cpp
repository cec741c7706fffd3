// Signing a forwarded delivery: the Standard Webhooks test vector, and the secret texts
// that give a key, no key or a usage error.
#include "webhooks/signing.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tb {
namespace {

TEST(WebhookSign, ReproducesTheStandardWebhooksTestVector) {
  auto key = signingKeyFrom("whsec_MfKQ9r8GKYqrTwjUPD8ILPZIo2LaLaSw");
  ASSERT_TRUE(key);
  auto sig = sign(*key, "msg_p5jXN8AQM9LWM0D4loKWxJek", "1614265330", R"({"test": 2432232314})");
  ASSERT_TRUE(sig);
  EXPECT_EQ(*sig, "v1,g0hM9SsE+OTPJTGt/tmIKtSyZlE3uFJELVlNIOLJ1OE=");
}

TEST(WebhookSign, SigningKeyFromSecretTexts) {
  struct Case {
    const char* secret;
    std::optional<std::string> key;  // nothing: a usage error
  };
  const std::string bytes = *signingKeyFrom("whsec_MfKQ9r8GKYqrTwjUPD8ILPZIo2LaLaSw");
  const Case cases[] = {
      {"", std::string()},
      {"  \n", std::string()},
      {"whsec_", std::string()},                               // only the prefix: no key, forwards unsigned
      {"MfKQ9r8GKYqrTwjUPD8ILPZIo2LaLaSw", bytes},            // bare Base64
      {"  whsec_MfKQ9r8GKYqrTwjUPD8ILPZIo2LaLaSw\n", bytes},  // surrounding space and a newline
      {"whsec_MfKQ9r8GKYqrTwjU\nPD8ILPZIo2LaLaSw", bytes},    // a line break inside is ignored
      {"whsec_c2VjcmV0", std::string("secret")},
      {"whsec_c2VjcmV0Cg", std::nullopt},  // padding missing
      {"whsec_not base64!", std::nullopt},
      {"WHSEC_c2VjcmV0", std::nullopt},  // the prefix is case-sensitive, so the whole text is decoded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secret);
    auto key = signingKeyFrom(c.secret);
    if (!c.key) {
      ASSERT_FALSE(key);
      EXPECT_TRUE(key.error().is(ErrUsage));
      EXPECT_EQ(key.error().message(), "--secret is not a valid signing secret; it looks like whsec_BASE64: usage");
      continue;
    }
    ASSERT_TRUE(key) << key.error().message();
    EXPECT_EQ(*key, *c.key);
  }
}

}  // namespace
}  // namespace tb
