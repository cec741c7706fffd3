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
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"...", "..."},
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

TEST(URLHost, WhereARequestGoes) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    bool plain;
    bool loopback;
  } cases[] = {
      {"https://api.tamborel.com", "https", "api.tamborel.com", true, false},
      {"HTTP://LocalHost:8080/x", "http", "localhost", true, true},
      {"http://127.0.0.1:9/", "http", "127.0.0.1", true, true},
      {"http://127.255.0.9", "http", "127.255.0.9", true, true},
      {"http://[::1]:8080", "http", "::1", true, true},
      {"http://127.0.0.1.attacker.example", "http", "127.0.0.1.attacker.example", true, false},
      {"http://127.0.0.256", "http", "127.0.0.256", true, false},
      {"http://127.1", "http", "127.1", true, false},
      {"http://localhost.attacker.example", "http", "localhost.attacker.example", true, false},
      {"http://127.0.0.1@attacker.example/", "http", "attacker.example", false, false},
      {"http://attacker.example\\@127.0.0.1", "http", "127.0.0.1", false, true},
      {"http://localhost#@attacker.example", "http", "localhost", true, true},
      {"localhost:8080", "", "localhost", true, true},
      {" http://127.0.0.1", "", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const URLHost u = splitURLHost(c.url);
    EXPECT_EQ(u.scheme, c.scheme);
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.plainAuthority, c.plain);
    EXPECT_EQ(isLoopbackHost(u.host), c.loopback);
  }
}

}  // namespace
}  // namespace tb
