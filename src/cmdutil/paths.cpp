/*
 * Resolves paths the user names against the context's working directory and reads files whole,
 * rewriting the error so it names the path as typed.
 */
#include "cmdutil/paths.hpp"

#include "base/files.hpp"
#include "base/path.hpp"

namespace tb {

std::string resolvePath(const Context& ctx, const std::string& path) {
  return pathUnder(ctx.cwd, path);
}

Result<std::string> readUserFile(const Context& ctx, const std::string& path) {
  const std::string abs = resolvePath(ctx, path);
  auto data = readFile(abs);
  if (data) return data;
  std::string text = data.error().message();
  if (abs != path) {
    // For example "/home/u/proj/seed.json" in the message becomes "seed.json"; only the first
    // occurrence is replaced, and the causes are kept.
    if (size_t at = text.find(abs); at != std::string::npos) text.replace(at, abs.size(), path);
  }
  return fail(Error(std::move(text), data.error().causes()));
}

}  // namespace tb
