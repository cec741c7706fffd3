#include "base/url.hpp"

#include <algorithm>
#include <cctype>

namespace tb {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool isAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool unreserved(unsigned char c) { return isAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~'; }

template <class Keep>
std::string escape(std::string_view s, Keep keep, bool spaceAsPlus) {
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  for (unsigned char c : s) {
    if (keep(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ' && spaceAsPlus) {
      out += '+';
    } else {
      out += '%';
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string pathEscape(std::string_view segment) {
  if (segment == ".") return "%2E";
  if (segment == "..") return "%2E%2E";
  return escape(
      segment,
      [](unsigned char c) {
        return unreserved(c) || c == '$' || c == '&' || c == '+' || c == ':' || c == '=' || c == '@';
      },
      false);
}

std::string queryEscape(std::string_view s) { return escape(s, unreserved, true); }

Result<std::string> queryUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      const int hi = i + 1 < s.size() ? hexValue(s[i + 1]) : -1;
      const int lo = i + 2 < s.size() ? hexValue(s[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        // Go quotes at most the three bytes of the bad escape.
        std::string bad(s.substr(i, 3));
        return fail("invalid URL escape \"" + bad + "\"");
      }
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& kv) {
  std::vector<const std::pair<std::string, std::string>*> order;
  order.reserve(kv.size());
  for (const auto& p : kv) order.push_back(&p);
  std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->first < b->first; });
  std::string out;
  for (const auto* p : order) {
    if (!out.empty()) out += '&';
    out += queryEscape(p->first);
    out += '=';
    out += queryEscape(p->second);
  }
  return out;
}

URLHost splitURLHost(std::string_view url) {
  URLHost out;
  std::string_view rest = url;
  if (size_t sep = url.find("://"); sep != std::string_view::npos) {
    const std::string_view scheme = url.substr(0, sep);
    const bool valid = !scheme.empty() && std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
      return isAlnum(c) || c == '+' || c == '-' || c == '.';
    });
    if (valid) {
      for (unsigned char c : scheme) out.scheme += static_cast<char>(std::tolower(c));
      rest = url.substr(sep + 3);
    } else {
      out.plainAuthority = false;  // not a URL a client reads one way
      return out;
    }
  }
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  for (unsigned char c : authority) {
    if (c == '@' || c == '\\' || c <= 0x20 || c == 0x7f) out.plainAuthority = false;
  }
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (host.starts_with('[')) {
    const size_t close = host.find(']');
    host = host.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  for (unsigned char c : host) out.host += static_cast<char>(std::tolower(c));
  return out;
}

bool isLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  if (!host.starts_with("127.")) return false;
  int parts = 1, digits = 0, value = 0;
  for (char c : host) {
    if (c == '.') {
      if (digits == 0) return false;
      parts++;
      digits = value = 0;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (++digits > 3 || value > 255) return false;
    } else {
      return false;
    }
  }
  return parts == 4 && digits > 0;
}

}  // namespace tb
