#include "base/url.hpp"

#include <gtest/gtest.h>

namespace tb {
namespace {

TEST(PathEscape, KeepsGoSegmentSetAndEncodesTheRest) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"", ""},
      {"tmpl_01-a.b~c", "tmpl_01-a.b~c"},
      {"$&+:=@", "$&+:=@"},
      {"a/b", "a%2Fb"},
      {"a?b#c", "a%3Fb%23c"},
      {"a b", "a%20b"},
      {"100%", "100%25"},
      {";,", "%3B%2C"},
      {"..", ".."},
      {"é", "%C3%A9"},
      {std::string("\0\xff", 2), "%00%FF"},
      {"\"'<>\\^`{|}", "%22%27%3C%3E%5C%5E%60%7B%7C%7D"},
  };
  for (const Case& c : cases) EXPECT_EQ(pathEscape(c.in), c.want) << c.in;
}

TEST(QueryEscape, SpaceAsPlusAndRoundTrip) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"a b", "a+b"},
      {"a+b", "a%2Bb"},
      {"x=1&y=2", "x%3D1%26y%3D2"},
      {"-_.~", "-_.~"},
      {"$@:/?#", "%24%40%3A%2F%3F%23"},
      {"日", "%E6%97%A5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(queryEscape(c.in), c.want) << c.in;
    EXPECT_EQ(queryUnescape(c.want).value(), c.in);
  }
  EXPECT_EQ(queryUnescape("%41%6a").value(), "Aj");  // either case of hex
  for (const char* bad : {"%", "%4", "%zz", "a%g1b"}) {
    EXPECT_FALSE(queryUnescape(bad).has_value()) << bad;
  }
  EXPECT_EQ(queryUnescape("a%g1b").error().message(), R"(invalid URL escape "%g1")");
  EXPECT_EQ(queryUnescape("x%4").error().message(), R"(invalid URL escape "%4")");
}

TEST(FormEncode, SortsKeysStablyAndEscapes) {
  EXPECT_EQ(formEncode({}), "");
  EXPECT_EQ(formEncode({{"status", "open"}, {"after", "c 1"}, {"B", "x"}, {"status", "closed"}, {"a", ""}}),
            "B=x&a=&after=c+1&status=open&status=closed");
  EXPECT_EQ(formEncode({{"q&a", "1=2"}}), "q%26a=1%3D2");
}

}  // namespace
}  // namespace tb
