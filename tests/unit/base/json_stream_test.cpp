#include <gtest/gtest.h>

#include "base/json.hpp"

namespace tb::json {
namespace {

TEST(ReindentTo, GivesTheSameTextAsReindentWhateverThePieceSize) {
  const std::string docs[] = {
      R"({"a":[1,{"b":"<x>"}],"e":{},"l":[ ],"n":1.50e0})",
      R"([[[[]]],{"k":[true,false,null,"\u00e9\n"]}] )",
      R"("just a string")",
      R"({"s":"a\"b\\\\","t":"\\\"x","u":"é\u2028" , "n":-1.5e+3,"z":[ {} ,[ ] ,null]})",
      "  17  ",
  };
  for (const std::string& d : docs) {
    // White space after the value is dropped here and kept by reindent.
    std::string_view trimmed = d;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
    auto whole = reindent(trimmed, "", "  ");
    ASSERT_TRUE(whole) << d;
    for (size_t piece : {size_t(1), size_t(7), size_t(64) << 10}) {
      std::string got;
      size_t calls = 0;
      ASSERT_TRUE(reindentTo(d, "", "  ", [&](std::string_view s) { got += s, calls++; }, piece));
      EXPECT_EQ(got, *whole) << d << " piece " << piece;
      if (piece == 1 && d.size() > 20) {
        EXPECT_GT(calls, 3u);
      }
    }
  }
  std::string out;
  EXPECT_FALSE(reindentTo(R"({"a":)", "", "  ", [&](std::string_view s) { out += s; }));
  EXPECT_FALSE(reindentTo(R"({"a":1}})", "", "  ", [&](std::string_view s) { out += s; }));
  EXPECT_EQ(out, "");
  ASSERT_TRUE(reindentTo(R"({"a":{"b":[]}})", "> ", "\t", [&](std::string_view s) { out += s; }));
  EXPECT_EQ(out, "{\n> \t\"a\": {\n> \t\t\"b\": []\n> \t}\n> }");
}

}  // namespace
}  // namespace tb::json

namespace tb::json {
namespace {

TEST(FormatNumber, LargeIntegersTakeTheShortestDigitsPaddedWithZeros) {
  struct Case {
    double in;
    std::string out;
  } cases[] = {
      {12345678901234567890.0, "12345678901234567000"},
      {-12345678901234567890.0, "-12345678901234567000"},
      {9007199254740993.0, "9007199254740992"},
      {1e20, "100000000000000000000"},
      {9.999999999999999e20, "999999999999999900000"},
      {123456789012345.0, "123456789012345"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatNumber(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace tb::json
