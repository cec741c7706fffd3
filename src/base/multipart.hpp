// multipart/form-data (RFC 7578 over RFC 2046): writing a body of one file part as
// browsers and Go's mime/multipart do, and reading a body back into its parts.
//
//   std::string body;
//   multipart::FilePart part{"file", name, "image/png"};
//   if (!multipart::writeFilePart(body, boundary, part, bytes)) ...  // boundary in the bytes
//   // Content-Type: multipart/form-data; boundary=<boundary>
//
// The reader is strict about framing (a body without its closing delimiter, a part
// without its header block or a header line without a colon is refused) and lenient
// where senders differ (a preamble and an epilogue are ignored, white space may pad a
// delimiter line).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace tb::multipart {

// A boundary of `bytes` random bytes as lower-case hex (Go uses 30 bytes, 60 digits).
// Empty when `random` fails.
inline constexpr size_t kBoundaryBytes = 30;

// The text of a quoted parameter value: every backslash doubled and every double quote
// preceded by a backslash (Go's escapeQuotes), and a carriage return or line feed
// written %0D and %0A, as browsers write them, so that a name can never end the
// header line it sits on.
std::string escapeQuoted(std::string_view s);

struct FilePart {
  std::string_view field;        // the form field's name, "file"
  std::string_view filename;     // sent escaped as the filename parameter
  std::string_view contentType;  // the part's Content-Type
};

// The text before the content: the delimiter line, Content-Disposition and Content-Type
// (in that order, as Go sorts them), and the blank line.
std::string partHead(std::string_view boundary, const FilePart& part);
// The text after the content: the closing delimiter line.
std::string closing(std::string_view boundary);

// Appends a whole body of one part to `out` (emptied first): partHead, `content`
// unchanged, closing. False, with `out` emptied, when `content` holds the delimiter
// ("--" and the boundary) that would end the part early: pick another boundary.
bool writeFilePart(std::string& out, std::string_view boundary, const FilePart& part, std::string_view content);

struct Part {
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
  std::string_view content;                                  // a view into the body

  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

// The parameters of a header value such as Content-Type or Content-Disposition:
// the lower-cased first token ("form-data") and each "key=value" or key="quoted"
// pair (keys lower-cased; a quoted value with its backslash escapes undone).
// Fails on a malformed parameter or an unterminated quoted value.
struct MediaType {
  std::string type;
  std::vector<std::pair<std::string, std::string>> params;

  std::optional<std::string> param(std::string_view key) const;
};
Result<MediaType> parseMediaType(std::string_view value);

// The boundary of a multipart Content-Type; fails when the type is not multipart or
// the boundary is missing, empty or longer than 70 characters.
Result<std::string> boundaryOf(std::string_view contentType);

// Splits `body` into its parts. At most `maxParts` parts and 100 header lines of at
// most 8 KiB each per part; anything beyond is refused. The parts' contents view
// `body`, which must outlive them.
Result<std::vector<Part>> parse(std::string_view body, std::string_view boundary, size_t maxParts = 1000);

}  // namespace tb::multipart
