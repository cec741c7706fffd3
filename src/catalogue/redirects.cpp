#include "catalogue/redirects.hpp"

#include <string_view>
#include <unordered_map>

#include "base/format.hpp"

namespace tb {

using api::Redirect;

Result<std::vector<action>> planRedirects(const CSVFile& file, const std::vector<Redirect>& listed) {
  std::unordered_map<std::string_view, const Redirect*> stored;
  for (const Redirect& r : listed) stored[r.FromPath] = &r;  // the last one listed wins

  std::vector<action> plan;
  std::unordered_map<std::string, int64_t> seen;
  for (size_t i = 0; i < file.rows(); i++) {
    const csv::Record rec = file.row(i);
    const int64_t row = static_cast<int64_t>(i) + 2;
    const std::string from(file.cell(rec, "from_path").value_or(""));
    const std::string to(file.cell(rec, "to_path").value_or(""));
    const std::string_view statusCell = file.cell(rec, "status_code").value_or("");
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
      if (was.ToPath == to && (status == 0 || status == was.StatusCode)) continue;
      r.ID = was.ID;
      plan.push_back({row, "update", std::move(r), was});
    } else {
      plan.push_back({row, "create", std::move(r), {}});
    }
  }
  return plan;
}

}  // namespace tb
