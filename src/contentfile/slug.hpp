// The name of a pulled page or post's file, made from its slug so that it can never
// name a path outside the directory it is written to.
#pragma once

#include <string>
#include <string_view>

namespace tb {

// A file name from a slug: every character but ASCII letters, digits, "-" and "_"
// becomes "-" (a multi-byte character one "-"), leading and trailing "-" removed.
// When nothing is left the id stands in, made safe the same way; when that leaves
// nothing too, "id-" and the id's bytes in hexadecimal ("untitled" for no id).
std::string safeSlug(std::string_view slug, std::string_view id);

}  // namespace tb
