#include "base/hmac.hpp"

#include <gtest/gtest.h>

#include "base/random.hpp"

namespace tb {
namespace {

TEST(HmacSHA256, MatchesRfc4231Case2) {
  auto mac = hmacSHA256("Jefe", "what do ya want for nothing?");
  ASSERT_TRUE(mac);
  EXPECT_EQ(hexEncode(*mac), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(HmacSHA256, EachMessageIsMacedWithItsOwnKey) {
  // RFC 4231 cases 1 to 3 and the empty key, in turn and then each twice running: a key
  // kept from the message before must never sign the next one.
  const struct {
    std::string key, message;
    const char* hex;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (int round = 0; round < 2; round++) {
    for (const auto& c : cases) {
      for (int again = 0; again <= round; again++) {
        auto mac = hmacSHA256(c.key, c.message);
        ASSERT_TRUE(mac);
        EXPECT_EQ(hexEncode(*mac), c.hex) << c.message;
      }
    }
  }
}

}  // namespace
}  // namespace tb
