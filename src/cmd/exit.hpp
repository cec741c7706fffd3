// How a command's end reaches the process: the error printed once on standard error and
// the exit code chosen from the sentinels in its chain.
#pragma once

#include "base/error.hpp"
#include "base/stream_ref.hpp"

namespace tb {

// 0 for no error; 2 usage, 3 the key refused or missing, 4 conflict, 5 not found,
// checked in that order through the whole chain; else 1.
int ExitCodeFor(const Error* err);
inline int ExitCodeFor(const Status& s) { return s ? 0 : ExitCodeFor(&s.error()); }

// The entry's last step: writes "tamborel: <text>\n" to `err` unless the error is (or
// wraps) ErrReported, the text terminal-safe (termSafe, or termSafeBody for
// ErrMultiLine), and returns the process's exit code (ExitCodeFor).
int finish(const Status& st, const OutRef& err);

}  // namespace tb
