// Header fields and the checks made before a request is sent.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "http/transport.hpp"

namespace tb::http {

// Callers match on these values: the helpers below pass them as the cause of a more specific
// error, as badRequest does for ErrBadRequest.
const Error ErrBadRequest("the request cannot be sent as it stands");
const Error ErrNoLibrary("the HTTP library is not available");
const Error ErrResponseTooLarge("the response is too large");
const Error ErrBodyFile("a file of the request body could not be sent as it was announced");

namespace {

// True only for a non-empty text whose every byte passes isTokenByte, so an empty method or header
// name is refused.
bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!isTokenByte(c)) return false;
  }
  return true;
}

// A shared empty list lets values() return a reference for an absent name without inserting it
// into the map from a const method.
const std::vector<std::string>& noValues() {
  static const std::vector<std::string> none;
  return none;
}

Error badRequest(std::string text) { return Error(std::move(text), {ErrBadRequest}); }

}  // namespace

void Header::add(std::string_view name, std::string value) {
  // operator[] creates the entry on first use, and names are canonicalized, so "content-type" and
  // "Content-Type" append to one list.
  fields_[canonicalHeaderKey(name)].push_back(std::move(value));
}

void Header::set(std::string_view name, std::string value) {
  fields_[canonicalHeaderKey(name)] = {std::move(value)};
}

void Header::del(std::string_view name) { fields_.erase(canonicalHeaderKey(name)); }

std::string Header::get(std::string_view name) const {
  const auto& v = values(name);
  // An absent name and one whose first value is empty both give the empty text; has() tells them
  // apart.
  return v.empty() ? std::string() : v.front();
}

bool Header::has(std::string_view name) const { return fields_.contains(canonicalHeaderKey(name)); }

const std::vector<std::string>& Header::values(std::string_view name) const {
  auto it = fields_.find(canonicalHeaderKey(name));
  return it == fields_.end() ? noValues() : it->second;
}

Status validateRequest(const Request& req) {
  if (!isToken(req.method)) return fail(badRequest(sprintf("invalid method %q", req.method)));
  if (req.url.empty()) return fail(badRequest("empty URL"));
  for (unsigned char c : req.url) {
    // Bytes below space and DEL are refused; space itself and bytes from 0x80 up pass.
    if (c < 0x20 || c == 0x7f) return fail(badRequest(sprintf("invalid control character in URL %q", req.url)));
  }
  for (const auto& [name, values] : req.headers.all()) {
    if (!isToken(name)) return fail(badRequest(sprintf("invalid header field name %q", name)));
    for (const std::string& v : values) {
      for (unsigned char c : v) {
        // Tab is the only control byte let through; CR and LF fall below 0x20, so a value cannot
        // end its field and start another line.
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
          return fail(badRequest(sprintf("invalid header field value for %q", name)));
        }
      }
    }
  }
  return {};
}

Result<std::string> bodyBytes(const Request& req) {
  // Without pieces the body is `body`, or the empty text when it is unset.
  if (req.pieces.empty()) return req.body.value_or(std::string());
  std::string out;
  for (const BodyPiece& p : req.pieces) {
    if (p.fd < 0) {
      out += p.bytes;
      continue;
    }
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(p.size));
    size_t got = 0;
    while (got < static_cast<size_t>(p.size)) {
      // pread at offset `got` reads the piece from the file's start whatever the descriptor's
      // position; EINTR retries the same read, and n == 0 means the file held fewer than `size`
      // bytes.
      ssize_t n = ::pread(p.fd, out.data() + start + got, static_cast<size_t>(p.size) - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail(Error(sprintf("could not read %s", p.name), {ErrBodyFile}));
      got += static_cast<size_t>(n);
    }
  }
  return out;
}

}  // namespace tb::http
