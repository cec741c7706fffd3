#include "base/csv.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/format.hpp"
#include "base/huge_pages.hpp"
#include "base/unicode_text.hpp"

namespace tb::csv {
namespace {

constexpr std::string_view kBareQuote = "bare \" in non-quoted-field";
constexpr std::string_view kQuote = "extraneous or missing \" in quoted-field";
constexpr size_t kFlushAt = 64 * 1024;

// The bytes that end a run of plain bytes: outside quotes a comma, a line feed or a
// (bare) quote; inside quotes a quote or a line break.
constexpr auto kStops = [] {
  std::array<bool, 256> t{};
  t[','] = t['\n'] = t['"'] = true;
  return t;
}();
constexpr auto kQuotedStops = [] {
  std::array<bool, 256> t{};
  t['"'] = t['\n'] = true;
  return t;
}();

Error parseError(size_t recordLine, size_t line, size_t column, std::string_view what) {
  if (recordLine != line)
    return Error(sprintf("record on line %d; parse error on line %d, column %d: %s", recordLine, line, column, what));
  return Error(sprintf("parse error on line %d, column %d: %s", line, column, what));
}

}  // namespace

Result<Table> parse(std::string data) {
  if (data.size() >= UINT32_MAX) return fail("the input is larger than 4 GiB");
  Table t;
  t.buf_ = std::move(data);
  char* const b = t.buf_.data();
  const size_t n = t.buf_.size();
  size_t pos = 0, w = 0, line = 1, lineStart = 0;
  t.starts_.push_back(0);
  t.offs_.reserve(n / 12);
  adviseHugePages(t.offs_.data(), t.offs_.capacity() * sizeof(uint32_t));
  t.lens_.reserve(n / 12);
  adviseHugePages(t.lens_.data(), t.lens_.capacity() * sizeof(uint16_t));
  while (pos < n) {
    // Empty lines between records are skipped.
    if (b[pos] == '\n') {
      pos++, line++, lineStart = pos;
      continue;
    }
    if (b[pos] == '\r' && (pos + 1 == n || b[pos + 1] == '\n')) {
      pos += pos + 1 == n ? 1 : 2;
      line++, lineStart = pos;
      continue;
    }
    const size_t recordLine = line;
    bool endOfRecord = false;
    while (!endOfRecord) {
      // A cell stays where it is in the buffer; only a quoted one with escapes is
      // unescaped, in place, within its own bytes.
      size_t cellStart = pos;
      if (pos < n && b[pos] == '"') {
        pos++;
        cellStart = w = pos;
        for (;;) {
          if (pos >= n) return fail(parseError(recordLine, line, pos - lineStart + 1, kQuote));
          const char c = b[pos];
          if (c == '"') {
            if (pos + 1 < n && b[pos + 1] == '"') {
              b[w++] = '"';
              pos += 2;
              continue;
            }
            pos++;
            if (pos == n || (b[pos] == '\r' && pos + 1 == n)) {
              pos = n;
              endOfRecord = true;
            } else if (b[pos] == ',') {
              pos++;
            } else if (b[pos] == '\n' || (b[pos] == '\r' && b[pos + 1] == '\n')) {
              pos += b[pos] == '\n' ? 1 : 2;
              line++, lineStart = pos;
              endOfRecord = true;
            } else {
              return fail(parseError(recordLine, line, pos - lineStart + 1, kQuote));
            }
            break;
          }
          // Inside quotes every byte is the field's own, a carriage return too: only a
          // record's own line end may be CRLF.
          if (c == '\n') {
            b[w++] = '\n';
            pos++;
            line++, lineStart = pos;
            continue;
          }
          // A run of plain bytes up to the next quote or line break.
          size_t end = pos + 1;
          while (end < n && !kQuotedStops[static_cast<unsigned char>(b[end])]) end++;
          if (w != pos) std::memmove(b + w, b + pos, end - pos);
          w += end - pos;
          pos = end;
        }
      } else {
        size_t end = pos;
        while (end < n && !kStops[static_cast<unsigned char>(b[end])]) end++;
        if (end < n && b[end] == '"') return fail(parseError(recordLine, line, end - lineStart + 1, kBareQuote));
        size_t len = end - pos;
        const bool atEnd = end == n;
        if ((atEnd || b[end] == '\n') && len > 0 && b[end - 1] == '\r') len--;
        w = pos + len;
        if (atEnd) {
          pos = n;
          endOfRecord = true;
        } else if (b[end] == ',') {
          pos = end + 1;
          // A comma at the very end still opens one more, empty, field.
        } else {
          pos = end + 1;
          line++, lineStart = pos;
          endOfRecord = true;
        }
      }
      const size_t len = w - cellStart;
      if (len >= Table::kLong) t.longLens_.emplace(static_cast<uint32_t>(t.offs_.size()), static_cast<uint32_t>(len));
      t.offs_.push_back(static_cast<uint32_t>(cellStart));
      t.lens_.push_back(static_cast<uint16_t>(std::min<size_t>(len, Table::kLong)));
    }
    t.starts_.push_back(static_cast<uint32_t>(t.offs_.size()));
    t.lines_.push_back(static_cast<uint32_t>(recordLine));
  }
  return t;
}

bool needsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field == "\\.") return true;
  for (char c : field) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  const unsigned char first = static_cast<unsigned char>(field[0]);
  if (first < 0x80) return first == ' ' || (first >= '\t' && first <= '\r');
  size_t width = 1;
  return isUnicodeSpace(decodeRune(field, width));
}

void appendRecord(std::string& out, const std::vector<std::string_view>& fields) {
  for (size_t i = 0; i < fields.size(); i++) {
    if (i > 0) out += ',';
    std::string_view f = fields[i];
    if (!needsQuotes(f)) {
      out += f;
      continue;
    }
    out += '"';
    for (size_t q; (q = f.find('"')) != std::string_view::npos; f.remove_prefix(q + 1)) {
      out += f.substr(0, q);
      out += "\"\"";
    }
    out += f;
    out += '"';
  }
  out += '\n';
}

Status Writer::write(const std::vector<std::string_view>& fields) {
  if (!failed_) return failed_;
  appendRecord(buf_, fields);
  if (buf_.size() >= kFlushAt) return flush();
  return {};
}

Status Writer::flush() {
  if (!failed_) return failed_;
  if (buf_.empty()) return {};
  failed_ = sink_(buf_);
  buf_.clear();
  return failed_;
}

}  // namespace tb::csv
