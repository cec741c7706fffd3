// What the live views of store activity share: times shown to people in UTC, and the
// polling loop of a stream that runs until the command is interrupted.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/time.hpp"
#include "cmdutil/context.hpp"

namespace tb {

// "2025-03-07 14:05:09", in UTC.
std::string utcDateTime(const Time& t);
// "2025-03-07 14:05", in UTC.
std::string utcDateMinutes(const Time& t);
// "14:05:09", in UTC.
std::string utcClock(const Time& t);

// A live stream is for a person, so --json is refused before anything else: the usage
// error "`COMMAND` is a live stream, so --json is refused; use `ALTERNATIVE`: usage",
// without the "; use" part when there is no scriptable alternative.
Status refuseLiveJSON(bool asJSON, std::string_view command, std::string_view alternative = {});

// Calls `poll` at once, then at every tick of `interval` on ctx.now's clock (a tick
// missed while a poll ran is taken at once and the ones after it dropped, as a ticker
// does; a clock set back waits one interval), until ctx.cancel is done; then returns.
// `poll` is never called again once the context is done.
void pollEvery(const Context& ctx, Duration interval, const std::function<void()>& poll);

}  // namespace tb
