/*
 * Builds export records for redirects files and plans a redirects import. Records key each item by
 * from_path with to_path and status_code as fields 0 and 1. planRedirects checks rows in order,
 * matches each with the stored redirect of the same from_path, and asks a ThreeWay, the caller's
 * or a local one with no record, whether each differing field is sent, giving create and update
 * actions.
 */
#include "catalogue/redirects.hpp"

#include <string_view>
#include <unordered_map>

#include "base/format.hpp"

namespace tb {

using api::Redirect;

void recordRedirect(ExportRecordWriter& w, std::string_view from, std::string_view to, std::string_view status) {
  w.add(trimText(from), {to, status});
}

std::string redirectsRecordOf(const CSVFile& file, std::string_view store) {
  ExportRecordWriter w(kRedirectsKind, store);
  for (size_t i = 0; i < file.rows(); i++) {
    const csv::Record rec = file.row(i);
    // A status as the store now renders it ("0301" was sent as 301).
    std::optional<std::string_view> status = file.cell(rec, "status_code");
    // Holds the rewritten status while `status` views it, until add has copied it.
    std::string number;
    // "0301" becomes "301"; a status that does not parse is recorded as written.
    if (auto n = status ? parseInt64(*status) : std::nullopt) status = number = std::to_string(*n);
    w.add(file.cell(rec, "from_path").value_or(""), {file.cell(rec, "to_path"), status});
  }
  return std::move(w).finish();
}

Result<std::vector<action>> planRedirects(const CSVFile& file, const std::vector<Redirect>& listed,
                                          ThreeWay* threeWay) {
  ThreeWay twoWay;
  ThreeWay& judge = threeWay ? *threeWay : twoWay;
  std::unordered_map<std::string_view, const Redirect*> stored;
  for (const Redirect& r : listed) stored[r.FromPath] = &r;  // the last one listed wins

  std::vector<action> plan;
  std::unordered_map<std::string, int64_t> seen;
  for (size_t i = 0; i < file.rows(); i++) {
    const csv::Record rec = file.row(i);
    // The header is row 1, so the first data row (i = 0) is row 2.
    const int64_t row = static_cast<int64_t>(i) + 2;
    const std::string from(file.cell(rec, "from_path").value_or(""));
    const std::string to(file.cell(rec, "to_path").value_or(""));
    const std::string_view statusCell = file.cell(rec, "status_code").value_or("");
    // The first bad row fails the whole plan; nothing is returned for the rows before it.
    if (from.empty() || to.empty()) return fail(errorf("row %d needs both from_path and to_path: %w", row, ErrUsage));
    int64_t status = 0;
    if (!statusCell.empty()) {
      auto n = parseInt64(statusCell);
      if (!n || (*n != 301 && *n != 302 && *n != 307 && *n != 308))
        return fail(errorf("row %d: status_code %q is not a redirect status (301, 302, 307 or 308): %w", row,
                           statusCell, ErrUsage));
      status = *n;
    }
    if (auto [it, fresh] = seen.emplace(from, row); !fresh)
      return fail(errorf("row %d redirects %s, which row %d already does: %w", row, termSafe(from), it->second, ErrUsage));
    Redirect r{"", from, to, status, ""};
    if (auto s = stored.find(from); s != stored.end()) {
      const Redirect& was = *s->second;
      // A status of 0 (an empty cell) keeps the stored status, so it is never a change.
      const bool newTo = was.ToPath != to, newStatus = status != 0 && status != was.StatusCode;
      if (!newTo && !newStatus) continue;
      const bool sendTo = newTo && judge.send(from, 0, row, from, "to_path", to, was.ToPath);
      const bool sendStatus = newStatus && judge.send(from, 1, row, from, "status_code", std::to_string(status),
                                                      was.StatusCode == 0 ? "" : std::to_string(was.StatusCode));
      if (!sendTo && !sendStatus) continue;
      if (!sendTo) r.ToPath = was.ToPath;
      // With StatusCode 0 the update carries no status.
      if (newStatus && !sendStatus) r.StatusCode = 0;  // the store keeps its own
      r.ID = was.ID;
      plan.push_back({row, "update", std::move(r), was});
    } else {
      // The store lacks this from_path: the judge, given no store value, holds back the create
      // when the file still has the exported to_path.
      if (!judge.send(from, 0, row, from, "to_path", to, std::nullopt)) continue;
      plan.push_back({row, "create", std::move(r), {}});
    }
  }
  return plan;
}

}  // namespace tb
