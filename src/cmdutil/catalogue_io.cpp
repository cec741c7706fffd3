#include "cmdutil/catalogue_io.hpp"

#include <ostream>

#include "base/format.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/paths.hpp"

namespace tb {

Result<std::string> readInput(const Context& ctx, const std::string& path) {
  return readCatalogueFile(resolvePath(ctx, path), path);
}

Result<CSVFile> loadCSV(const Context& ctx, const std::string& path) {
  auto data = readInput(ctx, path);
  if (!data) return fail(data.error());
  return parseCSVFile(std::move(*data), path);
}

Result<CSVFile> readCSV(const Context& ctx, const std::string& path, const std::vector<std::string_view>& required) {
  auto f = loadCSV(ctx, path);
  if (!f) return f;
  if (Status st = requireColumns(*f, path, required); !st) return fail(st.error());
  return f;
}

Status ImportListing::stopped(const Context& ctx, bool asJSON, const std::function<bool(size_t)>& applied,
                              Error failure) const {
  std::string report;
  size_t n = 0;
  for (size_t i = 0; i < ends_.size(); i++) {
    if (!applied(i)) continue;
    const size_t begin = i ? ends_[i - 1] : 0;
    report.append(text_, begin, ends_[i] - begin);
    n++;
  }
  if (!asJSON && n > 0) {
    *ctx.out << report << sprintf("Applied %d of %d field(s) before the failure.\n", n, ends_.size());
    ctx.out->flush();
  }
  return fail(std::move(failure));
}

Status ExportOutput::open(const Context& ctx, const std::string& path) {
  ctx_ = &ctx;
  path_ = path;
  if (path.empty()) return {};
  if (auto st = file_.open(resolvePath(ctx, path), path, ctx.cancel); !st)
    return fail(writeError("could not create %s: %w", path, st.error()));
  return {};
}

Status ExportOutput::write(std::string_view bytes) {
  if (toFile()) return file_.write(bytes);
  ctx_->out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (ctx_->out->fail()) return fail("write /dev/stdout: the output stream failed");
  return {};
}

Status ExportOutput::finish() {
  if (!toFile()) {
    ctx_->out->flush();
    return {};
  }
  return file_.commit();
}

Status ExportOutput::end(bool asJSON, std::string_view failure, std::string_view human, const json::Value& doc) {
  if (!toFile()) return finish();
  if (auto st = finish(); !st) return fail(errorf(failure, path_, st.error()));
  return emit(*ctx_->out, asJSON, human, doc);
}

Status ExportOutput::end(csv::Writer& w, bool asJSON, std::string_view failure, std::string_view human,
                         const json::Value& doc) {
  if (auto st = w.flush(); !st) return fail(errorf("could not write the csv: %w", st.error()));
  return end(asJSON, failure, human, doc);
}

}  // namespace tb
