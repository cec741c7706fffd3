#include "base/stream_ref.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace tb {
namespace {

std::string direct;
std::ostringstream* built = nullptr;

bool writeDirect(std::string_view text) {
  // What the real writer does: once the stream exists, go through it.
  if (built != nullptr) {
    *built << text;
    return true;
  }
  direct += text;
  return true;
}

std::ostream* makeStream() {
  static std::ostringstream stream;
  built = &stream;
  return &stream;
}

// Whole texts go straight to the writer until something needs the stream; from then
// on everything goes through the stream, so what was written stays in order.
TEST(OutRef, WritesDirectlyUntilTheStreamIsBuiltThenThroughIt) {
  OutRef out = OutRef::lazy(makeStream, writeDirect);
  OutRef copy = out;
  EXPECT_TRUE(out);
  EXPECT_TRUE(out.write("one\n"));
  EXPECT_EQ(built, nullptr);
  EXPECT_EQ(direct, "one\n");

  *out << "two " << 2 << '\n';
  ASSERT_NE(built, nullptr);
  EXPECT_TRUE(out.write("three\n"));
  EXPECT_TRUE(copy.write("four\n"));  // a copy made before still keeps the order
  EXPECT_EQ(direct, "one\n");
  EXPECT_EQ(built->str(), "two 2\nthree\nfour\n");
  EXPECT_EQ(&*copy, built);
}

TEST(OutRef, PointsAtAGivenStreamAndReportsAFailedWrite) {
  std::ostringstream buf;
  OutRef out = &buf;
  EXPECT_TRUE(out.write("x"));
  EXPECT_EQ(buf.str(), "x");
  buf.setstate(std::ios::badbit);
  EXPECT_FALSE(out.write("y"));
  OutRef none;
  EXPECT_FALSE(none);
  EXPECT_TRUE(none == nullptr);
  EXPECT_FALSE(none.write("z"));
}

}  // namespace
}  // namespace tb
