#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tb {
namespace {

TEST(UTF8, FirstInvalidByteIsFoundWhereverItSits) {
  const std::string ascii(40, 'a');
  struct Case {
    std::string text;
    std::optional<size_t> at;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {ascii, std::nullopt},
      {"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\x89 \xf4\x8f\xbf\xbf", std::nullopt},  // 2, 3 and 4 bytes, U+10FFFF
      {"Caf\xe9</main>", 3},                  // Latin-1
      {ascii + "\xe9" + ascii, 40},           // past the eight-byte steps
      {"ab\x80", 2},                          // stray continuation
      {"\xc0\xaf", 0},                        // overlong
      {"\xe0\x80\xaf", 0},                    // overlong, three bytes
      {"\xed\xa0\x80", 0},                    // surrogate
      {"\xf4\x90\x80\x80", 0},                // above U+10FFFF
      {"\xf5\x80\x80\x80", 0},
      {"ok\xe2\x82", 2},                      // cut at the end
      {"\xe2\x28\xa1", 0},                    // bad second byte
      {"\xf0\x9f\x8e(", 0},                   // bad last byte
  };
  for (const Case& c : cases) EXPECT_EQ(invalidUTF8(c.text), c.at) << c.text;
}

}  // namespace
}  // namespace tb
