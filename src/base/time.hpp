// Points in time and durations as the platform exchanges them: RFC 3339 with
// nanoseconds, RFC 1123, the three HTTP date forms, and Go's duration texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/format.hpp"

namespace tb {

// An instant with nanosecond precision and the UTC offset it was written with.
struct Time {
  int64_t sec = 0;     // seconds since 1970-01-01T00:00:00Z
  int32_t nsec = 0;    // 0..999999999
  int32_t offset = 0;  // seconds east of UTC, as given by the text it came from

  bool isZero() const { return sec == 0 && nsec == 0; }
  Time utc() const { return Time{sec, nsec, 0}; }
  // Instants compare equal whatever their offsets.
  friend bool operator==(const Time& a, const Time& b) { return a.sec == b.sec && a.nsec == b.nsec; }
  friend auto operator<=>(const Time& a, const Time& b) {
    return a.sec != b.sec ? a.sec <=> b.sec : a.nsec <=> b.nsec;
  }
  Time add(Duration d) const;
  Duration sub(const Time& earlier) const;
  static Time fromSystem(std::chrono::system_clock::time_point tp);
};

// RFC 3339 ("2024-05-01T10:00:00.500+02:00", "...Z"); fractional seconds of one digit or
// more, kept to the nanosecond (digits past the ninth are dropped, as Go does). Strict
// otherwise: "T" and "Z" in upper case, two-digit fields, no leap second.
// Error text: `parsing time "<text>" as RFC 3339`.
Result<Time> parseRFC3339(std::string_view text);
// In UTC with "Z", with the fractional digits needed (up to nine, trailing zeros dropped,
// none when the fraction is zero): Go's time.RFC3339Nano.
std::string formatRFC3339Nano(const Time& t);
// In UTC with "Z", no fraction: Go's time.RFC3339.
std::string formatRFC3339(const Time& t);
// Like formatRFC3339Nano but keeping the offset the time was written with ("+02:00").
std::string formatRFC3339NanoKeepOffset(const Time& t);
// "Mon, 02 Jan 2006 15:04:05 UTC" (Go's time.RFC1123 of a UTC time).
std::string formatRFC1123(const Time& t);
// The HTTP date forms: IMF-fixdate, RFC 850, asctime.
Result<Time> parseHTTPDate(std::string_view text);
// IMF-fixdate, "Mon, 02 Jan 2006 15:04:05 GMT".
std::string formatHTTPDate(const Time& t);

// Go's time.ParseDuration: "400ms", "1m30s", "1h", "1.5s", "-2s"; units ns us µs ms s m h.
Result<Duration> parseDuration(std::string_view text);
// Go's Duration.String: "2m5s", "1h0m3s", "45s", "0s", "87ms", "1.204s".
std::string formatDuration(Duration d);

}  // namespace tb
