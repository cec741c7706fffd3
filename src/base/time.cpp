#include "base/time.hpp"

#include <array>
#include <limits>
#include <optional>

namespace tb {

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
  int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
  unsigned hour, minute, second;
  unsigned weekday;  // 0 = Sunday
};

Civil civilFromSeconds(int64_t secs) {
  int64_t days = secs / 86400;
  int64_t rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    days--;
  }
  Civil c{};
  c.hour = static_cast<unsigned>(rem / 3600);
  c.minute = static_cast<unsigned>(rem / 60 % 60);
  c.second = static_cast<unsigned>(rem % 60);
  c.weekday = static_cast<unsigned>(days >= -4 ? (days + 4) % 7 : (days + 5) % 7 + 6);
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  c.day = doy - (153 * mp + 2) / 5 + 1;
  c.month = mp < 10 ? mp + 3 : mp - 9;
  c.year = static_cast<int64_t>(yoe) + era * 400 + (c.month <= 2);
  return c;
}

bool isLeap(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

unsigned daysIn(unsigned month, int64_t year) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

constexpr std::array<std::string_view, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The time package's own quoting in its error texts: every byte outside printable
// ASCII as \xNN, backslash before " and \.
std::string timeQuote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x80 || c < ' ') {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

// Reads exactly `n` digits at s[pos..] into v.
bool fixedDigits(std::string_view s, size_t pos, size_t n, int& v) {
  if (pos + n > s.size()) return false;
  v = 0;
  for (size_t i = pos; i < pos + n; i++) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  return true;
}

void put2(std::string& out, unsigned v) {
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}

void putYear(std::string& out, int64_t y) {
  if (y < 0) {
    out += '-';
    y = -y;
  }
  std::string digits = std::to_string(y);
  if (digits.size() < 4) out.append(4 - digits.size(), '0');
  out += digits;
}

// "15:04:05"
void putClock(std::string& out, const Civil& c) {
  put2(out, c.hour);
  out += ':';
  put2(out, c.minute);
  out += ':';
  put2(out, c.second);
}

// "2006-01-02T15:04:05"
void putDateTime(std::string& out, const Civil& c) {
  putYear(out, c.year);
  out += '-';
  put2(out, c.month);
  out += '-';
  put2(out, c.day);
  out += 'T';
  putClock(out, c);
}

void putNanos(std::string& out, int32_t nsec) {
  if (nsec == 0) return;
  char digits[9];
  int32_t v = nsec;
  for (int i = 8; i >= 0; i--) {
    digits[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  int len = 9;
  while (len > 0 && digits[len - 1] == '0') len--;
  out += '.';
  out.append(digits, static_cast<size_t>(len));
}

void putOffset(std::string& out, int32_t offset) {
  if (offset == 0) {
    out += 'Z';
    return;
  }
  int32_t mins = offset / 60;
  if (mins < 0) {
    out += '-';
    mins = -mins;
  } else {
    out += '+';
  }
  put2(out, static_cast<unsigned>(mins / 60));
  out += ':';
  put2(out, static_cast<unsigned>(mins % 60));
}

// "Mon, 02 Jan 2006 15:04:05 " (the zone is the caller's).
std::string dayMonthLayout(const Time& t) {
  const Civil c = civilFromSeconds(t.sec);
  std::string out;
  out.reserve(32);
  out += kShortDays[c.weekday];
  out += ", ";
  put2(out, c.day);
  out += ' ';
  out += kShortMonths[c.month - 1];
  out += ' ';
  putYear(out, c.year);
  out += ' ';
  putClock(out, c);
  out += ' ';
  return out;
}

int64_t toNanos(int64_t sec, int64_t nsec, bool& overflow) {
  int64_t out;
  overflow = __builtin_mul_overflow(sec, kNanosPerSecond, &out) || __builtin_add_overflow(out, nsec, &out);
  return out;
}

// A small cursor over the text of an HTTP date.
struct Scanner {
  std::string_view s;
  size_t pos = 0;

  bool lit(std::string_view want) {
    if (s.substr(pos, want.size()) != want) return false;
    pos += want.size();
    return true;
  }
  // One of `names`, compared without regard to ASCII case; returns its index.
  template <size_t N>
  bool name(const std::array<std::string_view, N>& names, unsigned& index) {
    for (size_t i = 0; i < N; i++) {
      const std::string_view n = names[i];
      if (pos + n.size() > s.size()) continue;
      bool same = true;
      for (size_t k = 0; k < n.size() && same; k++) {
        same = (s[pos + k] | 0x20) == (n[k] | 0x20);
      }
      if (same) {
        pos += n.size();
        index = static_cast<unsigned>(i);
        return true;
      }
    }
    return false;
  }
  bool digits(size_t n, int& v) {
    if (!fixedDigits(s, pos, n, v)) return false;
    pos += n;
    return true;
  }
  // One or two digits.
  bool num12(int& v) {
    if (pos >= s.size() || s[pos] < '0' || s[pos] > '9') return false;
    v = s[pos++] - '0';
    if (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') v = v * 10 + (s[pos++] - '0');
    return true;
  }
  bool atEnd() const { return pos == s.size(); }
};

// hh:mm:ss with a one- or two-digit hour, as Go's "15:04:05".
bool clock(Scanner& sc, int& h, int& m, int& s) {
  return sc.num12(h) && sc.lit(":") && sc.digits(2, m) && sc.lit(":") && sc.digits(2, s);
}

std::optional<Time> fromFields(int64_t year, int month, int day, int hour, int minute, int second) {
  if (month < 1 || month > 12) return std::nullopt;
  if (day < 1 || static_cast<unsigned>(day) > daysIn(static_cast<unsigned>(month), year)) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return Time{days * 86400 + hour * 3600 + minute * 60 + second, 0, 0};
}

}  // namespace

Time Time::add(Duration d) const {
  const int64_t n = d.count();
  int64_t s = sec + n / kNanosPerSecond;
  int64_t ns = nsec + n % kNanosPerSecond;
  if (ns >= kNanosPerSecond) {
    s++;
    ns -= kNanosPerSecond;
  } else if (ns < 0) {
    s--;
    ns += kNanosPerSecond;
  }
  return Time{s, static_cast<int32_t>(ns), offset};
}

Duration Time::sub(const Time& earlier) const {
  // Saturates at the ends of the Duration range, as Go's Time.Sub does.
  bool overflow = false;
  int64_t ds;
  if (__builtin_sub_overflow(sec, earlier.sec, &ds)) {
    overflow = true;
  }
  int64_t out = 0;
  if (!overflow) out = toNanos(ds, static_cast<int64_t>(nsec) - earlier.nsec, overflow);
  if (overflow) {
    return *this < earlier ? Duration(std::numeric_limits<int64_t>::min())
                           : Duration(std::numeric_limits<int64_t>::max());
  }
  return Duration(out);
}

Time Time::fromSystem(std::chrono::system_clock::time_point tp) {
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
  int64_t s = ns / kNanosPerSecond;
  int64_t r = ns % kNanosPerSecond;
  if (r < 0) {
    r += kNanosPerSecond;
    s--;
  }
  return Time{s, static_cast<int32_t>(r), 0};
}

Result<Time> parseRFC3339(std::string_view text) {
  const auto bad = [&] { return fail("parsing time " + timeQuote(text) + " as RFC 3339"); };
  const std::string_view s = text;
  int year, month, day, hour, minute, second;
  if (s.size() < 20 || !fixedDigits(s, 0, 4, year) || s[4] != '-' || !fixedDigits(s, 5, 2, month) ||
      s[7] != '-' || !fixedDigits(s, 8, 2, day) || s[10] != 'T' || !fixedDigits(s, 11, 2, hour) ||
      s[13] != ':' || !fixedDigits(s, 14, 2, minute) || s[16] != ':' || !fixedDigits(s, 17, 2, second)) {
    return bad();
  }
  std::optional<Time> t = fromFields(year, month, day, hour, minute, second);
  if (!t) return bad();
  size_t pos = 19;
  if (s[pos] == '.') {
    pos++;
    int32_t nsec = 0;
    size_t n = 0;
    // Any number of digits, as RFC 3339 allows; those past the ninth are dropped (Go too).
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (++n <= 9) nsec = nsec * 10 + (s[pos] - '0');
      pos++;
    }
    if (n == 0) return bad();
    for (size_t i = n; i < 9; i++) nsec *= 10;
    t->nsec = nsec;
  }
  const std::string_view zone = s.substr(pos);
  if (zone == "Z") return *t;
  int oh, om;
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !fixedDigits(zone, 1, 2, oh) ||
      zone[3] != ':' || !fixedDigits(zone, 4, 2, om) || oh > 23 || om > 59) {
    return bad();
  }
  const int32_t offset = (zone[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  t->sec -= offset;
  t->offset = offset;
  return *t;
}

std::string formatRFC3339Nano(const Time& t) {
  std::string out;
  out.reserve(30);
  putDateTime(out, civilFromSeconds(t.sec));
  putNanos(out, t.nsec);
  out += 'Z';
  return out;
}

std::string formatRFC3339(const Time& t) {
  std::string out;
  out.reserve(20);
  putDateTime(out, civilFromSeconds(t.sec));
  out += 'Z';
  return out;
}

std::string formatRFC3339NanoKeepOffset(const Time& t) {
  std::string out;
  out.reserve(35);
  putDateTime(out, civilFromSeconds(t.sec + t.offset));
  putNanos(out, t.nsec);
  putOffset(out, t.offset);
  return out;
}

std::string formatRFC1123(const Time& t) { return dayMonthLayout(t) + "UTC"; }

std::string formatHTTPDate(const Time& t) { return dayMonthLayout(t) + "GMT"; }

Result<Time> parseHTTPDate(std::string_view text) {
  int day, year, hour, minute, second;
  unsigned wd, mon;
  // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
  {
    Scanner sc{text};
    if (sc.name(kShortDays, wd) && sc.lit(", ") && sc.digits(2, day) && sc.lit(" ") &&
        sc.name(kShortMonths, mon) && sc.lit(" ") && sc.digits(4, year) && sc.lit(" ") &&
        clock(sc, hour, minute, second) && sc.lit(" GMT") && sc.atEnd()) {
      if (auto t = fromFields(year, static_cast<int>(mon) + 1, day, hour, minute, second)) return *t;
    }
  }
  // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"; two-digit years 69-99 are 19xx.
  {
    Scanner sc{text};
    if (sc.name(kLongDays, wd) && sc.lit(", ") && sc.digits(2, day) && sc.lit("-") &&
        sc.name(kShortMonths, mon) && sc.lit("-") && sc.digits(2, year) && sc.lit(" ") &&
        clock(sc, hour, minute, second) && sc.lit(" GMT") && sc.atEnd()) {
      year += year >= 69 ? 1900 : 2000;
      if (auto t = fromFields(year, static_cast<int>(mon) + 1, day, hour, minute, second)) return *t;
    }
  }
  // asctime: "Sun Nov  6 08:49:37 1994" (the day padded with a space).
  {
    Scanner sc{text};
    if (sc.name(kShortDays, wd) && sc.lit(" ") && sc.name(kShortMonths, mon) && sc.lit(" ")) {
      sc.lit(" ");
      if (sc.num12(day) && sc.lit(" ") && clock(sc, hour, minute, second) && sc.lit(" ") &&
          sc.digits(4, year) && sc.atEnd()) {
        if (auto t = fromFields(year, static_cast<int>(mon) + 1, day, hour, minute, second)) return *t;
      }
    }
  }
  return fail("parsing time " + timeQuote(text) + " as an HTTP date");
}

namespace {

// Go's fmtFrac: the fraction of v/10^prec, trailing zeros dropped, with its point.
// Writes right to left ending at `w`; returns the new start and leaves the integer part in v.
size_t fmtFrac(char* buf, size_t w, uint64_t& v, int prec) {
  bool print = false;
  for (int i = 0; i < prec; i++) {
    const uint64_t digit = v % 10;
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  return w;
}

size_t fmtInt(char* buf, size_t w, uint64_t v) {
  if (v == 0) {
    buf[--w] = '0';
    return w;
  }
  while (v > 0) {
    buf[--w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return w;
}

}  // namespace

std::string formatDuration(Duration d) {
  char buf[32];
  size_t w = sizeof buf;
  const int64_t n = d.count();
  uint64_t u = static_cast<uint64_t>(n);
  const bool neg = n < 0;
  if (neg) u = ~u + 1;
  if (u < 1000000000ULL) {
    int prec = 0;
    buf[--w] = 's';
    if (u == 0) return "0s";
    if (u < 1000ULL) {
      prec = 0;
      buf[--w] = 'n';
    } else if (u < 1000000ULL) {
      prec = 3;
      buf[--w] = '\xB5';  // U+00B5 MICRO SIGN, 0xC2 0xB5
      buf[--w] = '\xC2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    w = fmtFrac(buf, w, u, prec);
    w = fmtInt(buf, w, u);
  } else {
    buf[--w] = 's';
    w = fmtFrac(buf, w, u, 9);
    w = fmtInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      w = fmtInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        w = fmtInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - w);
}

Result<Duration> parseDuration(std::string_view text) {
  // [-+]?([0-9]*(\.[0-9]*)?[a-z]+)+
  const std::string_view orig = text;
  const auto invalid = [&] { return fail("time: invalid duration " + timeQuote(orig)); };
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  std::string_view s = text;
  uint64_t d = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return Duration(0);
  if (s.empty()) return invalid();
  while (!s.empty()) {
    uint64_t v = 0, f = 0;
    double scale = 1;
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return invalid();
    // [0-9]*
    size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
      if (v > kLimit / 10) return invalid();
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > kLimit) return invalid();
    }
    const bool pre = i > 0;
    s.remove_prefix(i);
    // (\.[0-9]*)?
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      bool overflow = false;
      size_t k = 0;
      for (; k < s.size() && s[k] >= '0' && s[k] <= '9'; k++) {
        if (overflow) continue;
        if (f > (kLimit - 1) / 10) {
          overflow = true;
          continue;
        }
        const uint64_t y = f * 10 + static_cast<uint64_t>(s[k] - '0');
        if (y > kLimit) {
          overflow = true;
          continue;
        }
        f = y;
        scale *= 10;
      }
      post = k > 0;
      s.remove_prefix(k);
    }
    if (!pre && !post) return invalid();
    // The unit: everything up to the next digit or point.
    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !(s[u] >= '0' && s[u] <= '9')) u++;
    if (u == 0) return fail("time: missing unit in duration " + timeQuote(orig));
    const std::string_view unitText = s.substr(0, u);
    s.remove_prefix(u);
    uint64_t unit;
    if (unitText == "ns") {
      unit = 1;
    } else if (unitText == "us" || unitText == "\u00b5s" || unitText == "\u03bcs") {
      unit = 1000;
    } else if (unitText == "ms") {
      unit = 1000000;
    } else if (unitText == "s") {
      unit = 1000000000;
    } else if (unitText == "m") {
      unit = 60ULL * 1000000000;
    } else if (unitText == "h") {
      unit = 3600ULL * 1000000000;
    } else {
      return fail("time: unknown unit " + timeQuote(unitText) + " in duration " + timeQuote(orig));
    }
    if (v > kLimit / unit) return invalid();
    v *= unit;
    if (f > 0) {
      // A double keeps fractions of hours exact to the nanosecond.
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kLimit) return invalid();
    }
    d += v;
    if (d > kLimit) return invalid();
  }
  if (neg) return Duration(static_cast<int64_t>(~d + 1));
  if (d > kLimit - 1) return invalid();
  return Duration(static_cast<int64_t>(d));
}

}  // namespace tb
