// CSV in the RFC 4180 dialect that spreadsheets and Go's encoding/csv share: comma
// separated, records ended by a line feed, fields quoted only where they must be.
//
// Reading: no comment character; leading spaces stay part of a field; a bare double
// quote inside an unquoted field is an error; empty lines are skipped; records may
// have different numbers of fields; a record may end in CR LF, while inside a quoted
// field every byte is kept, so a cell written with CR LF reads back the same.
// The whole input is held in one buffer and cells point into it (a quoted cell with
// escapes is unescaped in place), so a table costs the file plus six bytes a cell.
//
// Writing: a field is quoted when it holds a comma, a double quote, CR or LF, begins
// with a white-space character, or is exactly "\."; a quote inside is doubled; an
// empty field is never quoted. The writer hands its bytes to a sink in 64 KiB pieces,
// so it never holds a whole file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"

namespace tb::csv {

class Table;

// One record of a Table: a view, valid while the table lives.
class Record {
 public:
  size_t size() const { return n_; }
  std::string_view operator[](size_t i) const;
  // The line on which the record begins (1 for the first line of the input).
  size_t line() const;

 private:
  friend class Table;
  Record(const Table* t, size_t index, size_t first, size_t n) : t_(t), index_(index), first_(first), n_(n) {}
  const Table* t_;
  size_t index_, first_, n_;
};

class Table {
 public:
  size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }
  bool empty() const { return size() == 0; }
  Record operator[](size_t i) const { return Record(this, i, starts_[i], starts_[i + 1] - starts_[i]); }

 private:
  friend class Record;
  friend Result<Table> parse(std::string data);
  static constexpr uint16_t kLong = 0xFFFF;
  std::string buf_;
  std::vector<uint32_t> offs_;  // where each cell begins in buf_
  std::vector<uint16_t> lens_;  // its length, or kLong: the length is in longLens_
  std::unordered_map<uint32_t, uint32_t> longLens_;  // by cell, each of kLong bytes or more
  std::vector<uint32_t> starts_;  // first cell of each record, and one past the last
  std::vector<uint32_t> lines_;   // the line each record begins on
};

inline std::string_view Record::operator[](size_t i) const {
  const size_t k = first_ + i;
  size_t len = t_->lens_[k];
  if (len == Table::kLong) len = t_->longLens_.find(static_cast<uint32_t>(k))->second;
  return std::string_view(t_->buf_).substr(t_->offs_[k], len);
}
inline size_t Record::line() const { return t_->lines_[index_]; }

// Every record of `data`. Errors read as Go's: "parse error on line 3, column 7: bare \"
// in non-quoted-field", "record on line 2; parse error on line 4, column 1: extraneous or
// missing \" in quoted-field" (a quoted field that began on an earlier line).
Result<Table> parse(std::string data);

// Whether a field is written inside double quotes.
bool needsQuotes(std::string_view field);
// Appends one record and its line feed to `out`.
void appendRecord(std::string& out, const std::vector<std::string_view>& fields);

// A streaming writer: records collect in a buffer that goes to `sink` whenever it
// passes 64 KiB, and at flush. After the sink fails once, nothing more is written and
// every later call returns that failure.
class Writer {
 public:
  using Sink = std::function<Status(std::string_view)>;
  explicit Writer(Sink sink) : sink_(std::move(sink)) {}
  Status write(const std::vector<std::string_view>& fields);
  Status flush();

 private:
  Sink sink_;
  std::string buf_;
  Status failed_;
};

}  // namespace tb::csv
