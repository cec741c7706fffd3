#include "api/media.hpp"

#include <array>
#include <utility>

#include "api/errors.hpp"
#include "base/format.hpp"
#include "base/multipart.hpp"
#include "base/random.hpp"

namespace tb::api {
namespace {

constexpr std::string_view kMediaFiles = "/api/v1/media-files";

// A fresh boundary that does not occur in `content`, with the body written around it;
// a failure of the random source is an error.
Result<std::string> writeBody(const Client& c, std::string& out, std::string_view filename,
                              std::string_view content) {
  const multipart::FilePart part{"file", filename, contentTypeFor(filename)};
  // A random boundary of 60 hex digits practically never occurs in a file; a few
  // tries settle the case where it does.
  for (int tries = 0; tries < 4; tries++) {
    std::array<uint8_t, multipart::kBoundaryBytes> bytes{};
    if (!c.random || !c.random(bytes)) return fail("the random source failed");
    std::string boundary = hexEncode(std::span<const uint8_t>(bytes));
    if (multipart::writeFilePart(out, boundary, part, content)) return boundary;
  }
  return fail("no boundary could be found that the file does not contain");
}

}  // namespace

std::string HumanBytes(int64_t n) {
  if (n < 1024) return sprintf("%d bytes", n);
  if (n >= 1048576) return sprintf("%.1f MB", static_cast<double>(n) / 1048576.0);
  return sprintf("%.0f KB", static_cast<double>(n) / 1024.0);
}

std::string_view contentTypeFor(std::string_view name) {
  const size_t sep = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return "application/octet-stream";
  std::string ext;
  for (char ch : name.substr(dot)) ext += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},      {".png", "image/png"},
      {".gif", "image/gif"},  {".webp", "image/webp"},      {".avif", "image/avif"},
      {".svg", "image/svg+xml"}, {".mp4", "video/mp4"},     {".mov", "video/quicktime"},
      {".webm", "video/webm"},
  };
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "application/octet-stream";
}

bool fromJSON(const json::Value& v, MediaFile& out) {
  return readMember(v, "id", out.ID) && readMember(v, "url", out.URL) && readMember(v, "filename", out.Filename) &&
         readMember(v, "content_type", out.ContentType) && readMember(v, "size_bytes", out.SizeBytes) &&
         readMember(v, "kind", out.Kind) && readTimeMember(v, "created_at", out.CreatedAt);
}

Result<MediaFile> UploadMedia(Client& c, const CancelContext& ctx, std::string_view filename,
                              std::string_view content, std::string& scratch) {
  const int64_t size = static_cast<int64_t>(content.size());
  if (size > kUploadCeiling) {
    return fail(errorf("%s is %s, over the %s upload ceiling: %w", filename, HumanBytes(size),
                       HumanBytes(kUploadCeiling), ErrTooLarge));
  }
  auto boundary = writeBody(c, scratch, filename, content);
  if (!boundary) return fail(errorf("could not build the upload for %s: %w", filename, boundary.error()));
  MediaFile out;
  auto st = c.sendBody(ctx, "POST", kMediaFiles, "multipart/form-data; boundary=" + *boundary, scratch,
                       [&out](const json::Value& data) { return fromJSON(data, out); });
  if (!st) return fail(st.error());
  return out;
}

Result<MediaFile> UploadMedia(Client& c, const CancelContext& ctx, std::string_view filename,
                              std::string_view content) {
  std::string scratch;
  return UploadMedia(c, ctx, filename, content, scratch);
}

}  // namespace tb::api
