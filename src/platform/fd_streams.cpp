/*
 * Buffered stream buffers over raw descriptors, plus a status line on standard error's terminal
 * that shares descriptors 1 and 2 with ordinary output. Every write to 1 or 2 goes through
 * writeAll. Once a line has been shown, writeAll routes each write through TerminalLine::write,
 * which erases the line under the same lock before the bytes go out. FdOutBuf holds output in a
 * buffer it allocates on first overflow and drains through writeAll. The standard stream getters
 * build each stream on first call and record the output ones, so writeStandardOutput and
 * writeStandardError stay in order with text already buffered.
 */
#include "platform/fd_streams.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <istream>
#include <mutex>
#include <ostream>
#include <string>

namespace tb::os {

namespace {

// The size of each buffer, and the size from which xsputn and xsgetn bypass the buffer and move
// bytes in one call.
constexpr std::streamsize kBufSize = 64 * 1024;

// Writes all of [p, p+n); false on an error other than an interrupted call.
bool writeRaw(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take fewer bytes than asked, so the loop resumes right after what went out.
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

constexpr std::string_view kEraseLine = "\r\x1b[K";

class TerminalLine final : public StatusLine {
 public:
  void show(std::string_view text) override {
    // try_to_lock drops a show that races a write instead of making it wait.
    std::unique_lock lock(mu_, std::try_to_lock);
    if (!lock.owns_lock()) return;  // output is being written: the next show draws
    // Drawing now would overwrite a partial line that standard error, or a standard output on the
    // same terminal, left unfinished, so the line waits.
    if (midLine_[2] || (stdoutShares_ && midLine_[1])) return;
    // Once published, writeAll sends every later write to 1 and 2 through write(); nothing resets
    // it. The release store pairs with the acquire load in writeAll.
    active.store(this, std::memory_order_release);
    std::string frame = "\r";
    struct winsize ws {};
    // One column is left free so the cursor never wraps: 80 columns give 79 bytes. An unreadable
    // size, or 0 or 1 columns, also gives 79.
    size_t width = ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 ? ws.ws_col - 1 : 79;
    frame.append(text.substr(0, width));
    frame.append("\x1b[K");
    // drawn_ tells eraseLocked whether there is anything to erase; a failed draw leaves it false.
    drawn_ = writeRaw(2, frame.data(), frame.size());
  }

  void clear() override {
    std::lock_guard lock(mu_);
    eraseLocked();
  }

  // Every write to descriptor 1 or 2 once the line was drawn.
  bool write(int fd, const char* p, size_t n) {
    // A standard output that is not the terminal cannot meet the line, so it skips the lock and
    // its midLine_ slot stays untouched.
    if (fd == 1 && !stdoutShares_) return writeRaw(fd, p, n);  // elsewhere than the screen
    std::lock_guard lock(mu_);
    eraseLocked();
    bool ok = writeRaw(fd, p, n);
    // show refuses to draw until a later write on this descriptor ends in a line feed. An empty
    // write keeps the previous state.
    if (n > 0) midLine_[fd] = p[n - 1] != '\n';
    return ok;
  }

  void shareWithStdout(bool shares) { stdoutShares_ = shares; }

  static inline std::atomic<TerminalLine*> active{nullptr};

 private:
  void eraseLocked() {
    if (!drawn_) return;
    writeRaw(2, kEraseLine.data(), kEraseLine.size());
    drawn_ = false;
  }

  std::mutex mu_;
  bool drawn_ = false;
  bool stdoutShares_ = false;
  // Indexed by descriptor, so slot 0 is never used.
  bool midLine_[3] = {false, false, false};
};

TerminalLine theTerminalLine;

bool writeAll(int fd, const char* p, size_t n) {
  // Before the first show, active is null and writes go straight out with no lock.
  if (fd == 1 || fd == 2) {
    if (TerminalLine* line = TerminalLine::active.load(std::memory_order_acquire)) return line->write(fd, p, n);
  }
  return writeRaw(fd, p, n);
}

}  // namespace

StatusLine& terminalStatusLine(bool stdoutIsTerminal) {
  theTerminalLine.shareWithStdout(stdoutIsTerminal);
  return theTerminalLine;
}

FdOutBuf::~FdOutBuf() { drain(); }

bool FdOutBuf::drain() {
  // Nothing can be held before overflow first allocates buf_.
  if (!buf_) return true;
  const char* start = pbase();
  size_t n = static_cast<size_t>(pptr() - start);
  // The put area is reset before the write, so held bytes are discarded rather than kept when the
  // write fails.
  setp(buf_.get(), buf_.get() + kBufSize);
  return n == 0 || writeAll(fd_, start, n);
}

FdOutBuf::int_type FdOutBuf::overflow(int_type ch) {
  if (!buf_) {
    buf_ = std::make_unique_for_overwrite<char[]>(kBufSize);
    setp(buf_.get(), buf_.get() + kBufSize);
  } else if (!drain()) {
    return traits_type::eof();
  }
  // overflow(eof) only allocates or drains; no character is stored.
  if (!traits_type::eq_int_type(ch, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
  }
  // not_eof reports success even when ch was eof.
  return traits_type::not_eof(ch);
}

std::streamsize FdOutBuf::xsputn(const char* s, std::streamsize n) {
  // What fits is copied; a piece as large as the buffer goes out in one write.
  if (buf_ && n <= epptr() - pptr()) {
    std::memcpy(pptr(), s, static_cast<size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  // Smaller pieces go through the base class, which puts one character at a time and drains
  // through overflow whenever the buffer fills.
  if (n < kBufSize) return std::streambuf::xsputn(s, n);
  // Held bytes go out first to keep order: a 100 KiB piece with 10 bytes held writes the 10 bytes,
  // then the 100 KiB in one call.
  if (!drain() || !writeAll(fd_, s, static_cast<size_t>(n))) return 0;
  return n;
}

// A failed drain returns -1, so a flush sets badbit on the stream.
int FdOutBuf::sync() { return drain() ? 0 : -1; }

FdInBuf::int_type FdInBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (!buf_) buf_ = std::make_unique_for_overwrite<char[]>(kBufSize);
  while (true) {
    ssize_t r = ::read(fd_, buf_.get(), kBufSize);
    if (r < 0 && errno == EINTR) continue;
    // An error and end of input both end as eof.
    if (r <= 0) return traits_type::eof();
    setg(buf_.get(), buf_.get(), buf_.get() + r);
    return traits_type::to_int_type(*gptr());
  }
}

std::streamsize FdInBuf::xsgetn(char* s, std::streamsize n) {
  // What is buffered first; then a large request reads straight into the caller's memory.
  std::streamsize got = std::min<std::streamsize>(n, egptr() - gptr());
  if (got > 0) {
    std::memcpy(s, gptr(), static_cast<size_t>(got));
    gbump(static_cast<int>(got));
  }
  while (got < n) {
    // A remainder smaller than the buffer is refilled through underflow. Asking for 10 more bytes
    // reads up to 64 KiB and keeps the rest for later calls.
    if (n - got < kBufSize) {
      if (traits_type::eq_int_type(underflow(), traits_type::eof())) break;
      std::streamsize take = std::min<std::streamsize>(n - got, egptr() - gptr());
      std::memcpy(s + got, gptr(), static_cast<size_t>(take));
      gbump(static_cast<int>(take));
      got += take;
      continue;
    }
    ssize_t r = ::read(fd_, s + got, static_cast<size_t>(n - got));
    if (r < 0 && errno == EINTR) continue;
    // A short count tells the caller that input ended or failed.
    if (r <= 0) break;
    got += r;
  }
  return got;
}

namespace {

// buf is declared before stream, so it is built first and outlives the stream that points at it.
struct OutStream {
  explicit OutStream(int fd, std::ios::fmtflags flags = {}) : buf(fd), stream(&buf) { stream.setf(flags); }
  FdOutBuf buf;
  std::ostream stream;
};

// Set by the getters; null while that stream was never built.
OutStream* builtOut = nullptr;
OutStream* builtErr = nullptr;

bool writeThrough(OutStream* built, int fd, std::string_view text) {
  // Before the stream is built, nothing can be buffered, so a direct write keeps order.
  if (built == nullptr) return writeAll(fd, text.data(), text.size());
  built->stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  return !built->stream.fail();
}

}  // namespace

std::istream* standardInput() {
  static FdInBuf buf(0);
  static std::istream stream(&buf);
  return &stream;
}

std::ostream* standardOutput() {
  static OutStream out(1);
  builtOut = &out;
  return &out.stream;
}

std::ostream* standardError() {
  // unitbuf flushes after each output operation.
  static OutStream err(2, std::ios::unitbuf);
  builtErr = &err;
  return &err.stream;
}

bool writeStandardOutput(std::string_view text) { return writeThrough(builtOut, 1, text); }
bool writeStandardError(std::string_view text) { return writeThrough(builtErr, 2, text); }

void flushStandardOutput() {
  if (builtOut != nullptr) builtOut->stream.flush();
}

}  // namespace tb::os
