/*
 * Checks three helpers. canonical rewrites a JSON text into one fixed spelling, sameJSON compares
 * two texts through that form, and readLines splits input into numbered lines under a length
 * limit. canonical gives an empty result for text that does not parse or for a number out of
 * double range, and the sameJSON cases show that two such texts are then compared by their bytes.
 */
#include "base/jsonl.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tb::jsonl {
namespace {

TEST(JSONL, CanonicalForm) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {R"({ "b" : 1, "a" : [1.0, 1e0, 10E-1, 0.5] })", R"({"a":[1,1,1,0.5],"b":1})"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {R"("<b>&amp;</b> \u2028")", R"("\u003cb\u003e\u0026amp;\u003c/b\u003e \u2028")"},
      {R"(1e21)", R"(1e+21)"},
      {R"(0.000001)", R"(0.000001)"},
      {R"(1e-7)", R"(1e-7)"},
      {R"({"z":{"y":null,"x":true}})", R"({"z":{"x":true,"y":null}})"},
  };
  for (const auto& c : cases) {
    auto got = canonical(c.in);
    ASSERT_TRUE(got) << c.in;
    EXPECT_EQ(*got, c.want) << c.in;
  }
  // 1e400 overflows a double, so it has no canonical form, and the unclosed brace does not parse.
  EXPECT_FALSE(canonical("1e400"));
  EXPECT_FALSE(canonical("{"));
}

TEST(JSONL, SameJSON) {
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"", "", true},
      {"", "null", false},
      {"1", "1.0", true},
      {"42", "\"42\"", false},
      {R"({"a":1,"b":[true]})", R"({ "b": [ true ], "a": 1 })", true},
      {"9007199254740993", "9007199254740992", true},  // beyond float64 precision
      {"[1,2]", "[2,1]", false},
      {"1e400", "1e400", true},  // no canonical form: the bytes decide
      {"1e400", "2e400", false},
      {"nope", "nope ", false},
  };
  // "nope" is not JSON, so the bytes decide, and the trailing space is enough to make the pair
  // differ.
  for (const auto& c : cases) EXPECT_EQ(sameJSON(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST(JSONL, ReadLinesCountsEveryLineAndLimitsLength) {
  std::vector<std::pair<std::string, size_t>> got;
  // Lines end at \n with a trailing \r dropped, the count starts at 1 and includes empty lines,
  // and a last line without a newline is still passed on.
  auto st = readLines("a\r\n\n b \nlast", [&](std::string_view line, size_t n) -> Status {
    got.emplace_back(line, n);
    return {};
  });
  ASSERT_TRUE(st);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, size_t>>{{"a", 1}, {"", 2}, {" b ", 3}, {"last", 4}}));

  // With a limit of 10, nine x's pass, while a line of ten fails the whole read with the quoted
  // message even after an earlier line was accepted.
  const std::string fits(9, 'x'), tooLong(10, 'x');
  EXPECT_TRUE(readLines(fits + "\n", [](std::string_view, size_t) -> Status { return {}; }, 10));
  auto bad = readLines("ok\n" + tooLong + "\n", [](std::string_view, size_t) -> Status { return {}; }, 10);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "bufio.Scanner: token too long");
}

}  // namespace
}  // namespace tb::jsonl
