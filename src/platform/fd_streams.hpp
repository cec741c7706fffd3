// Standard input and output as stream buffers straight over descriptors 0 and 1.
//
// Unsynchronised iostreams (sync_with_stdio(false)) allocate six buffers at once, the
// narrow and the wide one of each standard stream, and every start of the program pays
// a page fault for each. These buffers take their memory on first use instead, so a
// command that prints one line touches one page, and a large body still moves in large
// writes.
#pragma once

#include <memory>
#include <streambuf>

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

// Points std::cin and std::cout at such buffers over descriptors 0 and 1 for the rest
// of the process (they are never freed, so std::cout is still flushed at exit). Call
// once, before either stream is used.
void useFdStreams();

}  // namespace tb::os
