/*
 * Exercises the multipart helpers. escapeQuoted prepares a quoted header parameter, and
 * writeFilePart appends one form-data file part plus the closing delimiter to a body. parse splits
 * a body back into parts with headers and content, parseMediaType reads a header value with its
 * parameters, and boundaryOf takes the boundary from a Content-Type. The round-trip test ties
 * writer and reader together, so a change to the escaping on one side has to be matched on the
 * other.
 */
#include "base/multipart.hpp"

#include <gtest/gtest.h>

namespace tb::multipart {
namespace {

using namespace std::string_literals;

TEST(Multipart, EscapesQuotesBackslashesAndLineBreaksInNames) {
  // A quote and a backslash each get a backslash, and CR and LF become percent escapes, so a name
  // cannot start a new header line. Non-ASCII bytes pass unchanged.
  EXPECT_EQ(escapeQuoted(R"(a"b\c)"), R"(a\"b\\c)");
  EXPECT_EQ(escapeQuoted("x\r\nContent-Type: text/html"), "x%0D%0AContent-Type: text/html");
  EXPECT_EQ(escapeQuoted("ñandú 日本"), "ñandú 日本");
}

TEST(Multipart, WritesOnePartAsGoDoes) {
  std::string body;
  // Content with a NUL and a CRLF is copied byte for byte, followed by CRLF, the closing delimiter
  // and a final CRLF.
  ASSERT_TRUE(writeFilePart(body, "B0", FilePart{"file", R"(q"b\.png)", "image/png"}, std::string("\0\r\n", 3)));
  EXPECT_EQ(body, "--B0\r\nContent-Disposition: form-data; name=\"file\"; filename=\"q\\\"b\\\\.png\"\r\n"
                  "Content-Type: image/png\r\n\r\n"s + '\0' + "\r\n\r\n--B0--\r\n");
  // Content containing the delimiter line would end the part early, so the write is refused, and
  // body is left empty even though it held the earlier part.
  EXPECT_FALSE(writeFilePart(body, "B0", FilePart{"file", "x", "t/t"}, "abc\r\n--B0--\r\n"));
  EXPECT_TRUE(body.empty());
}

TEST(Multipart, ReadsBackWhatItWrites) {
  const std::string names[] = {"plain.png", R"(a"b\c.jpg)", "line\nbreak.gif", "日本.webp", ""};
  for (const std::string& name : names) {
    // "--B1" and "--B10" share a prefix with the delimiter "--B1x" but differ from it, so they
    // must stay inside the content.
    const std::string content = "--B1 not a delimiter\r\n--B10\r\n" + name;
    std::string body;
    ASSERT_TRUE(writeFilePart(body, "B1x", FilePart{"file", name, "image/png"}, content)) << name;
    auto parts = parse(body, "B1x");
    ASSERT_TRUE(parts) << name << ": " << parts.error().message();
    ASSERT_EQ(parts->size(), 1u);
    const Part& p = parts->front();
    EXPECT_EQ(p.content, content);
    EXPECT_EQ(p.header("content-type"), "image/png");
    auto disposition = parseMediaType(p.header("Content-Disposition").value_or(""));
    ASSERT_TRUE(disposition);
    EXPECT_EQ(disposition->type, "form-data");
    EXPECT_EQ(disposition->param("name"), "file");
    std::string expected = name;
    // The writer turns LF into %0A and the reader does not undo it, so only this name comes back
    // changed, while quotes and backslashes round-trip.
    if (size_t nl = expected.find('\n'); nl != std::string::npos) expected.replace(nl, 1, "%0A");
    EXPECT_EQ(disposition->param("filename"), expected);
  }
}

TEST(Multipart, ParsesPreambleEpilogueAndSeveralParts) {
  // Text before the first delimiter and after the closing one is ignored, a delimiter line may end
  // in spaces and tabs, and a parameter may be unquoted.
  const std::string body =
      "preamble\r\n--b \t\r\nContent-Disposition: form-data; name=a\r\n\r\none\r\n--b\r\n"
      "Content-Disposition: form-data; name=\"b\"\r\n\r\n\r\n--b--\r\nepilogue";
  auto parts = parse(body, "b");
  ASSERT_TRUE(parts) << parts.error().message();
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].content, "one");
  // The second part is empty because the CRLF after its blank line belongs to the closing
  // delimiter.
  EXPECT_EQ((*parts)[1].content, "");
}

TEST(Multipart, RefusesBrokenFraming) {
  const struct {
    const char* body;
    const char* error;
  } cases[] = {
      {"", "the multipart body has no boundary line"},
      {"--b\r\nX: y\r\n\r\ncontent", "the multipart body ends without its closing boundary"},
      {"--b\r\nX: y\r\n", "a multipart part ends inside its headers"},
      {"--b\r\nno colon\r\n\r\nc\r\n--b--", "malformed multipart header line"},
      {"--bogus\r\n\r\nc\r\n--b--", "malformed multipart boundary line"},
  };
  for (const auto& c : cases) {
    auto parts = parse(c.body, "b");
    ASSERT_FALSE(parts) << c.body;
    EXPECT_EQ(parts.error().message(), c.error) << c.body;
  }
  // With a third argument of 1, a body holding two empty parts is refused.
  EXPECT_FALSE(parse("--b\r\n\r\n\r\n--b\r\n\r\n\r\n--b--", "b", 1));
}

TEST(Multipart, BoundaryOfAContentType) {
  EXPECT_EQ(boundaryOf("multipart/form-data; boundary=abc").value_or("?"), "abc");
  // Media type and parameter names match regardless of case, and a quoted value is unquoted.
  EXPECT_EQ(boundaryOf("Multipart/Form-Data; charset=utf-8; BOUNDARY=\"a b\"").value_or("?"), "a b");
  EXPECT_FALSE(boundaryOf("application/json"));
  EXPECT_FALSE(boundaryOf("multipart/form-data"));
  EXPECT_FALSE(boundaryOf("multipart/form-data; boundary=\"unterminated"));
  // A 71-character boundary is refused, as are a missing boundary and an unclosed quote.
  EXPECT_FALSE(boundaryOf("multipart/form-data; boundary=" + std::string(71, 'x')));
}

}  // namespace
}  // namespace tb::multipart
