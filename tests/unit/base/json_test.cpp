/*
 * Tests the json module: parse, with Go-style error messages and a depth limit; valid, reindent
 * and compactText working on text; write and writeIndent working on Values; raw source spans kept
 * when keepRaw is set; and the numbers, equality, member editing, copies and moves of Value. The
 * parsed helper records a failure rather than stopping the test, and gives back a null Value so
 * later checks also fail visibly. A randomized test edits seed documents and requires every reader
 * to accept exactly the same texts and every writer's output to read back as an equal Value.
 */
#include "base/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace tb::json {
namespace {

Value parsed(std::string_view text, bool keepRaw = false) {
  auto v = parse(text, {.keepRaw = keepRaw});
  EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().message());
  // On failure a null Value is returned so the caller can go on, and its own checks then fail too.
  return v ? *v : Value();
}

// ---------------------------------------------------------------------------
// Parsing

TEST(JsonParse, RefusesWithGoLikeErrors) {
  struct Case {
    std::string input, error;
  };
  // Input that stops too early gives "unexpected end of JSON input" with no position; every other
  // fault names the character and a one-based line and column, for example ']' in "[1,]" at column
  // 4.
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {" \n\t", "unexpected end of JSON input"},
      {"{", "unexpected end of JSON input"},
      {"[1,", "unexpected end of JSON input"},
      {"\"abc", "unexpected end of JSON input"},
      {"-", "unexpected end of JSON input"},
      {"1.", "unexpected end of JSON input"},
      {"1e+", "unexpected end of JSON input"},
      {"tru", "unexpected end of JSON input"},
      {"[1,]", "invalid character ']' looking for beginning of value (line 1, column 4)"},
      {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string (line 1, column 8)"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string (line 1, column 2)"},
      {"{\"a\" 1}", "invalid character '1' after object key (line 1, column 6)"},
      {"{\n  \"a\": 1\n  \"b\": 2}", "invalid character '\"' after object key:value pair (line 3, column 3)"},
      {"[1 2]", "invalid character '2' after array element (line 1, column 4)"},
      {"1 2", "invalid character '2' after top-level value (line 1, column 3)"},
      {"{} x", "invalid character 'x' after top-level value (line 1, column 4)"},
      {"01", "invalid character '1' after top-level value (line 1, column 2)"},
      {"[-01]", "invalid character '1' after array element (line 1, column 4)"},
      {"-x", "invalid character 'x' in numeric literal (line 1, column 2)"},
      {"+1", "invalid character '+' looking for beginning of value (line 1, column 1)"},
      {".5", "invalid character '.' looking for beginning of value (line 1, column 1)"},
      {"1.x", "invalid character 'x' after decimal point in numeric literal (line 1, column 3)"},
      {"1ex", "invalid character 'x' in exponent of numeric literal (line 1, column 3)"},
      {"NaN", "invalid character 'N' looking for beginning of value (line 1, column 1)"},
      {"[Infinity]", "invalid character 'I' looking for beginning of value (line 1, column 2)"},
      {"trux", "invalid character 'x' in literal true (expecting 'e') (line 1, column 4)"},
      {"nulL", "invalid character 'L' in literal null (expecting 'l') (line 1, column 4)"},
      {"fals", "unexpected end of JSON input"},
      {"// note\n1", "invalid character '/' looking for beginning of value (line 1, column 1)"},
      {"[1]\n/* c */", "invalid character '/' after top-level value (line 2, column 1)"},
      {"'a'", "invalid character '\\'' looking for beginning of value (line 1, column 1)"},
      {"\"a\tb\"", "invalid character '\\t' in string literal (line 1, column 3)"},
      {"\"a\nb\"", "invalid character '\\n' in string literal (line 1, column 3)"},
      {std::string("\"\0\"", 3), "invalid character '\\x00' in string literal (line 1, column 2)"},
      {"\"\\x\"", "invalid character 'x' in string escape code (line 1, column 3)"},
      {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape (line 1, column 6)"},
      {"\xef\xbb\xbf{}", "invalid character '\xc3\xaf' looking for beginning of value (line 1, column 1)"},
      {"\x80", "invalid character '\\u0080' looking for beginning of value (line 1, column 1)"},
      {"\x7f", "invalid character '\\x7f' looking for beginning of value (line 1, column 1)"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.input);
    ASSERT_FALSE(v.has_value()) << c.input;
    EXPECT_EQ(v.error().message(), c.error) << c.input;
    // All four readers of text must refuse every case, so they share one notion of what is valid.
    EXPECT_FALSE(valid(c.input)) << c.input;
    EXPECT_FALSE(reindent(c.input).has_value()) << c.input;
    EXPECT_FALSE(compactText(c.input).has_value()) << c.input;
  }
}

TEST(JsonParse, BuildsValuesInMemberOrder) {
  // Members keep their source order rather than being sorted, and numbers keep their source text,
  // such as "-2.5e3".
  Value v = parsed(R"( {"z": [1, -2.5e3, true, false, null], "a": {"x": "y"}, "m": {}} )");
  ASSERT_TRUE(v.isObject());
  ASSERT_EQ(v.members().size(), 3u);
  EXPECT_EQ(v.members()[0].first, "z");
  EXPECT_EQ(v.members()[1].first, "a");
  EXPECT_EQ(v.members()[2].first, "m");
  const auto& z = v.find("z")->items();
  ASSERT_EQ(z.size(), 5u);
  EXPECT_EQ(z[0].text(), "1");
  EXPECT_EQ(z[1].text(), "-2.5e3");
  EXPECT_TRUE(z[2].isBool() && z[2].asBool());
  EXPECT_TRUE(z[3].isBool() && !z[3].asBool());
  EXPECT_TRUE(z[4].isNull());
  EXPECT_EQ(v.find("a")->find("x")->text(), "y");
  EXPECT_TRUE(v.find("m")->isObject() && v.find("m")->members().empty());
  // find returns nullptr for a missing key rather than throwing.
  EXPECT_EQ(v.find("nope"), nullptr);
}

TEST(JsonParse, DecodesStringsAsGoDoes) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string input, text;
  };
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"("\/\b\f\n\r\t\"\\")", "/\b\f\n\r\t\"\\"},
      {R"("\u00e9\u00C9")", "\xC3\xA9\xC3\x89"},
      {R"("\u0000")", std::string("\0", 1)},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\ud83d")", fffd},
      {R"("\ud83dx")", fffd + "x"},
      {R"("\ude00")", fffd},
      {R"("\ud83d\u0041")", fffd + "A"},
      {R"("\ud83d\ud83d\ude00")", fffd + "\xF0\x9F\x98\x80"},
      {"\"caf\xC3\xA9 \xE2\x82\xAC\"", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"\"a\xFF" "b\"", "a" + fffd + "b"},
      {"\"\xC0\x80\"", fffd + fffd},            // overlong
      {"\"\xED\xA0\x80\"", fffd + fffd + fffd},  // an encoded surrogate
      {"\"\xE2\x82\"", fffd + fffd},            // cut short
      {"\"\xF4\x90\x80\x80\"", fffd + fffd + fffd + fffd},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    Value v = parsed(c.input);
    EXPECT_TRUE(v.isString()) << c.input;
    EXPECT_EQ(v.text(), c.text) << c.input;
    // Member names decode the same way.
    Value o = parsed("{" + c.input + ":1}");
    ASSERT_EQ(o.members().size(), 1u);
    EXPECT_EQ(o.members()[0].first, c.text) << c.input;
  }
}

// Long strings are scanned sixteen bytes at a time: what stops the scan (a quote, an
// escape, a control byte) or marks the text for decoding (a byte of 0x80 and above)
// is found wherever it falls in or across those blocks.
TEST(JsonParse, LongStringsDecodeAndFailAtEveryOffset) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string mark, text, error;  // error "" when the string is valid
    size_t errorAfter;              // the error's column, past the opening quote and the run
  };
  const Case cases[] = {
      {"\xFF", fffd, "", 0},
      {"\xC3\xA9", "\xC3\xA9", "", 0},
      {"\\n", "\n", "", 0},
      {"\\\\", "\\", "", 0},
      {"\\\"", "\"", "", 0},
      {"\\u00e9", "\xC3\xA9", "", 0},
      {"\x01", "", "invalid character '\\x01' in string literal", 2},
      {"\t", "", "invalid character '\\t' in string literal", 2},
      {"\\q", "", "invalid character 'q' in string escape code", 3},
      {"\\u12x4", "", "invalid character 'x' in \\u hexadecimal character escape", 6},
  };
  for (const Case& c : cases) {
    // Runs of 0 to 39 bytes before the mark, and 0, 5 or 17 after it, put the mark at every offset
    // of two sixteen-byte blocks and let the text after it cross a block.
    for (size_t before = 0; before < 40; ++before) {
      for (size_t after : {size_t(0), size_t(5), size_t(17)}) {
        const std::string a(before, 'a'), b(after, 'b');
        const std::string input = "\"" + a + c.mark + b + "\"";
        auto v = parse(input);
        if (c.error.empty()) {
          ASSERT_TRUE(v.has_value()) << input;
          EXPECT_EQ(v->text(), a + c.text + b) << input;
        } else {
          ASSERT_FALSE(v.has_value()) << input;
          EXPECT_EQ(v.error().message(), c.error + " (line 1, column " + std::to_string(before + c.errorAfter) + ")")
              << input;
        }
        // valid must agree with parse at every offset.
        EXPECT_EQ(valid(input), c.error.empty()) << input;
      }
    }
  }
  // Cut short inside a long string, and a plain long string kept as it is.
  EXPECT_EQ(parse("\"" + std::string(40, 'x')).error().message(), "unexpected end of JSON input");
  // A string that ends on a lone backslash is cut short, not a bad escape.
  EXPECT_EQ(parse("\"" + std::string(33, 'x') + "\\").error().message(), "unexpected end of JSON input");
  // A plain long string with no escapes or high bytes comes back as it is.
  EXPECT_EQ(parsed("\"" + std::string(50, 'x') + "\"").text(), std::string(50, 'x'));
}

TEST(JsonParse, BoundsTheDepth) {
  // Exactly kMaxDepth nested arrays are accepted.
  const std::string ok = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_TRUE(parse(ok).has_value());
  EXPECT_TRUE(valid(ok));

  const std::string deep = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
  auto v = parse(deep);
  ASSERT_FALSE(v.has_value());
  // One level more fails; the column is that of the first bracket past the limit.
  EXPECT_EQ(v.error().message(), "exceeded max depth of 10000 (line 1, column 10001)");
  EXPECT_FALSE(valid(deep));
  EXPECT_FALSE(reindent(deep, "", "").has_value());

  std::string objects;
  // Nesting through object members counts toward the same limit, even though the text is never
  // closed.
  for (size_t i = 0; i <= kMaxDepth; ++i) objects += "{\"a\":";
  EXPECT_FALSE(parse(objects).has_value());

  // A million open brackets: an error, not a stack overflow.
  EXPECT_FALSE(parse(std::string(1'000'000, '[')).has_value());
}

// Every reader of text shares one notion of valid JSON, and every writer's output
// reads back as the same value: checked on random edits of a few documents.
TEST(JsonParse, ReadersAndWritersAgreeOnEditedDocuments) {
  const std::string seeds[] = {
      R"({"a":[1,2.5e3,-0.1,true,false,null,{"b":"x\u00e9\ud83d\ude00<>&"}],"c":{},"d":[]})",
      "[\"\xE2\x80\xA8\xFF\",1e21,{\"k\":[[[]]]}]", " \"s\\n\\t\\\"\" "};
  const std::string alphabet = "{}[],:\"\\u019eE.-+ \t\ntrufalsn\xFF\xE2";
  // The fixed seed makes every run make the same edits, so a failure can be reproduced.
  std::mt19937 rng(7);
  int accepted = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string s = seeds[rng() % std::size(seeds)];
    // Each document gets one to three edits; at the end of the text there is no character to
    // erase, so an insert is made there instead.
    for (int e = 1 + int(rng() % 3); e > 0; --e) {
      const size_t pos = rng() % (s.size() + 1);
      const char c = alphabet[rng() % alphabet.size()];
      if (rng() % 2 || pos == s.size()) {
        s.insert(pos, 1, c);
      } else {
        s.erase(pos, 1);
      }
    }
    const auto v = parse(s);
    const auto raw = parse(s, {.keepRaw = true});
    const auto indented = reindent(s);
    // All readers must accept or refuse the same text as parse.
    ASSERT_EQ(valid(s), v.has_value()) << s;
    ASSERT_EQ(raw.has_value(), v.has_value()) << s;
    ASSERT_EQ(indented.has_value(), v.has_value()) << s;
    ASSERT_EQ(compactText(s).has_value(), v.has_value()) << s;
    if (!v) continue;
    ++accepted;
    // Reindented text must read back to the same Value and compact to the same text as the
    // original.
    EXPECT_EQ(parse(*indented), *v) << s;
    EXPECT_EQ(compactText(*indented), compactText(s)) << s;
    EXPECT_EQ(parse(write(*v)), *v) << s;
    EXPECT_EQ(parse(writeIndent(*v)), *v) << s;
    // Writing the raw-keeping tree must give back the same value as the plain parse.
    EXPECT_EQ(parse(write(*raw)), *v) << s;
  }
  // At least 100 of the 3000 edited texts must parse, so the round-trip checks are not vacuous.
  EXPECT_GT(accepted, 100);
}

// ---------------------------------------------------------------------------
// Raw spans

TEST(JsonRaw, KeepsEachValuesSourceText) {
  const std::string text = " \n{\"a\": [1, 2.50 ,\t3e0 ], \"b\" : {\"c\":\"\\u00e9<\"} , \"d\":null}\n ";
  Value v = parsed(text, true);
  // A raw span excludes the white space around the value but keeps everything inside it, including
  // spaces and the source's number text.
  EXPECT_EQ(v.raw(), "{\"a\": [1, 2.50 ,\t3e0 ], \"b\" : {\"c\":\"\\u00e9<\"} , \"d\":null}");
  EXPECT_EQ(v.find("a")->raw(), "[1, 2.50 ,\t3e0 ]");
  EXPECT_EQ(v.find("a")->items()[1].raw(), "2.50");
  EXPECT_EQ(v.find("b")->raw(), "{\"c\":\"\\u00e9<\"}");
  EXPECT_EQ(v.find("b")->find("c")->raw(), "\"\\u00e9<\"");
  EXPECT_EQ(v.find("b")->find("c")->text(), "\xC3\xA9<");
  EXPECT_EQ(v.find("d")->raw(), "null");

  // A copy outlives the parsed tree and keeps its text.
  Value b = *v.find("b");
  // After the tree is reset, the copy still has its raw text, so each copy holds its own text.
  v = Value();
  EXPECT_EQ(b.raw(), "{\"c\":\"\\u00e9<\"}");

  // Without keepRaw, raw() is empty and hasRaw() is false.
  EXPECT_EQ(parsed(text).raw(), "");
  EXPECT_FALSE(parsed(text).find("a")->hasRaw());
}

TEST(JsonRaw, WritesRawTextAsGoWritesARawMessage) {
  Value v = parsed(R"({"b": {"c": "\u00e9<", "n": 1.50}})", true);
  // The escapes and number text of the source are kept; only white space goes and
  // "<" is escaped as Go's encoder escapes a RawMessage.
  EXPECT_EQ(write(*v.find("b")), R"({"c":"\u00e9\u003c","n":1.50})");

  Value doc = Value::object();
  doc.set("id", "x");
  // A raw-holding value placed into a new object is still written from its raw text, in compact
  // and indented form alike.
  doc.set("config", *v.find("b"));
  EXPECT_EQ(write(doc), R"({"id":"x","config":{"c":"\u00e9\u003c","n":1.50}})");
  EXPECT_EQ(writeIndent(doc),
            "{\n  \"id\": \"x\",\n  \"config\": {\n    \"c\": \"\\u00e9\\u003c\",\n    \"n\": 1.50\n  }\n}");

  Value set;
  set.setRaw(" [ {} , [ ] , \"\xE2\x80\xA8\" ] ");
  // setRaw text is compacted on output, and U+2028 is escaped even though the source held it raw.
  EXPECT_EQ(write(set), "[{},[],\"\\u2028\"]");
  EXPECT_EQ(writeIndent(set, ">", "\t"), "[\n>\t{},\n>\t[],\n>\t\"\\u2028\"\n>]");

  // Text that is not JSON is never copied into the output.
  Value bad("fallback");
  bad.setRaw("{oops");
  // Raw text that is not valid JSON is ignored, and the value's own content, here the string
  // "fallback", is written.
  EXPECT_EQ(write(bad), "\"fallback\"");
  EXPECT_EQ(writeIndent(bad), "\"fallback\"");
}

TEST(JsonRaw, EditingDropsStaleRawText) {
  Value v = parsed(R"({"a": 1, "list": [1]})", true);
  // set on a parsed object means its old raw text is no longer used, so the new member appears.
  v.set("b", 2);
  EXPECT_EQ(write(v), R"({"a":1,"list":[1],"b":2})");

  Value w = parsed(R"({"a": 1, "list": [1]})", true);
  w.find("list")->push(2);
  // After push the object's raw text is dropped with clearRaw, which clears nested values too, as
  // the next check on "a" shows.
  w.clearRaw();
  EXPECT_EQ(write(w), R"({"a":1,"list":[1,2]})");
  EXPECT_FALSE(w.find("a")->hasRaw());

  Value e = parsed(R"({"b": 1, "a": 2})", true);
  // sortKeys and erase also make the output follow the edited members and not the source text.
  e.sortKeys();
  EXPECT_EQ(write(e), R"({"a":2,"b":1})");
  e.erase("a");
  EXPECT_EQ(write(e), R"({"b":1})");
}

// ---------------------------------------------------------------------------
// Writing

TEST(JsonWrite, EscapesStringsAsGoDoes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain / text", R"("plain / text")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\0\x01\x1f\b\f", 5), R"("\u0000\u0001\u001f\u0008\u000c")"},
      {"\x7f", "\"\x7f\""},
      {"<a href=\"x\">&amp;</a>", R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"\xE2\x80\xAA", "\"\xE2\x80\xAA\""},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"a\xFF" "b", R"("a\ufffdb")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xE2\x82", R"("\ufffd\ufffd")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write(Value(c.in)), c.out) << c.in;
    std::string out = "x";
    appendString(out, c.in);
    // appendString appends to the existing content rather than replacing it.
    EXPECT_EQ(out, "x" + c.out);
  }
}

TEST(JsonWrite, CompactAndIndented) {
  Value v = Value::object();
  v.set("name", "a<b");
  v.set("n", 3);
  v.set("ok", true);
  v.set("none", nullptr);
  v.set("empty_list", Value::array());
  v.set("empty_map", Value::object());
  // set returns a reference to the stored member, so list can be filled in place.
  Value& list = v.set("list", Value::array());
  list.push(1.5);
  // push returns a reference to the element it added, so the chained push puts "x" inside the
  // inner array.
  list.push(Value::array()).push("x");
  EXPECT_EQ(write(v),
            R"({"name":"a\u003cb","n":3,"ok":true,"none":null,"empty_list":[],"empty_map":{},"list":[1.5,["x"]]})");
  EXPECT_EQ(writeIndent(v), R"({
  "name": "a\u003cb",
  "n": 3,
  "ok": true,
  "none": null,
  "empty_list": [],
  "empty_map": {},
  "list": [
    1.5,
    [
      "x"
    ]
  ]
})");
  // Each line after the first starts with the prefix, followed by one indent per level.
  EXPECT_EQ(writeIndent(list, "# ", "\t"), "[\n# \t1.5,\n# \t[\n# \t\t\"x\"\n# \t]\n# ]");
  EXPECT_EQ(writeIndent(Value("s")), "\"s\"");
  // Empty containers stay on one line, with no newline inside.
  EXPECT_EQ(writeIndent(Value::array()), "[]");
  EXPECT_EQ(writeIndent(Value::object()), "{}");
}

TEST(JsonWrite, NumbersAsGoFormatsAFloat64) {
  struct Case {
    double in;
    std::string out;
  };
  // Numbers switch to exponent form from 1e21 upward and below 1e-6, with the exponent signed only
  // when it is positive, as in 1e+21 and 1e-7.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {-1.5, "-1.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {-1e21, "-1e+21"},
      {123456789012345678.0, "123456789012345680"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {1e-10, "1e-10"},
      {9.99e-7, "9.99e-7"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatNumber(c.in), c.out) << c.out;
    EXPECT_EQ(write(Value(c.in)), c.out) << c.out;
  }
  // No JSON form: null, never invalid output.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(formatNumber(bad), "null");
    // A Value made from NaN or an infinity is null, so write can never produce a non-JSON number.
    EXPECT_TRUE(Value(bad).isNull());
    EXPECT_EQ(write(Value(bad)), "null");
  }
}

TEST(JsonWrite, IntegersExactly) {
  // Integer constructors keep the exact value, even where a double would lose digits, up to the
  // full uint64 range.
  EXPECT_EQ(write(Value(int64_t(123456789012345678))), "123456789012345678");
  EXPECT_EQ(write(Value(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(write(Value(std::numeric_limits<uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(write(Value(size_t(42))), "42");
  EXPECT_EQ(write(Value(-7)), "-7");
  EXPECT_EQ(write(Value(7LL)), "7");
}

TEST(JsonWrite, NumberTextIsKept) {
  for (const char* t : {"1.50", "1e2", "-0", "1E+2", "123456789012345678901234567890", "0.000001"}) {
    // numberText keeps the given text, which write copies out unchanged, both at top level and
    // inside an array.
    EXPECT_EQ(write(Value::numberText(t)), t);
    EXPECT_EQ(write(parsed(t)), t);
    EXPECT_EQ(write(parsed(std::string("[") + t + "]")), std::string("[") + t + "]");
  }
  for (const char* bad : {"", "01", "1.", "+1", " 1", "1 ", "NaN", "\"1\"", "[1]"}) {
    // Anything that is not exactly one JSON number, including text with surrounding spaces or a
    // leading zero, gives null.
    EXPECT_TRUE(Value::numberText(bad).isNull()) << bad;
  }
}

// ---------------------------------------------------------------------------
// Re-indenting and compacting text

TEST(JsonText, ReindentChangesOnlyWhiteSpace) {
  struct Case {
    std::string in, out;
  };
  // reindent changes only white space, keeping the number text and escapes such as \/ as they are
  // in the source; leading white space is dropped and trailing white space kept.
  const Case cases[] = {
      {"1", "1"},
      {" \n 1.50 ", "1.50 "},  // as Go: leading space dropped, trailing kept
      {"{ }", "{}"},
      {"[\n]", "[]"},
      {R"({"b":1,"a":[1.50,1e2,{ },[ ],"\u00e9<\/"]})",
       "{\n  \"b\": 1,\n  \"a\": [\n    1.50,\n    1e2,\n    {},\n    [],\n    \"\\u00e9<\\/\"\n  ]\n}"},
      {"[[[]]]\n", "[\n  [\n    []\n  ]\n]\n"},
  };
  for (const auto& c : cases) {
    auto out = reindent(c.in);
    ASSERT_TRUE(out.has_value()) << c.in;
    EXPECT_EQ(*out, c.out) << c.in;
  }
  EXPECT_EQ(reindent(R"({"a":[1]})", "> ", "\t"), "{\n> \t\"a\": [\n> \t\t1\n> \t]\n> }");
}

TEST(JsonText, CompactDropsWhiteSpaceOnly) {
  // compactText keeps the source's escapes and leaves <, & and > unescaped, unlike write.
  EXPECT_EQ(compactText(" { \"a\" : [ 1.50 , \"x y\\u003c\" , { } ] } \n"), R"({"a":[1.50,"x y\u003c",{}]})");
  EXPECT_EQ(compactText("\"<&>\""), "\"<&>\"");
  EXPECT_EQ(compactText("  true "), "true");
}

TEST(JsonText, TrickyNumbersRoundTrip) {
  const char* doc = R"({"a": 1e21, "b": 1e20, "c": 0.000001, "d": 1e-7, "e": 123456789012345678, "f": 1.50})";
  // Writing a parsed tree uses each number's source text, so 1e21 and 1.50 are not reformatted.
  EXPECT_EQ(write(parsed(doc)),
            R"({"a":1e21,"b":1e20,"c":0.000001,"d":1e-7,"e":123456789012345678,"f":1.50})");
  EXPECT_EQ(*reindent(doc),
            "{\n  \"a\": 1e21,\n  \"b\": 1e20,\n  \"c\": 0.000001,\n  \"d\": 1e-7,\n"
            "  \"e\": 123456789012345678,\n  \"f\": 1.50\n}");
  Value v = parsed(doc);
  EXPECT_EQ(v.find("e")->asInt(), 123456789012345678);
  // Going through asDouble loses the text, so formatNumber gives its own forms: 1e21 becomes
  // "1e+21" and 1.50 becomes "1.5".
  EXPECT_EQ(formatNumber(*v.find("a")->asDouble()), "1e+21");
  EXPECT_EQ(formatNumber(*v.find("b")->asDouble()), "100000000000000000000");
  EXPECT_EQ(formatNumber(*v.find("c")->asDouble()), "0.000001");
  EXPECT_EQ(formatNumber(*v.find("d")->asDouble()), "1e-7");
  EXPECT_EQ(formatNumber(*v.find("f")->asDouble()), "1.5");
}

// ---------------------------------------------------------------------------
// Values

TEST(JsonValue, NumbersReadAsIntegerOrDouble) {
  struct Case {
    std::string text;
    std::optional<int64_t> i;
    std::optional<double> d;
  };
  // asInt accepts only integer text that fits int64, so "1.0" and "1e2" give none even though
  // their values are whole.
  const Case cases[] = {
      {"0", 0, 0.0},
      {"-0", 0, -0.0},
      {"123456789012345678", 123456789012345678, 123456789012345678.0},
      {"9223372036854775807", std::numeric_limits<int64_t>::max(), 9223372036854775807.0},
      {"9223372036854775808", std::nullopt, 9223372036854775808.0},
      {"1.0", std::nullopt, 1.0},
      {"1e2", std::nullopt, 100.0},
      {"1e400", std::nullopt, std::nullopt},
      {"-0.001e400", std::nullopt, std::nullopt},
      {"1e-400", std::nullopt, 0.0},
      {"-123.4e-500", std::nullopt, -0.0},
      {"5e-324", std::nullopt, 5e-324},
  };
  for (const auto& c : cases) {
    Value v = Value::numberText(c.text);
    EXPECT_EQ(v.asInt(), c.i) << c.text;
    EXPECT_EQ(v.asDouble(), c.d) << c.text;
    if (c.d) {
      EXPECT_EQ(std::signbit(*v.asDouble()), std::signbit(*c.d)) << c.text;
    }
  }
  // asInt does not convert a string, even one holding digits.
  EXPECT_EQ(Value("12").asInt(), std::nullopt);
  EXPECT_EQ(Value(true).asDouble(), std::nullopt);
}

TEST(JsonValue, EqualityIsStructural) {
  // Numbers compare by value, so 1.0 equals 1 and 1e2 equals 100.
  EXPECT_EQ(parsed("1.0"), Value(1));
  EXPECT_EQ(parsed("1e2"), Value(100));
  // Both integers round to the same double, 123456789012345680, yet they are unequal, so large
  // integers are compared exactly and not through double.
  EXPECT_NE(parsed("123456789012345678"), parsed("123456789012345679"));
  EXPECT_NE(parsed("1"), parsed("\"1\""));
  EXPECT_NE(parsed("null"), parsed("false"));
  EXPECT_EQ(parsed(R"({"a":[1,{"b":null}]})"), parsed(R"( { "a" : [ 1.0 , { "b" : null } ] } )"));
  // Objects with the same members in a different order are unequal.
  EXPECT_NE(parsed(R"({"a":1,"b":2})"), parsed(R"({"b":2,"a":1})"));
  EXPECT_NE(parsed("[1,2]"), parsed("[1,2,3]"));
  EXPECT_NE(parsed("[]"), parsed("{}"));
  EXPECT_EQ(parsed(R"({"a":1})", true), parsed(R"({ "a" : 1 })"));  // raw text does not count
}

TEST(JsonValue, MembersFindSetEraseSort) {
  // Duplicate keys are kept, and find returns the last of them.
  Value v = parsed(R"({"b":1,"a":2,"b":3})");
  EXPECT_EQ(v.find("b")->text(), "3");  // the last of duplicates
  // set replaces the last duplicate and leaves the first "b" alone.
  v.set("b", "x");
  EXPECT_EQ(write(v), R"({"b":1,"a":2,"b":"x"})");
  v.set("c", Value::array());
  EXPECT_EQ(write(v), R"({"b":1,"a":2,"b":"x","c":[]})");
  // erase removes every member with the key and reports whether it removed any.
  EXPECT_TRUE(v.erase("b"));
  EXPECT_FALSE(v.erase("b"));
  EXPECT_EQ(write(v), R"({"a":2,"c":[]})");

  Value m = parsed(R"({"b":{"z":1,"y":2},"B":0,"a":1,"\u00e9":2,"a":0})");
  // Keys sort by bytes, so "B" comes before "a" and "é" goes last; the two "a" members keep their
  // source order, and the nested object is not sorted.
  m.sortKeys();
  EXPECT_EQ(write(m), "{\"B\":0,\"a\":1,\"a\":0,\"b\":{\"z\":1,\"y\":2},\"\xC3\xA9\":2}");

  Value n;
  n.set("k", 1);  // null becomes an object
  Value s("text");
  s.push(1);  // a scalar becomes an array
  EXPECT_EQ(write(n), R"({"k":1})");
  EXPECT_EQ(write(s), "[1]");
}

TEST(JsonValue, CopiesAndMovesKeepEachPayload) {
  Value a = parsed(R"({"s":"a long string, longer than fifteen","l":[1,"x",{"k":null}],"n":1.50})", true);
  Value b = a;
  // A copy is deep, so editing b leaves a and its raw text unchanged.
  b.find("l")->push(2);
  b.set("s", "changed");
  EXPECT_EQ(write(a), R"({"s":"a long string, longer than fifteen","l":[1,"x",{"k":null}],"n":1.50})");
  EXPECT_EQ(write(b), R"({"s":"changed","l":[1,"x",{"k":null},2],"n":1.50})");

  // Assigning a value from inside itself.
  Value c = a;
  // Assigning a value that lives inside the target must leave the right content, even though the
  // assignment replaces the tree that holds it.
  c = c.find("l")->items()[2];
  EXPECT_EQ(write(c), R"({"k":null})");
  Value d = a;
  // Moving out of the target's own member works in the same way.
  d = std::move(*d.find("s"));
  EXPECT_EQ(d.text(), "a long string, longer than fifteen");
  Value& self = d;
  // Self-assignment through a reference leaves the value intact.
  d = self;
  EXPECT_EQ(d.text(), "a long string, longer than fifteen");

  // Every change of type in turn, through assignment.
  Value v;
  for (const Value& next : {Value("text"), Value::array(), parsed("[1]"), Value::object(), parsed(R"({"a":1})"),
                            Value(2.5), Value(true), Value()}) {
    // Each assignment changes the stored type, covering every pair of consecutive types in the
    // list.
    v = next;
    EXPECT_EQ(v, next);
    EXPECT_EQ(write(v), write(next));
  }

  // Another type has no items or members; what is added to them is lost.
  Value str("x");
  str.items().emplace_back(1);
  str.members().emplace_back("k", 1);
  EXPECT_EQ(write(str), "\"x\"");
  EXPECT_TRUE(str.items().empty());
  EXPECT_EQ(str.find("k"), nullptr);
  // text() of a value that is not a string or number is empty.
  EXPECT_EQ(Value::array().text(), "");
}

}  // namespace
}  // namespace tb::json
