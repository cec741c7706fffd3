/*
 * Tests json::reindentTo, which re-indents text and hands the result to a callback in pieces sized
 * by its last argument, against json::reindent, which returns the whole result as one string. For
 * every document, style and piece size tried, the concatenated pieces must equal reindent's output
 * byte for byte. For invalid text the callback must never be called, so nothing is handed out
 * before the whole text has been checked. A final test checks formatNumber on integers too large
 * to keep every digit in a double.
 */
#include <gtest/gtest.h>

#include "base/json.hpp"

#include <string>
#include <vector>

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
    // Piece sizes of 1, 7 and 64 KiB cover output split at every byte, at odd boundaries, and not
    // split at all.
    for (size_t piece : {size_t(1), size_t(7), size_t(64) << 10}) {
      std::string got;
      size_t calls = 0;
      ASSERT_TRUE(reindentTo(d, "", "  ", [&](std::string_view s) { got += s, calls++; }, piece));
      EXPECT_EQ(got, *whole) << d << " piece " << piece;
      // More than three calls for a one-byte piece size shows that the output really is handed out
      // in parts rather than in one call.
      if (piece == 1 && d.size() > 20) {
        EXPECT_GT(calls, 3u);
      }
    }
  }
  std::string out;
  // A truncated document and one with an extra closing brace both fail, and the shared out string
  // stays empty.
  EXPECT_FALSE(reindentTo(R"({"a":)", "", "  ", [&](std::string_view s) { out += s; }));
  EXPECT_FALSE(reindentTo(R"({"a":1}})", "", "  ", [&](std::string_view s) { out += s; }));
  EXPECT_EQ(out, "");
  ASSERT_TRUE(reindentTo(R"({"a":{"b":[]}})", "> ", "\t", [&](std::string_view s) { out += s; }));
  // The prefix starts every line after the first but not the first line itself, and the indent is
  // repeated once per level.
  EXPECT_EQ(out, "{\n> \t\"a\": {\n> \t\t\"b\": []\n> \t}\n> }");
}

// The streaming re-indenter copies strings and numbers in blocks of sixteen bytes and
// line starts in one piece; the indenting printer behind reindent does neither, so the
// two must agree on documents whose tokens cross those blocks, whatever the piece size.
TEST(ReindentTo, AgreesWithReindentOnTrickyDocuments) {
  std::vector<std::string> docs = {
      R"({"k":"\u00e9\ud83d\ude00\u2028 é","e":"","s":"\\","q":"\"","t":"a\/b\tc"})",
      "[\"\xFF\xFE raw bytes in a string\",\"\xE2\x80\xA8\"]",
      R"([-0,1.50,1E+2,-1.5e-300,123456789012345678901234567890.123456789e-12345,0])",
      R"([true,false,null,true,false,null,true,false,null,true,false,null,true])",
      R"({"a":{},"b":[],"c":{ },"d":[ ],"e":[{},[[]],{"x":[ ]}]})",
      "{\r\n\t\"a\" :\t[ 1 ,\n 2 ] ,\r\n \"b\" : { \"c\" : null }\n}\n",
      R"("a top-level string longer than sixteen bytes")",
      "  12345678901234567890123  ",
      "true",
      std::string(40, '[') + "\"deep\"" + std::string(40, ']'),
      std::string(300, '[') + std::string(300, ']'),
  };
  // An escape, a quote or a number end at every offset of a block.
  for (size_t i = 0; i < 34; ++i) {
    const std::string pad(i, 'p');
    docs.push_back("{\"" + pad + "\":\"" + pad + "\\\"" + pad + "\",\"n\":" + std::string(i + 1, '7') + "}");
    docs.push_back("[\"" + pad + "\\\\\",\"" + pad + "\\u0041" + pad + "\"," + std::string(i + 1, '1') + "]");
  }
  struct Style {
    std::string prefix, indent;
  };
  // The empty indent, the tab and the 70-character prefix, which is longer than several blocks,
  // check the line-start copying in each style.
  const Style styles[] = {{"", "  "}, {"> ", "\t"}, {"", ""}, {std::string(70, '#'), " "}};
  for (const std::string& d : docs) {
    std::string_view trimmed = d;
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\n')) trimmed.remove_suffix(1);
    for (const Style& st : styles) {
      auto whole = reindent(trimmed, st.prefix, st.indent);
      ASSERT_TRUE(whole) << d;
      for (size_t piece : {size_t(1), size_t(7), size_t(100), size_t(64) << 10}) {
        std::string got;
        ASSERT_TRUE(reindentTo(d, st.prefix, st.indent, [&](std::string_view s) { got += s; }, piece));
        // ASSERT stops at the first mismatch so one bad document does not flood the log, and only
        // 200 characters of it are printed.
        ASSERT_EQ(got, *whole) << d.substr(0, 200) << " prefix '" << st.prefix << "' piece " << piece;
      }
    }
  }
}

// Invalid text is found before anything is handed out, wherever the fault lies.
TEST(ReindentTo, RefusesInvalidTextHandingOutNothing) {
  // The 40-character run places each fault past the first sixteen-byte block.
  const std::string longer(40, 'x');
  const std::string docs[] = {
      "",
      "{",
      R"({"a":1,})",
      R"({"a" 1})",
      R"([1,])",
      "[1 2]",
      "-",
      "tru",
      "01",
      "{} x",
      "\xC2\xA0{}",  // U+00A0 is no JSON white space
      "[\"" + longer + "\x01\"]",
      "[\"" + longer + "\t\"]",
      "[\"" + longer + "\\x\"]",
      "[\"" + longer + "\\u00g0\"]",
      "[\"" + longer,
      "[\"" + longer + "\\",
      "[" + longer + "]",
      std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']'),
      "[" + std::string(100000, ' ') + "1" + std::string(100000, ' ') + "," + "]",
  };
  for (const std::string& d : docs) {
    EXPECT_FALSE(parse(d).has_value()) << d.substr(0, 60);
    size_t calls = 0;
    // A piece size of 1 means any output produced before the fault would reach the callback at
    // once.
    EXPECT_FALSE(reindentTo(d, "", "  ", [&](std::string_view) { calls++; }, 1)) << d.substr(0, 60);
    EXPECT_EQ(calls, 0u) << d.substr(0, 60);
  }
}

}  // namespace
}  // namespace tb::json

namespace tb::json {
namespace {

// Integers beyond exact double precision print the double's shortest round-trip digits followed by
// zeros: 12345678901234567890.0 keeps the digits 12345678901234567 and adds three zeros.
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
