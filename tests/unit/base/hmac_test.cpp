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

}  // namespace
}  // namespace tb
