// What a redirects import would do: each row of the file checked and compared with the
// store's redirects, giving the creates and updates in row order. Nothing is deleted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/products.hpp"
#include "base/error.hpp"
#include "catalogue/csv_file.hpp"
#include "catalogue/export_record.hpp"

namespace tb {

// A planned change of one row.
struct action {
  int64_t Row = 0;
  std::string Verb;  // "create" or "update"
  api::Redirect R;   // as the file states it; for an update with the stored ID
  api::Redirect Was; // for an update, the stored redirect
};

// The changes that `file` (with from_path and to_path columns) asks of the `stored`
// redirects (of a repeated from_path the last one listed wins). A row that matches
// its stored redirect is skipped; an empty status_code keeps the stored one. The first
// bad row ends it (ErrUsage): "row %d needs both from_path and to_path", a status that
// is not 301, 302, 307 or 308, a from_path given twice.
// With `threeWay`, a differing to_path or status_code is judged against the export
// record too: one held back is left as the store has it (the update then sends the
// stored to_path, or no status), and a row whose redirect the store no longer has is
// not created again when the file still holds what was exported.
Result<std::vector<action>> planRedirects(const CSVFile& file, const std::vector<api::Redirect>& stored,
                                          ThreeWay* threeWay = nullptr);

// The export record of a redirects file: an item for each from_path with its to_path
// and status_code as written (fields 0 and 1).
inline constexpr std::string_view kRedirectsKind = "redirects";
void recordRedirect(ExportRecordWriter& w, std::string_view from, std::string_view to, std::string_view status);
// The record of a file as it now stands, each cell as the import reads it.
std::string redirectsRecordOf(const CSVFile& file, std::string_view store);

}  // namespace tb
