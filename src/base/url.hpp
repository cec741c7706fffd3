// URL escaping as Go's net/url does it: one path segment, query components, and
// form encoding of key/value pairs.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace tb {

// Escapes `segment` for use as one segment of a URL path (Go's url.PathEscape):
// letters, digits and -_.~$&+:=@ are kept, every other byte becomes %XX with
// upper-case hex, so "/", "?", "#", " " and "%" are all encoded. A segment that is
// "." or ".." is escaped whole ("%2E", "%2E%2E"): left as it is, it would be resolved
// as a dot segment and the request would reach another path (an id ".." in
// "/api/v1/pages/{id}" would make it "/api/v1/").
std::string pathEscape(std::string_view segment);

// Escapes a query key or value (Go's url.QueryEscape): letters, digits and -_.~
// are kept, a space becomes "+", every other byte %XX.
std::string queryEscape(std::string_view s);

// The value of a hexadecimal digit, or -1 for any other character.
int hexValue(char c);

// Undoes queryEscape ("+" is a space); fails with `invalid URL escape "%zz"` on a
// malformed escape, as Go's url.QueryUnescape does.
Result<std::string> queryUnescape(std::string_view s);

// Go's url.Values.Encode: "k=v&k2=v2" with keys in ascending byte order (the
// values of a repeated key keep their order) and both sides query-escaped.
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& kv);

// The parts of an absolute URL that say where a request goes. `scheme` is lower-cased
// and empty when the text has no "scheme://" (a client then speaks plain http);
// `host` is lower-cased, without the brackets of an IPv6 literal or the port.
// `plainAuthority` is false when the authority holds user information ("@"), a
// backslash, white space or a control character, which clients read in different ways.
struct URLHost {
  std::string scheme;
  std::string host;
  bool plainAuthority = true;
};
URLHost splitURLHost(std::string_view url);

// localhost, an IPv4 address in 127.0.0.0/8 written as four decimal parts, or ::1.
bool isLoopbackHost(std::string_view host);

}  // namespace tb
