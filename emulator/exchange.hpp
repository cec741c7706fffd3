// One HTTP exchange as the emulator sees it, independent of the server library:
// the request as it arrived and the response to send.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace emu {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;
  std::string path;   // as sent, still percent-encoded
  std::string query;  // the raw text after "?", without it
  HeaderList headers;  // as received, in order
  HeaderList params;   // the query, decoded
  std::string body;

  // The first header of that name (compared without regard to case).
  std::optional<std::string> header(std::string_view name) const;
  // The first query parameter of that name.
  std::optional<std::string> param(std::string_view name) const;
};

struct Response {
  int status = 200;
  HeaderList headers;
  std::string body;
  std::string contentType = "application/json";

  void setHeader(std::string name, std::string value);
};

// {"data": data} with the given status.
Response dataResponse(const tb::json::Value& data, int status = 200);
// {"data": data, "page": page} for a list page.
Response pageResponse(const tb::json::Value& data, const tb::json::Value& page);
// {"error": {"code": code, "message": message}} with the given status.
Response errorResponse(int status, std::string_view code, std::string_view message);

bool equalsIgnoreCase(std::string_view a, std::string_view b);
// Decodes %XX escapes; nothing when an escape is malformed. '+' stays '+'.
std::optional<std::string> percentDecode(std::string_view s);

}  // namespace emu
