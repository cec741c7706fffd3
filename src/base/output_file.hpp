// Output files replaced whole or not at all.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tb {

// Writes `bytes` to `path` so that a reader never sees a cut file: a temporary file in
// the same directory, written, flushed, given 0600 and renamed over the target (removed
// on every failure). A target that exists and is not a regular file (a device, a pipe,
// a symbolic link) is written directly instead, so that it stays what it is. Errors are
// the failing operation's own ("open PATH: ...", "write PATH: ...", "rename OLD NEW:
// ..."), for the caller to wrap.
Status replaceWhole(const std::string& path, std::string_view bytes);

}  // namespace tb
