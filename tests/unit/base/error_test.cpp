#include "base/error.hpp"

#include <gtest/gtest.h>

#include "base/format.hpp"

namespace tb {
namespace {

TEST(Error, IsFindsASentinelAnywhereInTheTree) {
  const Error leaf = errorf("GET /api/v1/x: gone (%w)", ErrNotFound);
  const Error mid = errorf("listing %s: %w", "templates", leaf);
  const Error top = errorf("could not pull: %w", mid);
  EXPECT_TRUE(top.is(ErrNotFound));
  EXPECT_TRUE(top.is(mid));
  EXPECT_TRUE(top.is(top));
  EXPECT_FALSE(top.is(ErrConflict));
  EXPECT_FALSE(ErrNotFound.is(top));  // not upwards

  // Two causes: either is found, at any depth.
  const Error both = errorf("%w: %w", errorf("a: %w", ErrConflict), errorf("b: %w", errorf("c: %w", ErrUsage)));
  EXPECT_TRUE(both.is(ErrConflict));
  EXPECT_TRUE(both.is(ErrUsage));
  EXPECT_FALSE(both.is(ErrNotFound));

  // Identity, not text: an error with a sentinel's text is not that sentinel.
  EXPECT_FALSE(Error("not found").is(ErrNotFound));
  EXPECT_FALSE(errorf("x: %v", ErrNotFound).is(ErrNotFound));
  // Copies share identity.
  const Error copy = top;
  EXPECT_TRUE(copy.sameAs(top));
  EXPECT_TRUE(Error("wrap", {copy}).is(top));
}

}  // namespace
}  // namespace tb
