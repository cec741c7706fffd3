#include "cmd/stream.hpp"

#include <chrono>

namespace tb {

std::string utcDateTime(const Time& t) {
  std::string s = formatRFC3339(t.utc());  // 2025-03-07T14:05:09Z
  const size_t at = s.find('T');
  if (at == std::string::npos || !s.ends_with('Z')) return s;
  s[at] = ' ';
  s.pop_back();
  return s;
}

std::string utcDateMinutes(const Time& t) {
  std::string s = utcDateTime(t);
  return s.size() >= 3 ? s.substr(0, s.size() - 3) : s;
}

std::string utcClock(const Time& t) {
  std::string s = utcDateTime(t);
  const size_t space = s.rfind(' ');
  return space == std::string::npos ? s : s.substr(space + 1);
}

void pollEvery(const Context& ctx, Duration interval, const std::function<void()>& poll) {
  using Clock = std::chrono::steady_clock;
  if (ctx.cancel.done()) return;
  poll();
  Clock::time_point next = Clock::now() + interval;
  while (!ctx.cancel.done()) {
    const Clock::time_point now = Clock::now();
    if (now < next && !ctx.cancel.sleepFor(next - now)) return;
    if (ctx.cancel.done()) return;
    const Clock::time_point woke = Clock::now();
    while (next <= woke) next += interval;
    poll();
  }
}

}  // namespace tb
