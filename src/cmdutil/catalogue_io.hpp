// Where the catalogue commands read and write their files: an import's file taken
// against the working directory, and an export's output (standard output, or a file
// replaced whole when finished) with the report that ends an export.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/csv.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "catalogue/csv_file.hpp"
#include "cmdutil/context.hpp"

namespace tb {

// The whole content of a file the command names. Failure: "cannot read PATH: CAUSE".
Result<std::string> readInput(const Context& ctx, const std::string& path);

// Reads and parses the file: "cannot read %s: %w", "%s is not valid csv: %w".
Result<CSVFile> loadCSV(const Context& ctx, const std::string& path);

// loadCSV, then requireColumns.
Result<CSVFile> readCSV(const Context& ctx, const std::string& path, const std::vector<std::string_view>& required);

// The listing of an import's edits, one line each in sending order of the edits, and
// the report of an import that stopped at a failed request.
class ImportListing {
 public:
  void add(std::string line) {
    text_ += line;
    ends_.push_back(text_.size());
  }
  const std::string& text() const { return text_; }
  size_t size() const { return ends_.size(); }
  // Unless asJSON (or nothing reached the store): the lines of the edits for which
  // `applied` holds, then "Applied N of M field(s) before the failure.\n", on standard
  // output, so the merchant sees what the store now holds. Returns `failure` unchanged.
  Status stopped(const Context& ctx, bool asJSON, const std::function<bool(size_t)>& applied, Error failure) const;

 private:
  std::string text_;
  std::vector<size_t> ends_;  // where each line ends in text_
};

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
  // The end of an export. To standard output: flushed, and nothing reported. To a file:
  // moved into place (a failure is `failure` formatted with the path and the cause,
  // e.g. "could not finish %s: %w"), then `human` or `doc` written as emit writes them.
  Status end(bool asJSON, std::string_view failure, std::string_view human, const json::Value& doc);
  // The same after flushing the CSV writer: "could not write the csv: %w".
  Status end(csv::Writer& w, bool asJSON, std::string_view failure, std::string_view human, const json::Value& doc);

 private:
  const Context* ctx_ = nullptr;
  std::string path_;
  OutputFile file_;
};

}  // namespace tb
