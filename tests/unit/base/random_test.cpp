#include "base/random.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace tb {
namespace {

TEST(SecureRandom, FillsTheWholeBuffer) {
  // Two 32-byte draws that agree, or a buffer left all zero, would mean a broken source.
  std::array<uint8_t, 32> a{}, b{};
  ASSERT_TRUE(secureRandom(a));
  ASSERT_TRUE(secureRandom(b));
  EXPECT_NE(a, b);
  EXPECT_NE(a, (std::array<uint8_t, 32>{}));
  std::vector<uint8_t> big(100000);
  ASSERT_TRUE(secureRandom(big));
  std::set<uint8_t> seen(big.begin(), big.end());
  EXPECT_EQ(seen.size(), 256u);
  EXPECT_TRUE(secureRandom({}));
}

TEST(HexEncode, LowerCaseTwoDigitsPerByte) {
  const uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(hexEncode(bytes), "000fa0ff");
  EXPECT_EQ(hexEncode(std::string_view("Hi")), "4869");
  EXPECT_EQ(hexEncode(std::string_view()), "");
}

TEST(Base64, EncodesAllFourVariants) {
  struct Case {
    std::string in;
    const char* std;
    const char* url;
    const char* rawStd;
  } cases[] = {
      {"", "", "", ""},
      {"f", "Zg==", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/", "-_-_", "+/+/"},
      {std::string("\0\0\xfe", 3), "AAD+", "AAD-", "AAD+"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base64Encode(c.in), c.std);
    EXPECT_EQ(base64Encode(c.in, true), c.url);
    EXPECT_EQ(base64Encode(c.in, false, false), c.rawStd);
    EXPECT_EQ(base64Decode(c.std).value(), c.in) << c.std;
    EXPECT_EQ(base64Decode(c.url, true).value(), c.in) << c.url;
    EXPECT_EQ(base64Decode(c.rawStd, false, false).value(), c.in) << c.rawStd;
  }
  EXPECT_EQ(base64Encode("\xfb\xff", true, false), "-_8");
}

TEST(Base64, DecodeRejectsBadInputLikeGo) {
  struct Case {
    const char* in;
    bool urlSafe;
    bool pad;
    const char* err;  // nullptr: decodes
  } cases[] = {
      {"Zm9v\nYmFy\r\n", false, true, nullptr},  // line breaks skipped
      {"Zg", false, true, "illegal base64 data at input byte 0"},
      {"Zg=", false, true, "illegal base64 data at input byte 3"},
      {"Zm9vY", false, true, "illegal base64 data at input byte 4"},
      {"Z===", false, true, "illegal base64 data at input byte 1"},
      {"Zg==Zg==", false, true, "illegal base64 data at input byte 4"},
      {"Zm9=v", false, true, "illegal base64 data at input byte 4"},
      {"Zm8=", false, false, "illegal base64 data at input byte 3"},
      {"Z", false, false, "illegal base64 data at input byte 0"},
      {"-_8=", false, true, "illegal base64 data at input byte 0"},
      {"+/8=", true, true, "illegal base64 data at input byte 0"},
      {"Zm9v!", false, true, "illegal base64 data at input byte 4"},
      {"Zm 9v", false, true, "illegal base64 data at input byte 2"},
  };
  for (const Case& c : cases) {
    auto r = base64Decode(c.in, c.urlSafe, c.pad);
    if (c.err == nullptr) {
      EXPECT_TRUE(r.has_value()) << c.in;
    } else {
      ASSERT_FALSE(r.has_value()) << c.in;
      EXPECT_EQ(r.error().message(), c.err) << c.in;
    }
  }
  EXPECT_EQ(base64Decode("Zm9v\nYmFy\r\n").value(), "foobar");
}

}  // namespace
}  // namespace tb
