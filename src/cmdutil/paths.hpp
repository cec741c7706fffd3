// Paths that a command's user names: taken against the context's working directory,
// and files read whole with errors that name the path as the user gave it.
#pragma once

#include <string>

#include "base/error.hpp"
#include "cmdutil/context.hpp"

namespace tb {

// `path` unchanged when it is absolute or the context has no working directory, else
// joined to the working directory.
std::string resolvePath(const Context& ctx, const std::string& path);

// The whole file at `path`, resolved as above. The error names the path as the user
// gave it ("open seed.json: no such file or directory") and keeps the file error's
// sentinels.
Result<std::string> readUserFile(const Context& ctx, const std::string& path);

}  // namespace tb
