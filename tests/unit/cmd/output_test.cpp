/*
 * Tests the command output helpers: byte truncation with an ellipsis, first-line extraction, JSON
 * that is reindented or passed through, emit choosing between compact JSON and human text,
 * refusing --json for a command, and finding the inherited json flag. Most tests build a table of
 * cases and run each one through the helper. Each failure message carries the input, so a broken
 * case can be found in the table.
 */
#include "cmd/exit.hpp"
#include "cmdutil/output.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace tb {
namespace {

// The count n is in bytes, and "..." is added only when the text is longer than n. For example,
// "abcdef" with 3 keeps "abc" and adds "...". With n 0, "abc" becomes just "...", while an empty
// text stays empty.
TEST(Output, TruncateCountsBytes) {
  struct Case {
    std::string text;
    size_t n;
    std::string want;
  };
  const Case cases[] = {
      {"abcdef", 6, "abcdef"}, {"abcdef", 10, "abcdef"}, {"abcdef", 3, "abc..."},
      {"abc", 0, "..."},       {"", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(truncate(c.text, c.n), c.want) << c.text << " " << c.n;
}

// firstLine trims white space at both ends, then keeps the text up to the first '\n', so "a\r\nb"
// keeps its '\r'. It then cuts the line to 120 bytes and adds "...". A line of exactly 120 bytes
// gets no ellipsis.
TEST(Output, FirstLineTrimsThenCutsAt120Bytes) {
  const std::string long130(130, 'x');
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"   first line\nsecond\n", "first line"},
      {"\n\n  only\n", "only"},
      {" \t\r\n ", ""},
      {"\xc2\xa0" "wide space\xe3\x80\x80", "wide space"},  // Unicode white space trimmed too
      {"a\r\nb", "a\r"},
      {long130, long130.substr(0, 120) + "..."},
      {std::string(120, 'y') + "\nz", std::string(120, 'y')},
  };
  for (const Case& c : cases) EXPECT_EQ(firstLine(c.text), c.want) << c.text;
  // The 120 kept bytes plus the three ellipsis bytes make 123.
  EXPECT_EQ(firstLine(long130).size(), 123u);
}

// A body that is empty or white space only writes nothing. Parseable JSON is reindented by two
// spaces, keeping key order and the number text. Anything else is written unchanged with a newline
// added. A leading byte that JSON does not treat as white space makes the whole body non-JSON.
TEST(Output, WriteJSONReindentsOrPassesThrough) {
  struct Case {
    std::string body, want;
  };
  const Case cases[] = {
      {"", ""},
      {"  \n\t\r\n", ""},
      {"not json", "not json\n"},
      {"{\"a\": 1,", "{\"a\": 1,\n"},
      {"{\"b\":1,\"a\":[1,2.50,{}]}\n",
       "{\n  \"b\": 1,\n  \"a\": [\n    1,\n    2.50,\n    {}\n  ]\n}\n"},  // order and number text kept
      {"  [ ]  ", "[]\n"},
      {"\"<&>\"", "\"<&>\"\n"},
      {"\xC2\xA0\n\xE3\x80\x80 ", ""},              // Unicode white space only
      {"\xC2\xA0{}", "\xC2\xA0{}\n"},                // not JSON white space: printed as it is
      {"\xFF", "\xFF\n"},                              // an invalid byte is no white space
      {"[1]\n\n", "[\n  1\n]\n"},                    // white space after the value dropped
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    // writeJSON reports success for every case here, including bodies that are not JSON.
    ASSERT_TRUE(writeJSON(out, c.body));
    EXPECT_EQ(out.str(), c.want) << c.body;
  }
}

TEST(Output, EmitWritesCompactJSONOrTheHumanText) {
  json::Value doc = json::Value::object();
  doc.set("name", "a<b>&c");
  doc.set("n", 2);
  struct Case {
    bool asJSON;
    bool encodes;
    std::string want;
  };
  const Case cases[] = {
      {false, true, "Human text\n"},
      {true, true, "{\"name\":\"a\\u003cb\\u003e\\u0026c\",\"n\":2}\n"},
      {true, false, "Human text\n"},  // when the value cannot be encoded
      {false, false, "Human text\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    int built = 0;
    // The counter shows that the encoder runs only on the JSON path, once per call.
    auto encode = [&]() -> Result<json::Value> {
      ++built;
      if (!c.encodes) return fail("cannot encode");
      return doc;
    };
    ASSERT_TRUE(emit(out, c.asJSON, "Human text\n", encode));
    EXPECT_EQ(out.str(), c.want);
    EXPECT_EQ(built, c.asJSON ? 1 : 0);  // the value is built only for JSON
  }
  std::ostringstream closed;
  // A stream with badbit set makes emit report failure. This holds even on the human-text path and
  // when the value is passed directly rather than through a callback.
  closed.setstate(std::ios::badbit);
  EXPECT_FALSE(emit(closed, false, "x", doc));
}

// Refusing yields an error whose message ends in ": usage", and ExitCodeFor maps that to 2.
TEST(Output, RefuseJSONIsAUsageError) {
  EXPECT_TRUE(refuseJSON(false));
  auto st = refuseJSON(true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "--json is not supported by `theme dev`, which streams progress for a person; for scripted output run "
            "`tamborel theme push --json`: usage");
  EXPECT_EQ(ExitCodeFor(st), 2);
}

// jsonFlag reads the root's persistent json flag from a child command. A command without any such
// flag gives false, not an error. deref turns an empty optional into "".
TEST(Output, JSONFlagIsTheInheritedGlobalAndDerefIsEmptyWhenAbsent) {
  cli::Command root("app", "");
  root.persistentFlags().addBool("json", 'j', false, "");
  auto& leaf = root.add(std::make_unique<cli::Command>("leaf", ""));
  EXPECT_FALSE(jsonFlag(leaf));
  root.persistentFlags().lookup("json")->boolValue = true;
  EXPECT_TRUE(jsonFlag(leaf));
  EXPECT_FALSE(jsonFlag(cli::Command("lonely", "")));

  EXPECT_EQ(deref(std::nullopt), "");
  EXPECT_EQ(deref(std::string("x")), "x");
}

}  // namespace
}  // namespace tb
