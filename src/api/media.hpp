// The store's media library: uploading one file as multipart/form-data, and the size
// and content-type rules every upload follows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "base/cancel.hpp"
#include "base/error.hpp"
#include "base/time.hpp"

namespace tb::api {

// The largest upload the platform takes: 1020 KiB.
inline constexpr int64_t kUploadCeiling = 1044480;

// "512 bytes", "2 KB", "1.5 MB" (nearest, halves to even).
std::string HumanBytes(int64_t n);

// The content type for a file name, from its extension in lower case; anything unknown
// is application/octet-stream.
std::string_view contentTypeFor(std::string_view name);

struct MediaFile {
  std::string ID;
  std::string URL;
  std::string Filename;
  std::string ContentType;
  int64_t SizeBytes = 0;
  std::string Kind;
  Time CreatedAt;
};
bool fromJSON(const json::Value& v, MediaFile& out);

// POST /api/v1/media-files with `content` as the one part "file" named `filename`. A
// content over the ceiling fails before anything is sent (ErrTooLarge). Every attempt
// sends the same body under the same idempotency key; 402 is ErrStorageFull and 413
// ErrTooLarge. `scratch` holds the body while it is sent: pass the same string for
// every file of a batch and the memory is allocated once.
Result<MediaFile> UploadMedia(Client& c, const CancelContext& ctx, std::string_view filename,
                              std::string_view content, std::string& scratch);
Result<MediaFile> UploadMedia(Client& c, const CancelContext& ctx, std::string_view filename,
                              std::string_view content);

}  // namespace tb::api
