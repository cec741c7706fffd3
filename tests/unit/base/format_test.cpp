/*
 * Tests the formatting helpers against the output of Go's fmt and strconv: sprintf with its verbs,
 * flags, widths and precisions; errorf and its %w wrapping; quote and quoteRune; runeCount and
 * padding; and the terminal escaping of termSafe and termSafeBody. Missing or mismatched arguments
 * must show the same %!verb(...) markers that Go prints.
 */
#include "base/format.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace tb {
namespace {

using namespace std::chrono_literals;

TEST(Sprintf, VerbsFlagsAndWidths) {
  EXPECT_EQ(sprintf("could not write %s: %d bytes", "a.json", 12), "could not write a.json: 12 bytes");
  EXPECT_EQ(sprintf("[%-14s]", "name"), "[name          ]");
  EXPECT_EQ(sprintf("[%6d]", 42), "[    42]");
  EXPECT_EQ(sprintf("[%-6d]", -42), "[-42   ]");
  // The zero padding goes after the sign: -42 at width 5 becomes "-0042".
  EXPECT_EQ(sprintf("[%05d]", -42), "[-0042]");
  // "héllo" is six bytes but five code points, so one space brings it to width 6.
  EXPECT_EQ(sprintf("[%-6s]", "héllo"), "[héllo ]");  // width counts code points
  EXPECT_EQ(sprintf("[%4s]", "→"), "[   →]");
  // A negative number in hex keeps its sign, so -255 prints as "-ff" and not as two's complement.
  EXPECT_EQ(sprintf("%x %X %x", 255, 255u, -255), "ff FF -ff");
  // %x of a string hex-encodes each byte in turn.
  EXPECT_EQ(sprintf("%x", std::string("\x01\xab")), "01ab");
  EXPECT_EQ(sprintf("100%%"), "100%");
  EXPECT_EQ(sprintf("%v %v", true, false), "true false");
  EXPECT_EQ(sprintf("%t", true), "true");
  // %c takes a code point and writes it as UTF-8, so 0x2192 comes out as the arrow; a width pads
  // it like a string.
  EXPECT_EQ(sprintf("%c%c|%-3c|", 'a', 0x2192, 'z'), "a→|z  |");
  EXPECT_EQ(sprintf("%d", uint64_t{18446744073709551615u}), "18446744073709551615");
  EXPECT_EQ(sprintf("%d", int64_t{INT64_MIN}), "-9223372036854775808");
  // Precision cuts by code points: "%.3s" keeps "abc", and "%-4.2s" keeps "éè" and pads it to four
  // code points.
  EXPECT_EQ(sprintf("%.3s|%-4.2s|", "abcdef", "éèà"), "abc|éè  |");
}

TEST(Sprintf, MissingAndWrongArguments) {
  // Every verb without an argument shows its own MISSING marker, and formatting carries on after
  // it.
  EXPECT_EQ(sprintf("%s and %v"), "%!s(MISSING) and %!v(MISSING)");
  EXPECT_EQ(sprintf("a %s b %d", "x"), "a x b %!d(MISSING)");
  // The wrong type is reported with both the type and the value.
  EXPECT_EQ(sprintf("%d", "abc"), "%!d(string=abc)");
  EXPECT_EQ(sprintf("%z", 3), "%!z(int=3)");
  // A lone % at the end of the format has no verb.
  EXPECT_EQ(sprintf("50%"), "50%!(NOVERB)");
  // %s of a number prints the number (lenient, where Go would flag it).
  EXPECT_EQ(sprintf("%s", 7), "7");
}

TEST(Sprintf, FloatsRoundToNearestEvenOnTheBinaryValue) {
  struct Case {
    const char* format;
    double v;
    const char* want;
  } cases[] = {
      {"%.1f", 0.25, "0.2"},   // exact tie, to even
      {"%.1f", 0.35, "0.3"},   // 0.34999... in binary
      {"%.1f", 0.45, "0.5"},   // 0.450000000000000011...
      {"%.0f", 0.5, "0"},      {"%.0f", 1.5, "2"},  {"%.0f", 2.5, "2"},
      {"%.0f", -0.4, "-0"},    {"%.1f", 99.95, "100.0"},
      {"%.1f", 12.0, "12.0"},  {"%f", 1.0 / 3, "0.333333"},
      {"%6.1f", 3.14159, "   3.1"}, {"%-6.1f|", 3.14159, "3.1   |"},
      {"%v", 1.5, "1.5"},      {"%v", 100000.0, "100000"}, {"%v", 1e6, "1e+06"},
      {"%v", 123456789.0, "1.23456789e+08"}, {"%v", 0.0001, "0.0001"}, {"%v", 0.00001, "1e-05"},
      {"%v", 0.1 + 0.2, "0.30000000000000004"}, {"%v", -2.0, "-2"},
      {"%v", 1.0 / 0.0, "+Inf"}, {"%.1f", -1.0 / 0.0, "-Inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sprintf(c.format, c.v), c.want) << c.format << " " << c.v;
  }
}

TEST(Sprintf, DurationsAndErrors) {
  // Durations print as Go duration strings, so 90s becomes "1m30s".
  EXPECT_EQ(sprintf("retry in %v", 400ms), "retry in 400ms");
  EXPECT_EQ(sprintf("%s", 90s), "1m30s");
  // %d prints a duration as its count of nanoseconds: 2 microseconds gives 2000.
  EXPECT_EQ(sprintf("%d", 2us), "2000");
  const Error e("boom");
  // An error formats as its message, and %q quotes that message.
  EXPECT_EQ(sprintf("%v / %s / %q", e, e, e), "boom / boom / \"boom\"");
}

TEST(Errorf, WrapsEveryPercentWCause) {
  const Error inner("disk full");
  const Error other("second");
  const Error e = errorf("could not write %s: %w", "a.json", inner);
  EXPECT_EQ(e.message(), "could not write a.json: disk full");
  EXPECT_TRUE(e.is(inner));
  // Each %w adds its argument as a cause, so both errors are found through is().
  const Error two = errorf("%w: %w", inner, other);
  EXPECT_EQ(two.message(), "disk full: second");
  EXPECT_TRUE(two.is(inner));
  EXPECT_TRUE(two.is(other));
  // %v prints the message but does not wrap.
  EXPECT_FALSE(errorf("x: %v", inner).is(inner));
  // %w of something that is not an error, as Go prints it.
  EXPECT_EQ(errorf("x: %w", "text").message(), "x: %!w(string=text)");
}

TEST(Quote, MatchesGoStrconvQuote) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0", 1), R"("\x00")"},
      {"\x1b[0m", R"("\x1b[0m")"},
      {"\x7f", R"("\x7f")"},
      {"é", "\"é\""},
      {"日本語", "\"日本語\""},
      {"😀", "\"😀\""},
      {"\u200b", R"("\u200b")"},         // zero width space: format, not printable
      {"\u00a0", R"("\u00a0")"},         // no-break space is not the ASCII space
      {"\u0085", R"("\u0085")"},         // C1 control
      {"\u2028", R"("\u2028")"},         // line separator
      {"\U000e0001", R"("\U000e0001")"}, // language tag (format)
      {"\U0010ffff", R"("\U0010ffff")"}, // noncharacter / unassigned
      {"\ufffd", "\"\ufffd\""},          // a real U+FFFD is printable
      {"\xff", R"("\xff")"},
      {"a\xc3", R"("a\xc3")"},           // truncated sequence
      {"\xc3\x28", R"("\xc3(")"},         // bad continuation: one byte at a time
      {"\xc0\xaf", R"("\xc0\xaf")"},      // overlong form
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // encoded surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
      {"'", R"("'")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quote(c.in), c.want) << c.want;
  }
  EXPECT_EQ(sprintf("%q", "a\"b"), R"("a\"b")");
  // %q of a character or an int quotes it as a rune with single quotes, so 0x263a prints as the
  // glyph.
  EXPECT_EQ(sprintf("%q %q", 'x', 0x263a), R"('x' '☺')");
  EXPECT_EQ(sprintf("%q", int{'\''}), R"('\'')");
}

TEST(QuoteRune, MatchesGoStrconvQuoteRune) {
  struct Case {
    char32_t r;
    std::string want;
  } cases[] = {
      {'x', "'x'"},          {'\'', R"('\'')"},    {'"', R"('"')"},
      {'\\', R"('\\')"},   {'\n', R"('\n')"},    {0x01, R"('\x01')"},
      {0x7f, R"('\x7f')"},   {0xad, R"('\u00ad')"}, {0xe9, "'é'"},
      {0xD800, "'\ufffd'"}, {0x110000, "'\ufffd'"}, {0x1F600, "'😀'"},
      {0xE0001, R"('\U000e0001')"},
  };
  for (const Case& c : cases) EXPECT_EQ(quoteRune(c.r), c.want) << static_cast<uint32_t>(c.r);
}

TEST(RuneCount, InvalidBytesCountOneEach) {
  EXPECT_EQ(runeCount(""), 0u);
  EXPECT_EQ(runeCount("aé日😀"), 4u);
  // Each byte that does not start a valid sequence counts as one.
  EXPECT_EQ(runeCount("\xff\xfe"), 2u);
  // A three-byte sequence cut after two bytes counts as two, one for each byte.
  EXPECT_EQ(runeCount("\xe6\x97"), 2u);
  EXPECT_EQ(padRight("é", 3), "é  ");
  EXPECT_EQ(padLeft("é", 3), "  é");
  // padLeft never cuts: a string longer than the width comes back unchanged.
  EXPECT_EQ(padLeft("long", 2), "long");
}

// Both functions escape controls, DEL, C1 controls, bidirectional overrides and invalid bytes; the
// only difference in the table is that termSafeBody keeps a newline as it is, while termSafe
// escapes it. Tabs and backslashes are left alone by both.
TEST(TermSafe, EscapesWhatCouldDriveATerminal) {
  struct Case {
    std::string in, line, body;
  } cases[] = {
      {"index.liquid", "index.liquid", "index.liquid"},
      {"tab\there", "tab\there", "tab\there"},
      {"a\x1b]0;owned\x07", R"(a\x1b]0;owned\x07)", R"(a\x1b]0;owned\x07)"},
      {"Pushed\r\nfake", R"(Pushed\r\nfake)", "Pushed\\r\nfake"},
      {"del\x7f", R"(del\x7f)", R"(del\x7f)"},
      {"c1\xc2\x9b" "2J", R"(c1\u009b2J)", R"(c1\u009b2J)"},
      {"evil\u202etxt.exe", R"(evil\u202etxt.exe)", R"(evil\u202etxt.exe)"},
      {"iso\u2066x\u2069", R"(iso\u2066x\u2069)", R"(iso\u2066x\u2069)"},
      {"bad\xff\x9b", R"(bad\xff\x9b)", R"(bad\xff\x9b)"},
      {"caf\u00e9 \u65e5 back\\slash", "caf\u00e9 \u65e5 back\\slash", "caf\u00e9 \u65e5 back\\slash"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(termSafe(c.in), c.line) << c.in;
    EXPECT_EQ(termSafeBody(c.in), c.body) << c.in;
  }
}

}  // namespace
}  // namespace tb
