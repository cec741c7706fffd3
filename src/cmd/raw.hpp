// What the `api` and `fixtures` commands share.
#pragma once

#include <string>

#include "base/error.hpp"
#include "cmd/context.hpp"

namespace tb {

// The whole file at `path`, taken against the working directory when relative. The
// error names the path as the user gave it ("open seed.json: no such file or
// directory") and keeps the file error's sentinels.
Result<std::string> readUserFile(const Context& ctx, const std::string& path);

// The method with its ASCII letters upper-cased ("get" is GET).
std::string methodName(std::string method);

}  // namespace tb
