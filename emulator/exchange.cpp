#include "exchange.hpp"

namespace emu {

using tb::json::Value;

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

namespace {

std::optional<std::string> lookup(const HeaderList& list, std::string_view name, bool ignoreCase) {
  for (const auto& [k, v] : list)
    if (ignoreCase ? equalsIgnoreCase(k, name) : k == name) return v;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Request::header(std::string_view name) const { return lookup(headers, name, true); }
std::optional<std::string> Request::param(std::string_view name) const { return lookup(params, name, false); }

void Response::setHeader(std::string name, std::string value) {
  for (auto& [k, v] : headers) {
    if (equalsIgnoreCase(k, name)) {
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

Response dataResponse(const Value& data, int status) {
  Value env = Value::object();
  env.set("data", data);
  Response r;
  r.status = status;
  r.body = tb::json::write(env);
  return r;
}

Response pageResponse(const Value& data, const Value& page) {
  Value env = Value::object();
  env.set("data", data);
  env.set("page", page);
  Response r;
  r.body = tb::json::write(env);
  return r;
}

Response errorResponse(int status, std::string_view code, std::string_view message) {
  Value err = Value::object();
  err.set("code", code);
  err.set("message", message);
  Value env = Value::object();
  env.set("error", std::move(err));
  Response r;
  r.status = status;
  r.body = tb::json::write(env);
  return r;
}

std::optional<std::string> percentDecode(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    const int hi = i + 1 < s.size() ? hex(s[i + 1]) : -1;
    const int lo = i + 2 < s.size() ? hex(s[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace emu
