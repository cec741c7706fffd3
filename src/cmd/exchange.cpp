/*
 * Implements the helpers the catalogue exchange commands share: edits turned into JSON, command
 * paths taken against the working directory, input files read whole, and CSV parsed with an index
 * of its header. readCSV calls loadCSV, which reads through readInput and parses with
 * parseCSVFile; callers then look cells up by header name through CSVFile::cell. ExportOutput is
 * opened first, then written to, then finished: an empty path sends the bytes to the context's
 * stream, and any other path sends them to a file that finish commits. parseInt64 reads a signed
 * decimal and refuses any value beyond the int64 range.
 */
#include "cmd/exchange.hpp"

#include <limits>
#include <ostream>

#include "base/format.hpp"
#include "base/huge_pages.hpp"
#include "base/unicode_text.hpp"

namespace tb {

json::Value toJSON(const edit& e) {
  json::Value o = json::Value::object();
  o.set("row", e.Row);
  o.set("product_id", e.ProductID);
  // Only variant_id is left out when empty; every other field is always present, even when it is
  // empty.
  if (!e.VariantID.empty()) o.set("variant_id", e.VariantID);
  o.set("field", e.Field);
  o.set("from", e.From);
  o.set("to", e.To);
  return o;
}

json::Value editList(const std::vector<edit>& edits) {
  json::Value list = json::Value::array();
  for (const edit& e : edits) list.push(toJSON(e));
  return list;
}

std::string commandPath(const Context& ctx, const std::string& path) {
  // Absolute paths and an empty working directory pass through unchanged; otherwise "data/x.csv"
  // with cwd "/w" is joined into "/w/data/x.csv".
  if (path.starts_with('/') || ctx.cwd.empty()) return path;
  return joinPath(ctx.cwd, path);
}

Result<std::string> readInput(const Context& ctx, const std::string& path) {
  FileReader f;
  if (int err = f.open(commandPath(ctx, path)); err != 0)
    return fail(errorf("cannot read %s: %w", path, pathError("open", path, err)));
  std::string data;
  // A large file's buffer is taken in huge pages before the read fills it (the read
  // keeps the capacity reserved here).
  if (f.regular() && f.size() >= off_t(2 * kHugePage)) {
    data.reserve(static_cast<size_t>(f.size()));
    adviseHugePages(data.data(), data.capacity());
  }
  if (auto st = f.readInto(data); !st) return fail(errorf("cannot read %s: %w", path, st.error()));
  return data;
}

std::optional<std::string_view> CSVFile::cell(const csv::Record& r, std::string_view column, bool raw) const {
  auto it = index.find(column);
  // A column the header lacks and a record too short to reach it both give nullopt, while a cell
  // that is present but empty gives an empty view.
  if (it == index.end() || it->second >= r.size()) return std::nullopt;
  return raw ? r[it->second] : trimText(r[it->second]);
}

Result<CSVFile> loadCSV(const Context& ctx, const std::string& path) {
  auto data = readInput(ctx, path);
  if (!data) return fail(data.error());
  return parseCSVFile(std::move(*data), path);
}

Result<CSVFile> parseCSVFile(std::string data, const std::string& path) {
  auto table = csv::parse(std::move(data));
  if (!table) return fail(errorf("%s is not valid csv: %w", path, table.error()));
  CSVFile f{std::move(*table), {}};
  // A file with no records gets an empty index; readCSV turns that into a usage error.
  if (!f.table.empty()) {
    const csv::Record header = f.table[0];
    // Each header name is trimmed before it is indexed, and plain assignment means a repeated name
    // ends up pointing at its last position.
    for (size_t i = 0; i < header.size(); i++) f.index[std::string(trimUnicodeSpace(header[i]))] = i;
  }
  return f;
}

Result<CSVFile> readCSV(const Context& ctx, const std::string& path, const std::vector<std::string_view>& required) {
  auto f = loadCSV(ctx, path);
  if (!f) return f;
  if (f->table.empty()) return fail(errorf("%s is empty, so it names no columns: %w", path, ErrUsage));
  for (std::string_view col : required) {
    // The check stops at the first missing column, so only that one is reported.
    if (!f->index.contains(col)) return fail(errorf("%s has no %s column: %w", path, col, ErrUsage));
  }
  return f;
}

Status ExportOutput::open(const Context& ctx, const std::string& path) {
  ctx_ = &ctx;
  path_ = path;
  // ctx_ and path_ are set before this return, so write and finish work for standard output too.
  if (path.empty()) return {};
  if (auto st = file_.open(commandPath(ctx, path), path); !st)
    return fail(errorf("could not create %s: %w", path, st.error()));
  return {};
}

Status ExportOutput::write(std::string_view bytes) {
  if (toFile()) return file_.write(bytes);
  ctx_->out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // An ostream carries no cause, so a stream failure is reported with this fixed text.
  if (ctx_->out->fail()) return fail("write /dev/stdout: the output stream failed");
  return {};
}

Status ExportOutput::finish() {
  // Standard output is only flushed; there is no file to commit.
  if (!toFile()) {
    ctx_->out->flush();
    return {};
  }
  return file_.commit();
}

std::string_view trimText(std::string_view s) {
  if (s.empty()) return s;
  const unsigned char first = static_cast<unsigned char>(s.front()), last = static_cast<unsigned char>(s.back());
  // An ASCII byte that is not white space at each end means there is nothing to trim. A byte of
  // 0x80 or above may begin a multi-byte space, so that case takes the full trim.
  if (first < 0x80 && last < 0x80 && !isUnicodeSpace(first) && !isUnicodeSpace(last)) return s;
  return trimUnicodeSpace(s);
}

std::optional<int64_t> parseInt64(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // A lone sign or an empty string gives nothing.
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  // A negative number may reach 9223372036854775808, one more than the int64 maximum, so that
  // INT64_MIN parses.
  const uint64_t limit = neg ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : std::numeric_limits<int64_t>::max();
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Rejects before multiplying, since v*10+d stays within limit only when v <= (limit-d)/10.
    // With v=922337203685477580, d=8 gives (9223372036854775807-8)/10 = 922337203685477579 < v,
    // which is refused, while d=7 passes and yields the maximum.
    if (v > (limit - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  // Unsigned 0 - v wraps modulo 2^64, and converting that back gives the negative value; v = 2^63
  // becomes INT64_MIN.
  return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

}  // namespace tb
