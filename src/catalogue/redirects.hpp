// What a redirects import would do: each row of the file checked and compared with the
// store's redirects, giving the creates and updates in row order. Nothing is deleted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/products.hpp"
#include "base/error.hpp"
#include "catalogue/csv_file.hpp"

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
Result<std::vector<action>> planRedirects(const CSVFile& file, const std::vector<api::Redirect>& stored);

}  // namespace tb
