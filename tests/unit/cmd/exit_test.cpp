#include "cmd/exit.hpp"

#include <gtest/gtest.h>

#include "api/errors.hpp"
#include "base/format.hpp"
#include "platform/keychain.hpp"

namespace tb {
namespace {

TEST(Exit, ExitCodeForEverySentinelWrappedSeveralTimes) {
  struct Case {
    const Error* sentinel;
    const char* text;
    int code;
  } cases[] = {
      {&ErrUsage, "usage", 2},
      {&ErrUnauthorized, "the api key was rejected", 3},
      {&ErrConflict, "the resource changed since you read it", 4},
      {&ErrNotFound, "not found", 5},
      {&ErrTooLarge, "the file is too large to upload", 1},
      {&ErrStorageFull, "the store is out of storage allowance", 1},
      {&ErrNoCredential, "no credential stored for this store", 1},
      {&ErrReported, "", 1},
      {&ErrCanceled, "context canceled", 1},
      {&ErrDeadlineExceeded, "context deadline exceeded", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.sentinel->message(), c.text);
    EXPECT_EQ(ExitCodeFor(c.sentinel), c.code) << c.text;
    const Error wrapped = errorf("a: %w", errorf("b: %w", errorf("c (%w)", *c.sentinel)));
    EXPECT_EQ(ExitCodeFor(&wrapped), c.code) << c.text;
    const Status st = fail(wrapped);
    EXPECT_EQ(ExitCodeFor(st), c.code) << c.text;
  }
  EXPECT_EQ(ExitCodeFor(nullptr), 0);
  EXPECT_EQ(ExitCodeFor(Status{}), 0);
  const Error plain("disk full");
  EXPECT_EQ(ExitCodeFor(&plain), 1);

  // The first sentinel in the fixed order decides: usage before conflict.
  const Error two = errorf("%w and %w", ErrConflict, ErrUsage);
  EXPECT_EQ(ExitCodeFor(&two), 2);
  EXPECT_EQ(ErrReported.message(), "");
  EXPECT_EQ(errorf("%w", ErrReported).message(), "");
}

}  // namespace
}  // namespace tb
