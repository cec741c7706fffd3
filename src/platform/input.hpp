// Reading standard input in a way that a cancelled command never waits on.
#pragma once

#include <cstddef>
#include <string>

#include "base/cancel.hpp"
#include "base/error.hpp"

namespace tb::os {

// Reads from `fd` up to and including the first line feed, at most `max` bytes in all
// (what came after the line feed in the same read is dropped). Ends at end of input
// with what was read (possibly nothing), and as soon as `cancel` is done with the
// context's error, however long the writer stays silent. Other failures: the errno text.
Result<std::string> readInputLine(int fd, size_t max, const CancelContext& cancel);

}  // namespace tb::os
