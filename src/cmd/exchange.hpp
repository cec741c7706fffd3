// What the catalogue exchange commands share: the edit record that imports list, the
// CSV file read whole with its header index, cells read through that index, and the
// output of an export (standard output, or a file replaced whole).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/csv.hpp"
#include "base/error.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "cmd/context.hpp"

namespace tb {

// One field that an import would change or changed.
struct edit {
  int64_t Row = 0;         // record number, the header being 1
  std::string ProductID;   // the resource the row names
  std::string VariantID;   // omitted from JSON when empty
  std::string Field;
  std::string From;        // the store's value as text
  std::string To;          // the file's value
};
json::Value toJSON(const edit& e);
json::Value editList(const std::vector<edit>& edits);

// A path that a command names, taken against the context's working directory.
std::string commandPath(const Context& ctx, const std::string& path);

// The whole content of a file. Failure: "cannot read PATH: CAUSE".
Result<std::string> readInput(const Context& ctx, const std::string& path);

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
};

// Reads and parses the file: "cannot read %s: %w", "%s is not valid csv: %w". The index
// is built from the first record when there is one.
Result<CSVFile> loadCSV(const Context& ctx, const std::string& path);
// The same for the file's content already read.
Result<CSVFile> parseCSVFile(std::string data, const std::string& path);

// loadCSV, then "%s is empty, so it names no columns: %w" when there is no record, and
// "%s has no %s column: %w" for the first required column missing (both ErrUsage).
Result<CSVFile> readCSV(const Context& ctx, const std::string& path, const std::vector<std::string_view>& required);

// Where an export goes: the command's standard output when `path` is empty, else the
// named file, replaced whole when finished. Failures: "could not create %s: %w" (open).
class ExportOutput {
 public:
  Status open(const Context& ctx, const std::string& path);
  bool toFile() const { return !path_.empty(); }
  // Writes bytes; the cause of a failure is returned as it is.
  Status write(std::string_view bytes);
  // Moves the finished file into place (nothing for standard output).
  Status finish();

 private:
  const Context* ctx_ = nullptr;
  std::string path_;
  OutputFile file_;
};

// A cell or a line without the Unicode white space at its ends (as trimUnicodeSpace),
// at once when it begins and ends with an ASCII byte that is not white space.
std::string_view trimText(std::string_view s);

// The trimmed text of an ASCII decimal integer with an optional sign, or nothing.
std::optional<int64_t> parseInt64(std::string_view s);

}  // namespace tb
