#include "catalogue/csv_file.hpp"

#include <limits>

#include "base/files.hpp"
#include "base/format.hpp"
#include "base/huge_pages.hpp"
#include "base/unicode_text.hpp"

namespace tb {

Result<std::string> readCatalogueFile(const std::string& path, const std::string& shown) {
  FileReader f;
  if (int err = f.open(path); err != 0)
    return fail(errorf("cannot read %s: %w", shown, pathError("open", shown, err)));
  std::string data;
  // A large file's buffer is taken in huge pages before the read fills it (the read
  // keeps the capacity reserved here).
  if (f.regular() && f.size() >= off_t(2 * kHugePage)) {
    data.reserve(static_cast<size_t>(f.size()));
    adviseHugePages(data.data(), data.capacity());
  }
  if (auto st = f.readInto(data); !st) return fail(errorf("cannot read %s: %w", shown, st.error()));
  return data;
}

std::optional<std::string_view> CSVFile::cell(const csv::Record& r, std::string_view column, bool raw) const {
  auto it = index.find(column);
  if (it == index.end() || it->second >= r.size()) return std::nullopt;
  return raw ? r[it->second] : trimText(r[it->second]);
}

Result<CSVFile> parseCSVFile(std::string data, const std::string& path) {
  // Spreadsheets save "CSV UTF-8" with a byte-order mark in front of the header.
  if (data.starts_with("\xEF\xBB\xBF")) data.erase(0, 3);
  auto table = csv::parse(std::move(data));
  if (!table) return fail(errorf("%s is not valid csv: %w", path, table.error()));
  CSVFile f{std::move(*table), {}};
  if (!f.table.empty()) {
    const csv::Record header = f.table[0];
    for (size_t i = 0; i < header.size(); i++) f.index[std::string(trimUnicodeSpace(header[i]))] = i;
  }
  return f;
}

Status requireColumns(const CSVFile& f, const std::string& path, const std::vector<std::string_view>& required) {
  if (f.table.empty()) return fail(errorf("%s is empty, so it names no columns: %w", path, ErrUsage));
  for (std::string_view col : required) {
    if (!f.index.contains(col)) return fail(errorf("%s has no %s column: %w", path, col, ErrUsage));
  }
  return {};
}

std::string_view trimText(std::string_view s) {
  if (s.empty()) return s;
  const unsigned char first = static_cast<unsigned char>(s.front()), last = static_cast<unsigned char>(s.back());
  if (first < 0x80 && last < 0x80 && !isUnicodeSpace(first) && !isUnicodeSpace(last)) return s;
  return trimUnicodeSpace(s);
}

std::optional<int64_t> parseInt64(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  const uint64_t limit = neg ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : std::numeric_limits<int64_t>::max();
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (limit - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

}  // namespace tb
