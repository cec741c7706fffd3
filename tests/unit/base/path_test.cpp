/*
 * Checks the path helpers against a table. cleanPath drops "." elements, repeated and trailing
 * slashes and the ".." elements it can resolve. dirName and baseName split a path in two. joinPath
 * joins and cleans, and pathUnder places a relative name under a directory.
 */
#include "base/path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tb {
namespace {

TEST(Paths, FollowGoFilepath) {
  struct Case {
    const char* in;
    const char* clean;
    const char* dir;
    const char* base;
  } cases[] = {
      {"", ".", ".", "."},
      {".", ".", ".", "."},
      {"/", "/", "/", "/"},
      {"config.json", "config.json", ".", "config.json"},
      {"./config.json", "config.json", ".", "config.json"},
      {"/home/u/.config/tamborel/config.json", "/home/u/.config/tamborel/config.json", "/home/u/.config/tamborel",
       "config.json"},
      {"a/b/", "a/b", "a/b", "b"},
      {"a//b", "a/b", "a", "b"},
      {"a/./b/../c", "a/c", "a", "c"},
      {"../../x", "../../x", "../..", "x"},
      {"a/../..", "..", ".", ".."},
      {"/../a", "/a", "/", "a"},
      {"/a/", "/a", "/a", "a"},
      {"//a", "/a", "/", "a"},
      {"abc/def/../../..", "..", ".", ".."},
  };
  // An empty path becomes ".", a ".." at the root is dropped ("/../a" gives "/a"), and leading
  // ".." elements of a relative path stay ("a/../.." gives "..").
  for (const Case& c : cases) {
    EXPECT_EQ(cleanPath(c.in), c.clean) << c.in;
    EXPECT_EQ(dirName(c.in), c.dir) << c.in;
    EXPECT_EQ(baseName(c.in), c.base) << c.in;
  }
  // Empty elements are skipped and the result is cleaned, yet two empty elements give "" rather
  // than ".".
  EXPECT_EQ(joinPath("a", "b"), "a/b");
  EXPECT_EQ(joinPath("a/", "/b"), "a/b");
  EXPECT_EQ(joinPath("", "b"), "b");
  EXPECT_EQ(joinPath("a", ""), "a");
  EXPECT_EQ(joinPath("", ""), "");
  EXPECT_EQ(joinPath("/x/theme", "../templates"), "/x/templates");
  EXPECT_EQ(joinPath(".", "config.json"), "config.json");
}

TEST(Paths, UnderADirectoryUnlessAbsoluteOrNoDirectory) {
  // A relative name is joined and cleaned under the directory, while an absolute one comes back
  // unchanged.
  EXPECT_EQ(pathUnder("/srv/shop", "theme/../x.csv"), "/srv/shop/x.csv");
  EXPECT_EQ(pathUnder("/srv/shop", "/etc/x"), "/etc/x");
  EXPECT_EQ(pathUnder("", "a/./b"), "a/./b");  // as it stands, not cleaned
  EXPECT_EQ(pathUnder("/srv/shop", ""), "/srv/shop");
}

}  // namespace
}  // namespace tb
