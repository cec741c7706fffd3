// Paths by Go's filepath rules on a system with '/' separators, worked out from their
// text alone (nothing on disk is looked at).
#pragma once

#include <string>
#include <string_view>

namespace tb {

// Go's filepath.Clean: the shortest equivalent path by lexical processing ("" gives ".").
std::string cleanPath(std::string_view path);
// Go's filepath.Join of two elements: empty elements are ignored, the result is cleaned.
std::string joinPath(std::string_view a, std::string_view b);
// `path` as it stands when it is absolute or `dir` is empty, else joinPath(dir, path):
// a path the user named, taken against the directory it is relative to.
std::string pathUnder(std::string_view dir, std::string_view path);
// Go's filepath.Dir: all but the last element, cleaned; "." when there is no directory.
std::string dirName(std::string_view path);
// Go's filepath.Base: the last element, trailing slashes removed; "." for "", "/" for "/".
std::string baseName(std::string_view path);

}  // namespace tb
