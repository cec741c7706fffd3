// Standard input, output and error as streams straight over descriptors 0, 1 and 2.
//
// The standard iostreams cost every start of the program their locale set-up and six
// buffers, the narrow and the wide one of each stream. These streams are built on first
// use and their buffers take their memory on first use too, so a command that prints
// one line touches one page, and a large body still moves in large writes.
#pragma once

#include <iosfwd>
#include <memory>
#include <streambuf>
#include <string_view>

#include "base/status_line.hpp"

namespace tb::os {

class FdOutBuf : public std::streambuf {
 public:
  explicit FdOutBuf(int fd) : fd_(fd) {}
  ~FdOutBuf() override;

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool drain();
  int fd_;
  std::unique_ptr<char[]> buf_;
};

class FdInBuf : public std::streambuf {
 public:
  explicit FdInBuf(int fd) : fd_(fd) {}

 protected:
  int_type underflow() override;
  std::streamsize xsgetn(char* s, std::streamsize n) override;

 private:
  int fd_;
  std::unique_ptr<char[]> buf_;
};

// The process's standard streams over descriptors 0, 1 and 2, each built on its first
// call and kept for the rest of the process. Standard output holds what it is given
// until flushStandardOutput (the entry calls it before the process ends, which runs no
// destructors); standard error is flushed after every output operation.
std::istream* standardInput();
std::ostream* standardOutput();
std::ostream* standardError();

// Writes `text` whole to standard output or error: through its stream once that was
// built, so that what was written stays in order, else straight to the descriptor.
bool writeStandardOutput(std::string_view text);
bool writeStandardError(std::string_view text);

// Sends what standard output's stream holds, if it was built.
void flushStandardOutput();

// The live line on the terminal of standard error. From its first show on, every write
// to standard output or error here (streams and direct writes alike) first erases the
// line, under the same lock that draws it, so the line never lands inside other
// output, even when standard output is the same terminal; and it is not redrawn while
// either stream (standard output only when `stdoutIsTerminal`) is in the middle of a
// line. The line is cut to the terminal's width so that erasing it erases all of it.
StatusLine& terminalStatusLine(bool stdoutIsTerminal);

}  // namespace tb::os
