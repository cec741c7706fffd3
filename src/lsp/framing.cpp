#include "lsp/framing.hpp"

#include <algorithm>
#include <cstring>

#include "base/format.hpp"

namespace tb::lsp {

const Error ErrEOF("EOF");
const Error ErrUnexpectedEOF("unexpected EOF");

Result<size_t> StreamSource::read(char* buf, size_t n) {
  if (n == 0) return size_t(0);
  std::streambuf* sb = in_.rdbuf();
  if (sb == nullptr) return size_t(0);
  auto first = sb->sbumpc();
  if (std::char_traits<char>::eq_int_type(first, std::char_traits<char>::eof())) return size_t(0);
  buf[0] = std::char_traits<char>::to_char_type(first);
  size_t got = 1;
  std::streamsize avail = sb->in_avail();
  if (avail > 0 && got < n) got += size_t(sb->sgetn(buf + got, std::min<std::streamsize>(avail, std::streamsize(n - got))));
  return got;
}

Status BufferedReader::fill() {
  if (pos_ == end_) pos_ = end_ = 0;
  auto got = src_.read(buf_ + end_, sizeof buf_ - end_);
  if (!got) return fail(got.error());
  if (*got == 0) return fail(ErrEOF);
  end_ += *got;
  return {};
}

Result<std::string> BufferedReader::readLine() {
  std::string line;
  for (;;) {
    if (pos_ == end_) {
      if (auto st = fill(); !st) return fail(st.error());
    }
    const char* start = buf_ + pos_;
    const void* nl = std::memchr(start, '\n', end_ - pos_);
    size_t take = nl ? size_t(static_cast<const char*>(nl) - start) + 1 : end_ - pos_;
    line.append(start, take);
    pos_ += take;
    if (nl) return line;
    // A header line longer than any message could need is a framing fault, not
    // something to keep buffering.
    if (line.size() > size_t(MaxContentLength)) return fail(Error("header line is over the 64 MiB limit"));
  }
}

Status BufferedReader::readFull(size_t n, std::string& out) {
  // Room for the whole body at once, up to a step: a length that the input does not
  // bear out costs no more than the step.
  constexpr size_t kReserveStep = size_t(1) << 20;
  out.reserve(out.size() + std::min(n, kReserveStep));
  size_t got = 0;
  while (got < n) {
    if (pos_ == end_) {
      auto st = fill();
      if (!st) {
        if (st.error().is(ErrEOF)) return fail(got == 0 ? ErrEOF : ErrUnexpectedEOF);
        return st;
      }
    }
    size_t take = std::min(n - got, end_ - pos_);
    out.append(buf_ + pos_, take);
    pos_ += take;
    got += take;
  }
  return {};
}

namespace {

std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view space = " \t\n\v\f\r";
  size_t first = s.find_first_not_of(space);
  return first == std::string_view::npos ? std::string_view() : s.substr(first, s.find_last_not_of(space) - first + 1);
}

}  // namespace

bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

namespace {

// A decimal integer with an optional sign, as Go's strconv.Atoi reads it.
Result<int64_t> atoi(std::string_view s) {
  auto syntax = [&] { return fail(errorf("strconv.Atoi: parsing %q: invalid syntax", s)); };
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return syntax();
  uint64_t v = 0;
  bool overflow = false;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return syntax();
    uint64_t d = uint64_t(s[i] - '0');
    if (v > (uint64_t(INT64_MAX) + 1 - d) / 10) overflow = true;
    else v = v * 10 + d;
  }
  if (overflow || v > uint64_t(INT64_MAX) + (negative ? 1 : 0))
    return fail(errorf("strconv.Atoi: parsing %q: value out of range", s));
  return negative ? int64_t(0 - v) : int64_t(v);
}

}  // namespace

Result<std::string> ReadMessage(BufferedReader& in) {
  int64_t length = -1;
  for (;;) {
    auto line = in.readLine();
    if (!line) return fail(line.error());
    std::string_view text = *line;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    if (text.empty()) break;
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) continue;
    if (!equalFoldASCII(trimSpace(text.substr(0, colon)), "Content-Length")) continue;
    auto n = atoi(trimSpace(text.substr(colon + 1)));
    if (!n) return fail(errorf("bad Content-Length: %w", n.error()));
    length = *n;
  }
  if (length < 0) return fail(Error("message has no Content-Length header"));
  if (length > MaxContentLength) return fail(errorf("message of %d bytes is over the 64 MiB limit", length));
  std::string body;
  if (auto st = in.readFull(size_t(length), body); !st) return fail(errorf("short message body: %w", st.error()));
  return body;
}

Status WriteMessage(std::ostream& out, const json::Value& value) {
  std::string body = json::write(value);
  // Header and body in one write, so that a reader sees them arrive together.
  std::string message = sprintf("Content-Length: %d\r\n\r\n", body.size());
  message += body;
  out.write(message.data(), std::streamsize(message.size()));
  out.flush();
  if (!out) {
    out.clear();
    return fail(Error("could not write a message"));
  }
  return {};
}

}  // namespace tb::lsp
