// What `open` and `docs` share: how an address reaches the user.
#pragma once

#include <iosfwd>
#include <string>

#include "base/error.hpp"
#include "cmdutil/context.hpp"

namespace tb {

// With `urlOnly`, or when no browser starts: the address. Otherwise "Opened ...".
Status deliver(const Context& ctx, std::ostream& w, bool asJSON, bool urlOnly, const std::string& url);

}  // namespace tb
