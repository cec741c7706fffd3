// Header fields and the checks made before a request is sent.
#include <cstring>

#include "http/transport.hpp"

namespace tb::http {

const Error ErrBadRequest("the request cannot be sent as it stands");
const Error ErrNoLibrary("the HTTP library is not available");
const Error ErrResponseTooLarge("the response is too large");

namespace {

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!isTokenByte(c)) return false;
  }
  return true;
}

const std::vector<std::string>& noValues() {
  static const std::vector<std::string> none;
  return none;
}

Error badRequest(std::string text) { return Error(std::move(text), {ErrBadRequest}); }

}  // namespace

void Header::add(std::string_view name, std::string value) {
  fields_[canonicalHeaderKey(name)].push_back(std::move(value));
}

void Header::set(std::string_view name, std::string value) {
  fields_[canonicalHeaderKey(name)] = {std::move(value)};
}

void Header::del(std::string_view name) { fields_.erase(canonicalHeaderKey(name)); }

std::string Header::get(std::string_view name) const {
  const auto& v = values(name);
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
    if (c < 0x20 || c == 0x7f) return fail(badRequest(sprintf("invalid control character in URL %q", req.url)));
  }
  for (const auto& [name, values] : req.headers.all()) {
    if (!isToken(name)) return fail(badRequest(sprintf("invalid header field name %q", name)));
    for (const std::string& v : values) {
      for (unsigned char c : v) {
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
          return fail(badRequest(sprintf("invalid header field value for %q", name)));
        }
      }
    }
  }
  return {};
}

}  // namespace tb::http
