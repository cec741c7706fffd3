// Where the catalogue commands read and write their files: an import's file taken
// against the working directory, and an export's output (standard output, or a file
// replaced whole when finished) with the report that ends an export.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/csv.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "catalogue/csv_file.hpp"
#include "catalogue/export_record.hpp"
#include "cli/command.hpp"
#include "cmdutil/context.hpp"

namespace tb {

// The whole content of a file the command names. Failure: "cannot read PATH: CAUSE".
Result<std::string> readInput(const Context& ctx, const std::string& path);

// Reads and parses the file: "cannot read %s: %w", "%s is not valid csv: %w".
Result<CSVFile> loadCSV(const Context& ctx, const std::string& path);

// loadCSV, then requireColumns.
Result<CSVFile> readCSV(const Context& ctx, const std::string& path, const std::vector<std::string_view>& required);

// The store an export record belongs to: the resolved store and its API base.
Result<std::string> recordStore(const cli::Command& cmd, const Context& ctx);

// The export record beside an import's file at `path`, when there is one of this
// `kind` and `store`. Without one (none there, or one of another kind or store) the
// import goes on without it, and, when standard error is a terminal, one line there
// says that the store's later edits cannot be told apart. An unreadable or damaged
// record is an error naming it: going on without it would overwrite the very edits
// it is there to keep.
Result<std::optional<ExportRecord>> loadExportRecord(const Context& ctx, const std::string& path,
                                                     std::string_view kind, const std::string& store);

// Replaces the export record beside `path` after an import that sent everything, so
// that the same file imported again sends nothing. Failure: "sent everything, but
// could not update the export record %s: %w".
Status updateExportRecord(const Context& ctx, const std::string& path, std::string bytes);

// The conflicts and kept cells of an import, as its listing shows them: "  row %-4d
// %-18s %-16s ..." (with `unit` for "row"), each value in %q cut to `cut` bytes (0:
// whole). Empty when there are none.
std::string heldListing(const heldCells& held, std::string_view unit, int itemWidth, size_t cut);

// The refusal of an import with conflicts (ErrConflict): "%d value(s) in FILE changed
// in the store since the export as well, so nothing was sent: ...".
Error conflictError(const std::string& path, size_t conflicts);

// With an export record in use: `kept` and `conflicts` added to an import's document
// (its keys then in ascending order), each cell's place named `unit` ("row", "line").
void addHeld(json::Value& doc, const ThreeWay& threeWay, std::string_view unit = "row");

// An import whose conflicts --force does not override: `held` (the heldListing) or,
// with --json, `doc` on standard output, then conflictError.
Status refuseConflicts(const Context& ctx, bool asJSON, const std::string& path, const ThreeWay& threeWay,
                       const std::string& held, const json::Value& doc);

// The report of an import with nothing to send: "Nothing differs from the store.\n",
// or the cells kept and "\nNothing was sent: ...".
std::string nothingToSend(const std::string& held);

// The part of an export's long help about the export record (`example`: a file name).
std::string exportRecordHelp(std::string_view example);
// The part of an import's long help about it, and the help of --force.
extern const char* const kImportRecordHelp;
extern const char* const kForceHelp;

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
  // Whether an export record is kept beside the file: it goes to a file that is, or
  // will be, a regular file (not standard output, a FIFO or a device).
  bool keepsRecord() const { return keepsRecord_; }
  // The export record that end() writes beside the file, whole, once the file is in
  // place (a record of an earlier export there is removed before).
  void setRecord(std::string bytes) { record_ = std::move(bytes); }

 private:
  const Context* ctx_ = nullptr;
  std::string path_;
  OutputFile file_;
  bool keepsRecord_ = false;
  std::optional<std::string> record_;
};

}  // namespace tb
