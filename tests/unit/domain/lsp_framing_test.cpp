// Message framing: headers, bodies that arrive in pieces of any size, and every way a
// frame can be broken.
#include <gtest/gtest.h>

#include <sstream>

#include "lsp/framing.hpp"

namespace tb::lsp {
namespace {

// Hands out its bytes at most `chunk` at a time, as a pipe may; then the end of the
// input, or `failure` when one is set.
class ChunkedSource : public ByteSource {
 public:
  ChunkedSource(std::string data, size_t chunk) : data_(std::move(data)), chunk_(chunk) {}
  std::optional<Error> failure;
  size_t consumed() const { return pos_; }

  Result<size_t> read(char* buf, size_t n) override {
    if (pos_ == data_.size()) {
      if (failure) return fail(*failure);
      return size_t(0);
    }
    size_t take = std::min({n, chunk_, data_.size() - pos_});
    data_.copy(buf, take, pos_);
    pos_ += take;
    return take;
  }

 private:
  std::string data_;
  size_t chunk_;
  size_t pos_ = 0;
};

std::string frame(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

const size_t Chunks[] = {1, 2, 7, 4096};

TEST(ReadMessage, ReadsHeadersAndBodiesInPiecesOfAnySize) {
  const std::string big(10000, 'x');  // spans several buffer fills
  struct Case {
    std::string input;
    std::vector<std::string> bodies;
  } cases[] = {
      {frame("{}") + frame("[1]"), {"{}", "[1]"}},
      // the name in any case, spaces around the value, other headers ignored
      {"Content-Type: application/vscode-jsonrpc; charset=utf-8\r\ncontent-length :  5 \r\n\r\nhello", {"hello"}},
      // a later length replaces an earlier one; a line without a colon is ignored
      {"Content-Length: 99\r\nnot a header\r\nContent-Length: 2\r\n\r\nok", {"ok"}},
      {"Content-Length: 3\n\nabc", {"abc"}},  // bare line feeds
      {"Content-Length: +0\r\n\r\n", {""}},
      {frame(big), {big}},
  };
  for (const Case& c : cases) {
    for (size_t chunk : Chunks) {
      ChunkedSource src(c.input, chunk);
      BufferedReader in(src);
      for (const std::string& want : c.bodies) {
        auto body = ReadMessage(in);
        ASSERT_TRUE(body.has_value()) << c.input.substr(0, 60) << " chunk " << chunk << ": " << body.error().message();
        EXPECT_EQ(*body, want);
      }
      auto end = ReadMessage(in);
      ASSERT_FALSE(end.has_value());
      EXPECT_TRUE(end.error().is(ErrEOF)) << end.error().message();
    }
  }
}

TEST(ReadMessage, RefusesBrokenFrames) {
  struct Case {
    std::string input;
    std::string error;
  } cases[] = {
      {"Content-Type: x\r\n\r\n{}", "message has no Content-Length header"},
      {"Content-Length: -1\r\n\r\n{}", "message has no Content-Length header"},
      {"Content-Length: abc\r\n\r\n", "bad Content-Length: strconv.Atoi: parsing \"abc\": invalid syntax"},
      {"Content-Length: 1.5\r\n\r\n", "bad Content-Length: strconv.Atoi: parsing \"1.5\": invalid syntax"},
      {"Content-Length:\r\n\r\n", "bad Content-Length: strconv.Atoi: parsing \"\": invalid syntax"},
      {"Content-Length: 99999999999999999999\r\n\r\n",
       "bad Content-Length: strconv.Atoi: parsing \"99999999999999999999\": value out of range"},
      {"Content-Length: 67108865\r\n\r\n{}", "message of 67108865 bytes is over the 64 MiB limit"},
      {"Content-Length: 10\r\n\r\n{}", "short message body: unexpected EOF"},
      {"Content-Length: 10\r\n\r\n", "short message body: EOF"},
  };
  for (const Case& c : cases) {
    for (size_t chunk : Chunks) {
      ChunkedSource src(c.input, chunk);
      BufferedReader in(src);
      auto body = ReadMessage(in);
      ASSERT_FALSE(body.has_value()) << c.input;
      EXPECT_EQ(body.error().message(), c.error) << "chunk " << chunk;
    }
  }
}

TEST(ReadMessage, TheEndOfTheInputInsideTheHeadersIsTheEnd) {
  for (std::string input : {"", "Content-Len", "Content-Length: 2\r\n", "Content-Length: 2\r\n\r"}) {
    ChunkedSource src(input, 1);
    BufferedReader in(src);
    auto body = ReadMessage(in);
    ASSERT_FALSE(body.has_value());
    EXPECT_TRUE(body.error().is(ErrEOF)) << input;
  }
}

TEST(ReadMessage, AnOversizeLengthIsRefusedBeforeTheBodyIsRead) {
  const std::string head = "Content-Length: 1099511627776\r\n\r\n";
  ChunkedSource src(head + std::string(5000, 'x'), 4096);
  BufferedReader in(src);
  auto body = ReadMessage(in);
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().message(), "message of 1099511627776 bytes is over the 64 MiB limit");
  EXPECT_LE(src.consumed(), 4096u);  // only what one buffer fill took
}

TEST(ReadMessage, ReadErrorsComeBackUnchanged) {
  const Error broken("read /dev/stdin: input/output error");
  for (std::string input : {std::string("Content-Le"), std::string("Content-Length: 4\r\n\r\nab")}) {
    ChunkedSource src(input, 3);
    src.failure = broken;
    BufferedReader in(src);
    auto body = ReadMessage(in);
    ASSERT_FALSE(body.has_value());
    EXPECT_TRUE(body.error().is(broken)) << input;
  }
}

TEST(StreamSource, FramesFromAStream) {
  std::istringstream stream(frame("{\"a\":1}") + frame("é"));
  StreamSource src(stream);
  BufferedReader in(src);
  EXPECT_EQ(ReadMessage(in).value(), "{\"a\":1}");
  EXPECT_EQ(ReadMessage(in).value(), "é");
  EXPECT_TRUE(ReadMessage(in).error().is(ErrEOF));
}

TEST(WriteMessage, CountsBytesNotCharacters) {
  std::ostringstream out;
  json::Value v = json::Value::object();
  v.set("t", "é<");
  ASSERT_TRUE(WriteMessage(out, v).has_value());
  EXPECT_EQ(out.str(), "Content-Length: 16\r\n\r\n{\"t\":\"é\\u003c\"}");
}

}  // namespace
}  // namespace tb::lsp
