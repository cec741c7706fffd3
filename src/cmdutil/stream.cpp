/*
 * Formats times in UTC for people by reshaping an RFC 3339 string, runs a polling loop paced by
 * the context's clock and cancellation, and builds the --json refusal of live streams.
 */
#include "cmdutil/stream.hpp"

#include <chrono>

#include "base/format.hpp"

namespace tb {

std::string utcDateTime(const Time& t) {
  std::string s = formatRFC3339(t.utc());  // 2025-03-07T14:05:09Z
  const size_t at = s.find('T');
  // Any other shape is returned as formatted.
  if (at == std::string::npos || !s.ends_with('Z')) return s;
  s[at] = ' ';
  s.pop_back();
  return s;
}

std::string utcDateMinutes(const Time& t) {
  std::string s = utcDateTime(t);
  // Drops the seconds, ":09" in "2025-03-07 14:05:09".
  return s.size() >= 3 ? s.substr(0, s.size() - 3) : s;
}

std::string utcClock(const Time& t) {
  std::string s = utcDateTime(t);
  const size_t space = s.rfind(' ');
  return space == std::string::npos ? s : s.substr(space + 1);
}

void pollEvery(const Context& ctx, Duration interval, const std::function<void()>& poll) {
  Time next = ctx.now().add(interval);
  for (;;) {
    if (ctx.cancel.done()) return;
    poll();
    if (ctx.cancel.done()) return;
    const Time now = ctx.now();
    if (now < next) {
      Duration wait = next.sub(now);
      if (wait > interval) {  // the wall clock went back: wait one interval from now
        wait = interval;
        next = now.add(interval);
      }
      // A false return from sleepFor ends the loop without another poll.
      if (!ctx.cancel.sleepFor(wait)) return;
      next = next.add(interval);
    } else {
      // The tick fell due during the poll and is taken now; the ones after it are dropped.
      const auto missed = now.sub(next) / interval;
      next = next.add(interval * (missed + 1));
    }
  }
}

Status refuseLiveJSON(bool asJSON, std::string_view command, std::string_view alternative) {
  if (!asJSON) return {};
  if (alternative.empty()) return fail(errorf("`%s` is a live stream, so --json is refused: %w", command, ErrUsage));
  return fail(errorf("`%s` is a live stream, so --json is refused; use `%s`: %w", command, alternative, ErrUsage));
}

}  // namespace tb
