#include "base/time.hpp"

#include <gtest/gtest.h>

namespace tb {
namespace {

using namespace std::chrono_literals;

Time mustParse(std::string_view text) {
  auto t = parseRFC3339(text);
  EXPECT_TRUE(t.has_value()) << text;
  return t.value_or(Time{});
}

TEST(RFC3339, ParsesFractionsAndOffsetsAndFormatsEachWay) {
  struct Case {
    const char* in;
    int64_t sec;
    int32_t nsec;
    int32_t offset;
    const char* nanoUTC;
    const char* wholeUTC;
    const char* keepOffset;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0, 0, 0, "1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z"},
      {"2024-05-01T10:00:00.500+02:00", 1714550400, 500000000, 7200, "2024-05-01T08:00:00.5Z",
       "2024-05-01T08:00:00Z", "2024-05-01T10:00:00.5+02:00"},
      {"2024-05-01T08:00:00.123456789Z", 1714550400, 123456789, 0, "2024-05-01T08:00:00.123456789Z",
       "2024-05-01T08:00:00Z", "2024-05-01T08:00:00.123456789Z"},
      {"2024-05-01T08:00:00.000Z", 1714550400, 0, 0, "2024-05-01T08:00:00Z", "2024-05-01T08:00:00Z",
       "2024-05-01T08:00:00Z"},
      {"2024-05-01T08:00:00.0000001Z", 1714550400, 100, 0, "2024-05-01T08:00:00.0000001Z",
       "2024-05-01T08:00:00Z", "2024-05-01T08:00:00.0000001Z"},
      // Digits past the nanosecond are dropped, not rounded.
      {"2024-05-01T08:00:00.1234567899+01:00", 1714546800, 123456789, 3600, "2024-05-01T07:00:00.123456789Z",
       "2024-05-01T07:00:00Z", "2024-05-01T08:00:00.123456789+01:00"},
      // A negative offset crossing midnight and a year boundary.
      {"2023-12-31T22:30:00-05:30", 1704081600, 0, -19800, "2024-01-01T04:00:00Z", "2024-01-01T04:00:00Z",
       "2023-12-31T22:30:00-05:30"},
      {"2024-02-29T23:59:59+00:00", 1709251199, 0, 0, "2024-02-29T23:59:59Z", "2024-02-29T23:59:59Z",
       "2024-02-29T23:59:59Z"},
      {"1969-12-31T23:59:59.999999999Z", -1, 999999999, 0, "1969-12-31T23:59:59.999999999Z",
       "1969-12-31T23:59:59Z", "1969-12-31T23:59:59.999999999Z"},
      {"0001-01-01T00:00:00Z", -62135596800, 0, 0, "0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z",
       "0001-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59Z", 253402300799, 0, 0, "9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z",
       "9999-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) {
    const Time t = mustParse(c.in);
    EXPECT_EQ(t.sec, c.sec) << c.in;
    EXPECT_EQ(t.nsec, c.nsec) << c.in;
    EXPECT_EQ(t.offset, c.offset) << c.in;
    EXPECT_EQ(formatRFC3339Nano(t), c.nanoUTC) << c.in;
    EXPECT_EQ(formatRFC3339(t), c.wholeUTC) << c.in;
    EXPECT_EQ(formatRFC3339NanoKeepOffset(t), c.keepOffset) << c.in;
  }
}

TEST(RFC3339, RejectsWhatGoRejects) {
  const char* bad[] = {
      "",
      "2024-05-01",
      "2024-05-01T08:00:00",         // no zone
      "2024-05-01t08:00:00Z",        // lower-case t
      "2024-05-01T08:00:00z",        // lower-case z
      "2024-05-01 08:00:00Z",
      "2024-05-01T08:00:00.Z",       // point without digits
      "2024-05-01T08:00:00,5Z",      // comma separator
      "2024-05-01T08:00:00+0200",
      "2024-05-01T08:00:00+02",
      "2024-05-01T08:00:00+24:00",
      "2024-05-01T08:00:00+02:60",
      "2024-05-01T08:00:00Z ",
      "2024-13-01T08:00:00Z",
      "2024-00-01T08:00:00Z",
      "2023-02-29T08:00:00Z",        // not a leap year
      "2024-04-31T08:00:00Z",
      "2024-05-01T24:00:00Z",
      "2024-05-01T08:60:00Z",
      "2024-05-01T08:00:60Z",        // no leap seconds
      "2024-5-01T08:00:00Z",
      "+2024-05-01T08:00:00Z",
  };
  for (const char* in : bad) {
    EXPECT_FALSE(parseRFC3339(in).has_value()) << in;
  }
  auto err = parseRFC3339("yesterday \"noon\"\xff");
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error().message(), R"(parsing time "yesterday \"noon\"\xff" as RFC 3339)");
}

TEST(RFC3339, InstantsCompareWhateverTheOffset) {
  EXPECT_EQ(mustParse("2024-05-01T10:00:00+02:00"), mustParse("2024-05-01T08:00:00Z"));
  EXPECT_LT(mustParse("2024-05-01T08:00:00Z"), mustParse("2024-05-01T08:00:00.000000001Z"));
  EXPECT_TRUE(Time{}.isZero());
}

TEST(Time, AddSubAndFromSystem) {
  const Time t = mustParse("2024-05-01T08:00:00.900+02:00");
  const Time later = t.add(1500ms);
  EXPECT_EQ(formatRFC3339NanoKeepOffset(later), "2024-05-01T08:00:02.4+02:00");
  EXPECT_EQ(later.sub(t), 1500ms);
  EXPECT_EQ(t.sub(later), -1500ms);
  EXPECT_EQ(formatRFC3339Nano(t.add(-901ms)), "2024-05-01T05:59:59.999Z");
  // Saturates instead of wrapping around.
  const Time far{INT64_MAX / 2, 0, 0};
  EXPECT_EQ(far.sub(Time{}), Duration::max());
  EXPECT_EQ(Time{}.sub(far), Duration::min());

  const auto tp = std::chrono::system_clock::time_point(std::chrono::nanoseconds(-1));
  const Time before = Time::fromSystem(tp);
  EXPECT_EQ(before.sec, -1);
  EXPECT_EQ(before.nsec, 999999999);
}

TEST(RFC1123AndHTTPDate, FormatWithWeekdayAndZone) {
  struct Case {
    const char* in;
    const char* rfc1123;
    const char* http;
  } cases[] = {
      {"2006-01-02T15:04:05Z", "Mon, 02 Jan 2006 15:04:05 UTC", "Mon, 02 Jan 2006 15:04:05 GMT"},
      {"1994-11-06T08:49:37Z", "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 06 Nov 1994 08:49:37 GMT"},
      {"2024-02-29T23:59:59.9+01:00", "Thu, 29 Feb 2024 22:59:59 UTC", "Thu, 29 Feb 2024 22:59:59 GMT"},
      {"1969-12-31T23:59:59Z", "Wed, 31 Dec 1969 23:59:59 UTC", "Wed, 31 Dec 1969 23:59:59 GMT"},
      {"2000-03-01T00:00:00Z", "Wed, 01 Mar 2000 00:00:00 UTC", "Wed, 01 Mar 2000 00:00:00 GMT"},
  };
  for (const Case& c : cases) {
    const Time t = mustParse(c.in);
    EXPECT_EQ(formatRFC1123(t), c.rfc1123);
    EXPECT_EQ(formatHTTPDate(t), c.http);
    auto back = parseHTTPDate(c.http);
    ASSERT_TRUE(back.has_value()) << c.http;
    EXPECT_EQ(back->sec, t.sec);
  }
}

TEST(HTTPDate, ParsesTheThreeFormsAndRejectsOthers) {
  const int64_t want = 784111777;  // 1994-11-06T08:49:37Z
  for (const char* in : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                         "Sun Nov  6 08:49:37 1994", "sun, 06 nov 1994 08:49:37 GMT"}) {
    auto t = parseHTTPDate(in);
    ASSERT_TRUE(t.has_value()) << in;
    EXPECT_EQ(t->sec, want) << in;
    EXPECT_EQ(t->nsec, 0);
  }
  auto y2k = parseHTTPDate("Tuesday, 01-Jan-30 00:00:00 GMT");
  ASSERT_TRUE(y2k.has_value());
  EXPECT_EQ(formatRFC3339(*y2k), "2030-01-01T00:00:00Z");
  auto asc = parseHTTPDate("Thu Feb 29 12:00:00 2024");
  ASSERT_TRUE(asc.has_value());
  EXPECT_EQ(formatRFC3339(*asc), "2024-02-29T12:00:00Z");

  for (const char* in : {"", "2", "-1", "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 06 Nov 1994 08:49:37 +0000",
                         "Sun, 6 Nov 1994 08:49:37 GMT", "Sun, 31 Nov 1994 08:49:37 GMT",
                         "Sun, 06 Nov 1994 25:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT extra",
                         "Sun Nov  6 08:49:37 94", "1994-11-06T08:49:37Z"}) {
    EXPECT_FALSE(parseHTTPDate(in).has_value()) << in;
  }
  EXPECT_EQ(parseHTTPDate("soon").error().message(), R"(parsing time "soon" as an HTTP date)");
}

TEST(Duration, StringMatchesGo) {
  struct Case {
    Duration d;
    const char* want;
  } cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {999ns, "999ns"},
      {1500ns, "1.5µs"},
      {1us, "1µs"},
      {87ms, "87ms"},
      {1204ms, "1.204s"},
      {45s, "45s"},
      {125s, "2m5s"},
      {3603s, "1h0m3s"},
      {-60s, "-1m0s"},
      {-1ns, "-1ns"},
      {90min, "1h30m0s"},
      {1h + 1ns, "1h0m0.000000001s"},
      {100h, "100h0m0s"},
      {Duration::max(), "2562047h47m16.854775807s"},
      {Duration::min(), "-2562047h47m16.854775808s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatDuration(c.d), c.want) << c.d.count();
  }
}

TEST(Duration, ParseMatchesGo) {
  struct Case {
    const char* in;
    Duration want;
  } cases[] = {
      {"0", 0ns},
      {"-0", 0ns},
      {"+0", 0ns},
      {"0s", 0ns},
      {"400ms", 400ms},
      {"1m30s", 90s},
      {"1h", 1h},
      {"1.5h", 90min},
      {"+5s", 5s},
      {"-2s", -2s},
      {"1.5s", 1500ms},
      {".5s", 500ms},
      {"5.s", 5s},
      {"10ns", 10ns},
      {"3us", 3us},
      {"3µs", 3us},   // U+00B5
      {"3μs", 3us},   // U+03BC
      {"1h2m3s4ms5us6ns", 1h + 2min + 3s + 4ms + 5us + 6ns},
      {"0.000000001s", 1ns},
      {"0.1234567891s", 123456789ns},  // digits beyond nanoseconds dropped
      {"2562047h47m16.854775807s", Duration::max()},
      {"-2562047h47m16.854775808s", Duration::min()},
  };
  for (const Case& c : cases) {
    auto d = parseDuration(c.in);
    ASSERT_TRUE(d.has_value()) << c.in << ": " << d.error().message();
    EXPECT_EQ(*d, c.want) << c.in;
  }

  struct Bad {
    const char* in;
    const char* err;
  } bad[] = {
      {"", R"(time: invalid duration "")"},
      {"-", R"(time: invalid duration "-")"},
      {"1", R"(time: missing unit in duration "1")"},
      {"1x", R"(time: unknown unit "x" in duration "1x")"},
      {"1S", R"(time: unknown unit "S" in duration "1S")"},
      {"1sec", R"(time: unknown unit "sec" in duration "1sec")"},
      {"s", R"(time: invalid duration "s")"},
      {".s", R"(time: invalid duration ".s")"},
      {"1s2", R"(time: missing unit in duration "1s2")"},
      {" 1s", R"(time: invalid duration " 1s")"},
      {"1 s", R"(time: unknown unit " s" in duration "1 s")"},
      {"--1s", R"(time: invalid duration "--1s")"},
      {"1é", R"(time: unknown unit "\xc3\xa9" in duration "1\xc3\xa9")"},
      {"9223372036854775808ns", R"(time: invalid duration "9223372036854775808ns")"},
      {"2562048h", R"(time: invalid duration "2562048h")"},
      {"99999999999999999999s", R"(time: invalid duration "99999999999999999999s")"},
  };
  for (const Bad& b : bad) {
    auto d = parseDuration(b.in);
    ASSERT_FALSE(d.has_value()) << b.in;
    EXPECT_EQ(d.error().message(), b.err);
  }
}

}  // namespace
}  // namespace tb
