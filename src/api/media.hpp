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

// POST /api/v1/media-files with the first `size` bytes of the open file `fd` as the one
// part "file" named `filename`, streamed from the file on every attempt. A size over
// the ceiling fails before anything is sent (ErrTooLarge); a file that turns out not to
// hold `size` bytes while it is sent fails with http::ErrBodyFile naming it as `shown`,
// and is not sent again. Every attempt sends the same body under the same idempotency
// key; 402 is ErrStorageFull and 413 ErrTooLarge.
Result<MediaFile> UploadMedia(Client& c, const CancelContext& ctx, std::string_view filename, int fd, int64_t size,
                              std::string_view shown);
// The same with the file's bytes in memory.
Result<MediaFile> UploadMedia(Client& c, const CancelContext& ctx, std::string_view filename,
                              std::string_view content);

}  // namespace tb::api
