// File names from slugs: nothing a store sends can name a path outside the directory.
#include "contentfile/slug.hpp"

#include <gtest/gtest.h>

namespace tb {
namespace {

TEST(SafeSlug, KeepsSafeCharactersAndFallsBackToTheId) {
  struct Case {
    const char* slug;
    const char* id;
    const char* want;
  };
  const Case cases[] = {
      {"about-us", "p1", "about-us"},
      {"first post!", "p1", "first-post"},       // unsafe runs become "-", trimmed at the ends
      {"../../etc/passwd", "p1", "etc-passwd"},  // no way out of the directory
      {"été", "p1", "t"},                        // a multi-byte character is one "-"
      {"A_b-9", "p1", "A_b-9"},
      {"", "page_1", "page_1"},  // the id stands in, made safe the same way
      {"///", "../x", "x"},
      {"", "..", "id-2e2e"},  // nothing safe in either: the id's bytes
      {"", "", "untitled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.slug) + " / " + c.id);
    EXPECT_EQ(safeSlug(c.slug, c.id), c.want);
  }
}

}  // namespace
}  // namespace tb
