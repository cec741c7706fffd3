/*
 * Builds and reads multipart bodies. writeFilePart joins one form-data file part's head, its
 * content and the closing delimiter, and it refuses content that holds the delimiter.
 * parseMediaType splits a Content-Type value into a lowercased type and its parameters. boundaryOf
 * takes the boundary from that value for parse. parse walks the body from delimiter to delimiter
 * and collects each part's headers and the content between them.
 */
#include "base/multipart.hpp"

#include <cstring>

namespace tb::multipart {
namespace {

// Limits for each part: at most this many header lines, each at most this many bytes.
constexpr size_t kMaxHeaderLines = 100;
constexpr size_t kMaxHeaderLine = 8192;

// ASCII letters only; every other byte is returned unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// RFC 2045 token characters.
bool isTokenChar(char c) {
  if (c <= ' ' || c >= 0x7f) return false;
  return std::strchr("()<>@,;:\\\"/[]?=", c) == nullptr;
}

}  // namespace

// Backslash and quote get a backslash, and CR and LF are percent-encoded, so a name cannot end its
// header line. a"b becomes a\"b, and x, LF, y becomes x%0Ay.
std::string escapeQuoted(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out += c;
    }
  }
  return out;
}

std::string partHead(std::string_view boundary, const FilePart& part) {
  std::string out;
  out.reserve(boundary.size() + part.filename.size() + part.contentType.size() + 100);
  out += "--";
  out += boundary;
  out += "\r\nContent-Disposition: form-data; name=\"";
  out += escapeQuoted(part.field);
  out += "\"; filename=\"";
  out += escapeQuoted(part.filename);
  out += "\"\r\nContent-Type: ";
  // The content type goes in as given, without escaping.
  out += part.contentType;
  out += "\r\n\r\n";
  return out;
}

std::string closing(std::string_view boundary) {
  // The leading CRLF ends the content, and the trailing "--" marks the last part.
  std::string out = "\r\n--";
  out += boundary;
  out += "--\r\n";
  return out;
}

bool writeFilePart(std::string& out, std::string_view boundary, const FilePart& part, std::string_view content) {
  out.clear();
  const std::string delimiter = "--" + std::string(boundary);
  // Content holding "--" plus the boundary would read back as a delimiter, so it is refused and
  // out stays empty.
  if (content.find(delimiter) != std::string_view::npos) return false;
  const std::string head = partHead(boundary, part);
  const std::string tail = closing(boundary);
  out.reserve(head.size() + content.size() + tail.size());
  out += head;
  out += content;
  out += tail;
  return true;
}

std::optional<std::string> Part::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (sameIgnoringCase(k, name)) return v;
  return std::nullopt;
}

std::optional<std::string> MediaType::param(std::string_view key) const {
  for (const auto& [k, v] : params)
    if (k == key) return v;
  return std::nullopt;
}

Result<MediaType> parseMediaType(std::string_view value) {
  MediaType mt;
  size_t semi = value.find(';');
  std::string_view type = trim(value.substr(0, semi));
  if (type.empty()) return fail("no media type");
  // A type and a subtype, both tokens, or a single token as Content-Disposition has.
  const size_t slash = type.find('/');
  // Rejects "/plain" and "text/". A value with no slash gives npos here, and npos + 1 wraps to 0,
  // which never equals the non-empty size. Only the first slash is exempt from the token check, so
  // "a/b/c" fails.
  if (slash == 0 || slash + 1 == type.size()) return fail("malformed media type");
  for (size_t i = 0; i < type.size(); i++) {
    if (i != slash && !isTokenChar(type[i])) return fail("malformed media type");
    mt.type += lower(type[i]);
  }
  std::string_view rest = semi == std::string_view::npos ? std::string_view() : value.substr(semi + 1);
  for (;;) {
    rest = trim(rest);
    if (rest.empty()) break;
    size_t i = 0;
    while (i < rest.size() && isTokenChar(rest[i])) i++;
    // The key must be a token followed directly by "=", so "charset = utf-8" fails because a space
    // is not a token character.
    if (i == 0 || i >= rest.size() || rest[i] != '=') return fail("malformed media type parameter");
    std::string key;
    for (char c : rest.substr(0, i)) key += lower(c);
    rest.remove_prefix(i + 1);
    std::string val;
    if (!rest.empty() && rest.front() == '"') {
      size_t j = 1;
      bool closed = false;
      for (; j < rest.size(); j++) {
        char c = rest[j];
        // A backslash takes the next byte literally. A backslash as the last byte is kept as is
        // and leaves the value unclosed.
        if (c == '\\' && j + 1 < rest.size()) {
          val += rest[++j];
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          val += c;
        }
      }
      if (!closed) return fail("unterminated quoted parameter value");
      rest.remove_prefix(j + 1);
    } else {
      size_t j = 0;
      while (j < rest.size() && isTokenChar(rest[j])) j++;
      if (j == 0) return fail("malformed media type parameter");
      val = std::string(rest.substr(0, j));
      rest.remove_prefix(j);
    }
    // Keys are compared after lowercasing, so "Charset" and "charset" are duplicates.
    for (const auto& [k, _] : mt.params)
      if (k == key) return fail("duplicate media type parameter " + key);
    mt.params.emplace_back(std::move(key), std::move(val));
    rest = trim(rest);
    if (rest.empty()) break;
    if (rest.front() != ';') return fail("malformed media type parameter");
    rest.remove_prefix(1);
  }
  return mt;
}

Result<std::string> boundaryOf(std::string_view contentType) {
  auto mt = parseMediaType(contentType);
  if (!mt) return fail(mt.error());
  if (!mt->type.starts_with("multipart/")) return fail("the content type is not multipart");
  auto b = mt->param("boundary");
  if (!b || b->empty()) return fail("the multipart content type has no boundary");
  // Longer boundaries are refused, as RFC 2046 limits a boundary to 70 characters.
  if (b->size() > 70) return fail("the multipart boundary is longer than 70 characters");
  return *b;
}

Result<std::vector<Part>> parse(std::string_view body, std::string_view boundary, size_t maxParts) {
  if (boundary.empty()) return fail("empty multipart boundary");
  const std::string delimiter = "--" + std::string(boundary);
  const std::string inner = "\r\n" + delimiter;

  // The first delimiter starts the body or a line of it; what comes before is preamble.
  size_t pos;
  if (body.starts_with(delimiter)) {
    pos = 0;
  } else {
    pos = body.find(inner);
    if (pos == std::string_view::npos) return fail("the multipart body has no boundary line");
    // Moves past the CRLF so pos points at the dashes of the delimiter.
    pos += 2;
  }
  std::vector<Part> parts;
  for (;;) {
    pos += delimiter.size();
    // Anything after the closing delimiter, the epilogue, is ignored.
    if (body.substr(pos).starts_with("--")) return parts;  // the closing delimiter
    while (pos < body.size() && isSpace(body[pos])) pos++;
    if (!body.substr(pos).starts_with("\r\n")) return fail("malformed multipart boundary line");
    pos += 2;
    // Checked before a part is read, so exactly maxParts parts succeed. With maxParts 0, only a
    // body whose first delimiter is the closing one parses.
    if (parts.size() >= maxParts) return fail("too many parts in the multipart body");

    Part part;
    for (;;) {
      size_t eol = body.find("\r\n", pos);
      if (eol == std::string_view::npos) return fail("a multipart part ends inside its headers");
      std::string_view line = body.substr(pos, eol - pos);
      pos = eol + 2;
      if (line.empty()) break;
      if (line.size() > kMaxHeaderLine) return fail("a multipart header line is too long");
      if (part.headers.size() >= kMaxHeaderLines) return fail("too many multipart header lines");
      size_t colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) return fail("malformed multipart header line");
      std::string_view name = line.substr(0, colon);
      for (char c : name)
        if (!isTokenChar(c)) return fail("malformed multipart header name");
      // Names are stored as written and duplicates are all kept. Part::header matches names
      // ignoring case and returns the first match.
      part.headers.emplace_back(std::string(name), std::string(trim(line.substr(colon + 1))));
    }
    // The CRLF before the next delimiter belongs to the delimiter, not the content. pos = end + 2
    // lets the loop's step land just past "--" plus the boundary.
    size_t end = body.find(inner, pos);
    if (end == std::string_view::npos) return fail("the multipart body ends without its closing boundary");
    part.content = body.substr(pos, end - pos);
    parts.push_back(std::move(part));
    pos = end + 2;
  }
}

}  // namespace tb::multipart
