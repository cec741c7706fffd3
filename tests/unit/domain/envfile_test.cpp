// The .env.local editor keeps every line it does not manage.
#include <gtest/gtest.h>

#include "config/envfile.hpp"

namespace tb::config {
namespace {

TEST(EnvFile, EditsInPlaceAppendsAndKeepsTheRest) {
  struct Case {
    const char* name;
    const char* in;
    const char* key;
    const char* value;
    const char* comment;
    const char* out;
  };
  const Case cases[] = {
      {"unchanged value: byte for byte, CRLF kept", "A=1\r\n# c\r\n", "A", "1", "", "A=1\r\n# c\r\n"},
      {"changed on its own line, CRLF read as LF", "# c\r\nA=1\r\nB=2", "A", "9", "", "# c\nA=9\nB=2\n"},
      {"the last of a repeated key is the one changed", "A=1\nx\nA=2\n", "A", "3", "", "A=1\nx\nA=3\n"},
      {"appended with its comment", "A=1", "K", "", "note", "A=1\n# note\nK=\n"},
      {"the comment is not added twice", "# note\n", "K", "", "note", "# note\nK=\n"},
      {"into an empty file", "", "K", "v", "", "K=v\n"},
      {"a line without = is not a key", "K\n", "K", "v", "", "K\nK=v\n"},
  };
  for (const Case& c : cases) {
    EnvFile f = EnvFile::parse(c.in);
    ASSERT_TRUE(f.set(c.key, c.value, c.comment)) << c.name;
    EXPECT_EQ(f.render(), c.out) << c.name;
  }
}

// A value from a store could otherwise add a line of its own (NODE_OPTIONS=...).
TEST(EnvFile, RefusesAValueThatWouldWriteALineOfItsOwn) {
  for (std::string_view value : {std::string_view("en\nNODE_OPTIONS=--require=./evil.js"), std::string_view("id\r"),
                                 std::string_view("a\0b", 3), std::string_view("tab\there"), std::string_view("\x1b[2J"),
                                 std::string_view("del\x7f")}) {
    EnvFile f = EnvFile::parse("A=1\n");
    auto st = f.set("NEXT_PUBLIC_DEFAULT_LOCALE", value);
    ASSERT_FALSE(st) << value;
    EXPECT_TRUE(st.error().message().starts_with(
        "the value for NEXT_PUBLIC_DEFAULT_LOCALE holds a line break or another control character ("))
        << st.error().message();
    EXPECT_FALSE(f.changed());
    EXPECT_EQ(f.render(), "A=1\n");
  }
  EnvFile f = EnvFile::parse("");
  EXPECT_TRUE(f.set("K", "caf\xc3\xa9 https://x.test/?a=b#c"));
}

TEST(EnvFile, ReadsKeysTrimmedAndTheLastValue) {
  EnvFile f = EnvFile::parse("  # x=1\n A = one \nB=\nA=two\n=empty key\n");
  EXPECT_EQ(f.get("A"), "two");
  EXPECT_EQ(f.get("B"), "");
  EXPECT_EQ(f.get("x"), std::nullopt);
  EXPECT_EQ(f.keys(), (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace tb::config
