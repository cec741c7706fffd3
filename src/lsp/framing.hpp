// Message framing of the Language Server Protocol: a block of "Name: value" header
// lines ended by an empty line, then a body of exactly Content-Length bytes.
//
// Input comes through a ByteSource, which may hand over fewer bytes than asked for
// (a pipe does), so every read here loops. Bodies are read in bounded steps, and a
// length above MaxContentLength is refused before anything is allocated for it.
#pragma once

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace tb::lsp {

// The end of the input, with Go's texts: before any byte of what was wanted, and
// part way through it.
extern const Error ErrEOF;            // "EOF"
extern const Error ErrUnexpectedEOF;  // "unexpected EOF"

// The largest body accepted: 64 MiB.
inline constexpr int64_t MaxContentLength = int64_t(64) << 20;

// Equal texts when ASCII letters are compared without case, as header names and
// record field names are.
bool equalFoldASCII(std::string_view a, std::string_view b);

// Where bytes come from. read fills at most `n` bytes of `buf` and answers how many,
// at least one unless the input has ended (0) or failed (an error).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual Result<size_t> read(char* buf, size_t n) = 0;
};

// A ByteSource over a std::istream. It blocks for the first byte only, then takes
// what the stream already holds, so that it never waits for bytes nobody sent.
class StreamSource final : public ByteSource {
 public:
  explicit StreamSource(std::istream& in) : in_(in) {}
  Result<size_t> read(char* buf, size_t n) override;

 private:
  std::istream& in_;
};

// A 4096-byte buffer in front of a ByteSource.
class BufferedReader {
 public:
  explicit BufferedReader(ByteSource& src) : src_(src) {}

  // One line up to and including "\n" (or to the end of the input). ErrEOF when the
  // input ends before the "\n", whether or not part of a line was read.
  Result<std::string> readLine();
  // Exactly n bytes appended to out; ErrEOF when the input ends before the first,
  // ErrUnexpectedEOF after some.
  Status readFull(size_t n, std::string& out);

 private:
  Status fill();  // at least one more byte in the buffer, or an error

  ByteSource& src_;
  char buf_[4096];
  size_t pos_ = 0;
  size_t end_ = 0;
};

// One message body. Errors: the read error unchanged while headers are read
// (ErrEOF at the end of the input), "bad Content-Length: %w", "message has no
// Content-Length header", "message of %d bytes is over the 64 MiB limit" and
// "short message body: %w".
Result<std::string> ReadMessage(BufferedReader& in);

// The value as compact JSON after its "Content-Length: N\r\n\r\n" header, flushed.
Status WriteMessage(std::ostream& out, const json::Value& value);

}  // namespace tb::lsp
