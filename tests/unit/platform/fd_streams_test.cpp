#include "platform/fd_streams.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>

namespace tb::os {
namespace {

struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    r = p[0];
    w = p[1];
  }
  ~Pipe() {
    if (r >= 0) ::close(r);
    if (w >= 0) ::close(w);
  }
  void closeWrite() {
    ::close(w);
    w = -1;
  }
  std::string readAll() {
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = ::read(r, buf, sizeof buf)) > 0;) all.append(buf, static_cast<size_t>(n));
    return all;
  }
};

// Byte-exact through every path: single characters, pieces that fit, pieces that
// cross the buffer's end, and pieces larger than the buffer that bypass it.
TEST(FdStreams, WhatIsWrittenArrivesInOrderThroughEveryPath) {
  Pipe p;
  std::string want;
  std::string got;
  std::thread reader([&] { got = p.readAll(); });
  {
    FdOutBuf buf(p.w);
    std::ostream out(&buf);
    const size_t sizes[] = {1, 7, 1000, 65535, 65536, 65537, 200000, 3};
    char fill = 'a';
    for (size_t n : sizes) {
      std::string piece(n, fill++);
      out << piece;
      out.put('\n');
      want += piece + '\n';
    }
    out.flush();
    EXPECT_TRUE(out.good());
    out << "tail without a flush";
    want += "tail without a flush";
  }  // the buffer's end writes what is left
  p.closeWrite();
  reader.join();
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

TEST(FdStreams, AWriteErrorFailsTheStream) {
  struct sigaction ignore {}, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  Pipe p;
  ::close(p.r);
  p.r = -1;
  FdOutBuf buf(p.w);
  std::ostream out(&buf);
  out << "lost" << std::flush;
  EXPECT_TRUE(out.fail());
  sigaction(SIGPIPE, &old, nullptr);
}

// The process's standard output: whole texts written before its stream exists go
// straight to descriptor 1, and once the stream is built they go through it, so what
// was written arrives in the order it was written.
TEST(FdStreams, StandardOutputKeepsTheOrderOfDirectAndStreamedWrites) {
  Pipe p;
  const int saved = ::dup(1);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(::dup2(p.w, 1), 1);
  const bool direct = writeStandardOutput("one\n");
  *standardOutput() << "two\n";  // held in the stream's buffer
  const bool through = writeStandardOutput("three\n");
  flushStandardOutput();
  ::dup2(saved, 1);
  ::close(saved);
  p.closeWrite();
  EXPECT_TRUE(direct);
  EXPECT_TRUE(through);
  EXPECT_EQ(p.readAll(), "one\ntwo\nthree\n");
}

TEST(FdStreams, ReadsEveryByteByCharacterAndInBlocks) {
  std::string data;
  for (int i = 0; i < 300000; ++i) data += static_cast<char>('0' + i % 43);
  for (int mode = 0; mode < 3; ++mode) {
    Pipe p;
    std::thread writer([&] {
      for (size_t at = 0; at < data.size();) {
        ssize_t n = ::write(p.w, data.data() + at, data.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      p.closeWrite();
    });
    FdInBuf buf(p.r);
    std::istream in(&buf);
    std::string got;
    if (mode == 0) {
      got.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else if (mode == 1) {
      for (char c; in.get(c);) got += c;
    } else {
      // A few bytes first, then one read larger than the buffer, then the rest.
      char head[5];
      in.read(head, 5);
      got.append(head, 5);
      std::string big(150000, '\0');
      in.read(big.data(), static_cast<std::streamsize>(big.size()));
      got += big.substr(0, static_cast<size_t>(in.gcount()));
      got.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    writer.join();
    EXPECT_TRUE(got == data) << "mode " << mode << ": " << got.size() << " bytes";
  }
}

}  // namespace
}  // namespace tb::os
