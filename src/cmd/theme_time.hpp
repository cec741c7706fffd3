// Times of theme records as people and scripts read them: in UTC, and a missing time
// (the zero Time) as the first instant of year 1, 0001-01-01T00:00:00Z, which is how
// the platform writes "no time", rather than as the Unix epoch.
#pragma once

#include "base/time.hpp"

namespace tb {

inline Time shownTime(const Time& t) {
  constexpr int64_t kYearOne = -62135596800;  // 0001-01-01T00:00:00Z
  return t.isZero() ? Time{kYearOne, 0, 0} : t.utc();
}

}  // namespace tb
