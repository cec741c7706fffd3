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

// A fresh random boundary of 60 hex digits; a failure of the random source is an error.
Result<std::string> newBoundary(const Client& c) {
  std::array<uint8_t, multipart::kBoundaryBytes> bytes{};
  if (!c.random || !c.random(bytes)) return fail("the random source failed");
  return hexEncode(std::span<const uint8_t>(bytes));
}

// Sends `content` as the one part of a form, between the part's head and the closing
// delimiter, each attempt reading it afresh.
Result<MediaFile> sendForm(Client& c, const CancelContext& ctx, std::string_view filename, http::BodyPiece content,
                           std::string_view boundary) {
  const std::string head = multipart::partHead(boundary, {"file", filename, contentTypeFor(filename)});
  const std::string tail = multipart::closing(boundary);
  const http::BodyPiece pieces[] = {{.bytes = head}, std::move(content), {.bytes = tail}};
  MediaFile out;
  auto st = c.sendBody(ctx, "POST", kMediaFiles, "multipart/form-data; boundary=" + std::string(boundary),
                       std::span<const http::BodyPiece>(pieces),
                       [&out](const json::Value& data) { return fromJSON(data, out); });
  if (!st) return fail(st.error());
  return out;
}

Status checkCeiling(std::string_view filename, int64_t size) {
  if (size <= kUploadCeiling) return {};
  return fail(errorf("%s is %s, over the %s upload ceiling: %w", filename, HumanBytes(size), HumanBytes(kUploadCeiling),
                     ErrTooLarge));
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

Result<MediaFile> UploadMedia(Client& c, const CancelContext& ctx, std::string_view filename, int fd, int64_t size,
                              std::string_view shown) {
  if (Status st = checkCeiling(filename, size); !st) return fail(st.error());
  // 240 random bits: the delimiter turns up inside a file of a megabyte with a chance
  // below 2^-220, so the file is not read beforehand to look for it.
  auto boundary = newBoundary(c);
  if (!boundary) return fail(errorf("could not build the upload for %s: %w", filename, boundary.error()));
  return sendForm(c, ctx, filename, http::BodyPiece{.fd = fd, .size = size, .name = std::string(shown)}, *boundary);
}

Result<MediaFile> UploadMedia(Client& c, const CancelContext& ctx, std::string_view filename,
                              std::string_view content) {
  if (Status st = checkCeiling(filename, int64_t(content.size())); !st) return fail(st.error());
  // Bytes at hand are searched, and a boundary they contain is never used.
  for (int tries = 0; tries < 4; tries++) {
    auto boundary = newBoundary(c);
    if (!boundary) return fail(errorf("could not build the upload for %s: %w", filename, boundary.error()));
    if (content.find("--" + *boundary) != std::string_view::npos) continue;
    return sendForm(c, ctx, filename, http::BodyPiece{.bytes = content}, *boundary);
  }
  return fail(errorf("could not build the upload for %s: %w", filename,
                     Error("no boundary could be found that the file does not contain")));
}

}  // namespace tb::api
