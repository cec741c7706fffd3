// Catalogue files: a CSV file read whole with its header index and cells read through
// that index, and the trimming and integer rules that every import applies to a cell.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/csv.hpp"
#include "base/error.hpp"

namespace tb {

// The whole content of the file at `path` (already resolved); `shown` is the path as
// the user gave it. Failure: "cannot read SHOWN: CAUSE". A large file's buffer is
// taken in huge pages.
Result<std::string> readCatalogueFile(const std::string& path, const std::string& shown);

// A CSV file read whole: its records (the header first) and the header index, each
// header cell trimmed of white space mapping to its position (a name given twice keeps
// the later position).
struct CSVFile {
  csv::Table table;
  std::map<std::string, size_t, std::less<>> index;
  size_t rows() const { return table.size() > 0 ? table.size() - 1 : 0; }
  // Data record i (0 is the first record after the header).
  csv::Record row(size_t i) const { return table[i + 1]; }
  // The cell of `column` when the header names it and the record reaches it, trimmed
  // of white space at both ends (or untrimmed with `raw`).
  std::optional<std::string_view> cell(const csv::Record& r, std::string_view column, bool raw = false) const;
  // The position of a column, SIZE_MAX when the header does not name it.
  size_t column(std::string_view name) const {
    auto it = index.find(name);
    return it == index.end() ? SIZE_MAX : it->second;
  }
};

// Parses the file's content: "%s is not valid csv: %w". A UTF-8 byte-order mark at the
// very start is skipped. The index is built from the first record when there is one.
Result<CSVFile> parseCSVFile(std::string data, const std::string& path);

// "%s is empty, so it names no columns: %w" when there is no record, and "%s has no %s
// column: %w" for the first required column missing (both ErrUsage).
Status requireColumns(const CSVFile& f, const std::string& path, const std::vector<std::string_view>& required);

// A cell or a line without the Unicode white space at its ends (as trimUnicodeSpace),
// at once when it begins and ends with an ASCII byte that is not white space.
std::string_view trimText(std::string_view s);

// The trimmed text of an ASCII decimal integer with an optional sign, or nothing.
std::optional<int64_t> parseInt64(std::string_view s);

}  // namespace tb
