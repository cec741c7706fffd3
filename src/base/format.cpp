#include "base/format.hpp"

#include <utf8proc.h>

#include "base/time.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tb {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

// Go's unicode.IsPrint: categories L, M, N, P, S and the ASCII space.
bool isPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  const utf8proc_category_t cat = utf8proc_category(static_cast<utf8proc_int32_t>(r));
  return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_SO;
}

void appendHex(std::string& out, uint32_t v, int digits) {
  for (int i = digits - 1; i >= 0; i--) out += kLowerHex[(v >> (4 * i)) & 0xF];
}

// strconv's appendEscapedRune.
void appendEscapedRune(std::string& out, char32_t r, char quoteChar) {
  if (r == static_cast<char32_t>(quoteChar) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (isPrint(r)) {
    appendRune(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    appendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    appendHex(out, r, 4);
  } else {
    out += "\\U";
    appendHex(out, r, 8);
  }
}

std::string quoteWith(std::string_view s, char quoteChar) {
  std::string out;
  out.reserve(s.size() + 2);
  out += quoteChar;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F && c != static_cast<unsigned char>(quoteChar) && c != '\\') {
      out += static_cast<char>(c);  // the common case
      i++;
      continue;
    }
    size_t width;
    const char32_t r = decodeRune(s.substr(i), width);
    if (width == 1 && r == kRuneError) {
      out += "\\x";
      appendHex(out, c, 2);
    } else {
      appendEscapedRune(out, r, quoteChar);
    }
    i += width;
  }
  out += quoteChar;
  return out;
}

bool unsafeRune(char32_t r) {
  return r < 0x20 || (r >= 0x7F && r <= 0x9F) || (r >= 0x202A && r <= 0x202E) || (r >= 0x2066 && r <= 0x2069);
}

void appendTermSafeText(std::string& out, std::string_view s, bool keepLines) {
  size_t i = 0;
  // Fast path: printable ASCII and tabs come back as they are.
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80 || c == 0x7F || (c < 0x20 && c != '\t' && !(keepLines && c == '\n'))) break;
    i++;
  }
  out.append(s.substr(0, i));
  if (i == s.size()) return;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t width = 1;
    const char32_t r = c < 0x80 ? c : decodeRune(s.substr(i), width);
    if (r == kRuneError && width == 1 && c >= 0x80) {
      out += "\\x";
      appendHex(out, c, 2);
    } else if (r == '\t' || (keepLines && r == '\n') || !unsafeRune(r)) {
      out.append(s.substr(i, width));
    } else if (r < 0x80) {
      switch (r) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
          out += "\\x";
          appendHex(out, r, 2);
      }
    } else {
      out += "\\u";
      appendHex(out, r, 4);
    }
    i += width;
  }
}

}  // namespace

std::string termSafe(std::string_view s) {
  std::string out;
  appendTermSafeText(out, s, false);
  return out;
}
std::string termSafeBody(std::string_view s) {
  std::string out;
  appendTermSafeText(out, s, true);
  return out;
}
void appendTermSafe(std::string& out, std::string_view s) { appendTermSafeText(out, s, false); }

namespace {

struct Spec {
  bool minus = false;
  bool plus = false;
  bool zero = false;
  bool space = false;
  bool sharp = false;
  size_t width = 0;
  bool hasWidth = false;
  int prec = -1;
};

void pad(std::string& out, std::string_view body, const Spec& sp) {
  const size_t n = runeCount(body);
  if (!sp.hasWidth || n >= sp.width) {
    out += body;
    return;
  }
  const size_t fill = sp.width - n;
  if (sp.minus) {
    out += body;
    out.append(fill, ' ');
  } else {
    out.append(fill, ' ');
    out += body;
  }
}

// Numbers pad with zeros after the sign when the "0" flag is given (and not "-").
void padNumber(std::string& out, std::string_view body, const Spec& sp) {
  if (sp.zero && !sp.minus && sp.hasWidth && body.size() < sp.width) {
    size_t signLen = (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
    out += body.substr(0, signLen);
    out.append(sp.width - body.size(), '0');
    out += body.substr(signLen);
    return;
  }
  pad(out, body, sp);
}

std::string signedDecimal(bool negative, uint64_t magnitude, const Spec& sp, int base, bool upper) {
  char buf[72];
  char* end = buf + sizeof buf;
  char* p = end;
  const char* digits = upper ? kUpperHex : kLowerHex;
  do {
    *--p = digits[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  std::string body;
  if (negative) {
    body += '-';
  } else if (sp.plus) {
    body += '+';
  } else if (sp.space) {
    body += ' ';
  }
  if (sp.sharp && base == 16) body += upper ? "0X" : "0x";
  body.append(p, end);
  return body;
}

std::string integerText(const FmtArg& a, const Spec& sp, int base, bool upper) {
  if (a.kind == FmtArg::Kind::Uint) return signedDecimal(false, a.u, sp, base, upper);
  const int64_t v = a.i;
  const uint64_t mag = v < 0 ? (~static_cast<uint64_t>(v) + 1) : static_cast<uint64_t>(v);
  return signedDecimal(v < 0, mag, sp, base, upper);
}

std::string floatSpecial(double v, const Spec& sp) {
  if (std::isnan(v)) return sp.plus ? "+NaN" : (sp.space ? " NaN" : "NaN");
  if (v > 0) return sp.space && !sp.plus ? " Inf" : "+Inf";
  return "-Inf";
}

// %f, %e with a precision (default 6), as printf rounds: to nearest on the exact
// binary value, ties to even.
std::string floatFixed(double v, const Spec& sp, char verb) {
  if (!std::isfinite(v)) return floatSpecial(v, sp);
  const int prec = sp.prec < 0 ? 6 : sp.prec;
  char fmtbuf[8] = {'%', 0};
  size_t k = 1;
  if (sp.plus) fmtbuf[k++] = '+';
  else if (sp.space) fmtbuf[k++] = ' ';
  fmtbuf[k++] = '.';
  fmtbuf[k++] = '*';
  fmtbuf[k++] = verb;
  fmtbuf[k] = 0;
  const int n = std::snprintf(nullptr, 0, fmtbuf, prec, v);
  std::string out(static_cast<size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, fmtbuf, prec, v);
  return out;
}

// %v and %g without precision: Go's shortest representation, in exponent form when
// the decimal exponent is below -4 or at least 6 (strconv's 'g' with precision -1).
std::string floatShortest(double v, const Spec& sp) {
  if (!std::isfinite(v)) return floatSpecial(v, sp);
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  const size_t e = sci.find('e');
  const int exp = std::atoi(sci.c_str() + e + 1);
  std::string body;
  if (exp < -4 || exp >= 6) {
    // Go writes at least two exponent digits: 1e+06, 1e-07.
    std::string mant = sci.substr(0, e);
    const char sign = sci[e + 1] == '-' ? '-' : '+';
    std::string digits = sci.substr(e + 2);
    if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
    body = mant + "e" + sign + digits;
  } else {
    res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    body.assign(buf, res.ptr);
  }
  if (body[0] != '-') {
    if (sp.plus) body.insert(0, "+");
    else if (sp.space) body.insert(0, " ");
  }
  return body;
}

const char* goTypeName(const FmtArg& a) {
  switch (a.kind) {
    case FmtArg::Kind::Str: return "string";
    case FmtArg::Kind::Int: return "int";
    case FmtArg::Kind::Uint: return "uint";
    case FmtArg::Kind::Float: return "float64";
    case FmtArg::Kind::Bool: return "bool";
    case FmtArg::Kind::Err: return "*errors.errorString";
    case FmtArg::Kind::Dur: return "time.Duration";
  }
  return "?";
}

// The default text of a value (%v).
std::string defaultText(const FmtArg& a, const Spec& sp) {
  switch (a.kind) {
    case FmtArg::Kind::Str: return std::string(a.s);
    case FmtArg::Kind::Int:
    case FmtArg::Kind::Uint: return integerText(a, sp, 10, false);
    case FmtArg::Kind::Float: return floatShortest(a.f, sp);
    case FmtArg::Kind::Bool: return a.b ? "true" : "false";
    case FmtArg::Kind::Err: return a.e->message();
    case FmtArg::Kind::Dur: return formatDuration(Duration(a.i));
  }
  return {};
}

// Go's "%!d(string=abc)" for a verb that does not fit the value.
void badVerb(std::string& out, char32_t verb, const FmtArg& a) {
  out += "%!";
  appendRune(out, verb);
  out += '(';
  out += goTypeName(a);
  out += '=';
  out += defaultText(a, Spec{});
  out += ')';
}

std::string truncateRunes(std::string_view s, int prec) {
  if (prec < 0) return std::string(s);
  size_t i = 0;
  for (int n = 0; n < prec && i < s.size(); n++) {
    size_t w;
    decodeRune(s.substr(i), w);
    i += w;
  }
  return std::string(s.substr(0, i));
}

std::string hexOfBytes(std::string_view s, bool upper) {
  const char* digits = upper ? kUpperHex : kLowerHex;
  std::string out;
  out.reserve(s.size() * 2);
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 0xF];
  }
  return out;
}

void formatOne(std::string& out, char32_t verb, const FmtArg& a, const Spec& sp,
               std::vector<Error>* wrapped) {
  using K = FmtArg::Kind;
  switch (verb) {
    case 'v':
    case 's':
      if (a.kind == K::Int || a.kind == K::Uint || a.kind == K::Float) {
        padNumber(out, defaultText(a, sp), sp);
      } else {
        pad(out, truncateRunes(defaultText(a, sp), sp.prec), sp);
      }
      return;
    case 'w':
      if (a.kind != K::Err) {
        badVerb(out, verb, a);
        return;
      }
      if (wrapped != nullptr) wrapped->push_back(*a.e);
      pad(out, a.e->message(), sp);
      return;
    case 'd':
      if (a.kind == K::Int || a.kind == K::Uint || a.kind == K::Dur) {
        padNumber(out, integerText(a, sp, 10, false), sp);
      } else {
        badVerb(out, verb, a);
      }
      return;
    case 'q':
      if (a.kind == K::Str || a.kind == K::Err || a.kind == K::Dur) {
        pad(out, quoteWith(truncateRunes(defaultText(a, sp), sp.prec), '"'), sp);
      } else if (a.kind == K::Int || a.kind == K::Uint) {
        // A character literal, as Go prints %q of an integer.
        const uint64_t v = a.kind == K::Int ? static_cast<uint64_t>(a.i) : a.u;
        pad(out, quoteRune(v > 0x10FFFF ? kRuneError : static_cast<char32_t>(v)), sp);
      } else {
        badVerb(out, verb, a);
      }
      return;
    case 'x':
    case 'X':
      if (a.kind == K::Int || a.kind == K::Uint || a.kind == K::Dur) {
        padNumber(out, integerText(a, sp, 16, verb == 'X'), sp);
      } else if (a.kind == K::Str || a.kind == K::Err) {
        const std::string text = a.kind == K::Str ? std::string(a.s) : a.e->message();
        pad(out, hexOfBytes(text, verb == 'X'), sp);
      } else {
        badVerb(out, verb, a);
      }
      return;
    case 'f':
    case 'F':
    case 'e':
    case 'g':
      if (a.kind == K::Float || a.kind == K::Int || a.kind == K::Uint) {
        const double v = a.kind == K::Float ? a.f : a.kind == K::Int ? static_cast<double>(a.i)
                                                                     : static_cast<double>(a.u);
        if (a.kind != K::Float) {
          badVerb(out, verb, a);
          return;
        }
        std::string body;
        if (verb == 'g' && sp.prec < 0) {
          body = floatShortest(v, sp);
        } else {
          body = floatFixed(v, sp, verb == 'F' ? 'f' : static_cast<char>(verb));
        }
        padNumber(out, body, sp);
      } else {
        badVerb(out, verb, a);
      }
      return;
    case 'c':
      if (a.kind == K::Int || a.kind == K::Uint) {
        const uint64_t v = a.kind == K::Int ? static_cast<uint64_t>(a.i) : a.u;
        const char32_t r = (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) ? kRuneError : static_cast<char32_t>(v);
        std::string ch;
        appendRune(ch, r);
        pad(out, ch, sp);
      } else {
        badVerb(out, verb, a);
      }
      return;
    case 't':
      if (a.kind == K::Bool) {
        pad(out, a.b ? "true" : "false", sp);
      } else {
        badVerb(out, verb, a);
      }
      return;
    default:
      badVerb(out, verb, a);
      return;
  }
}

}  // namespace

size_t runeCount(std::string_view s) {
  size_t n = 0;
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      i++;
    } else {
      size_t w;
      decodeRune(s.substr(i), w);
      i += w;
    }
    n++;
  }
  return n;
}

std::string padRight(std::string_view s, size_t width) {
  std::string out(s);
  const size_t n = runeCount(s);
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string padLeft(std::string_view s, size_t width) {
  const size_t n = runeCount(s);
  std::string out;
  if (n < width) out.append(width - n, ' ');
  out += s;
  return out;
}

std::string quote(std::string_view s) { return quoteWith(s, '"'); }

std::string quoteRune(char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  std::string out = "'";
  appendEscapedRune(out, r, '\'');
  out += '\'';
  return out;
}

std::string vsprintf(std::string_view format, std::span<const FmtArg> args,
                     std::vector<Error>* wrapped) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  size_t argi = 0;
  size_t i = 0;
  const size_t n = format.size();
  while (i < n) {
    const size_t pct = format.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, pct - i));
    i = pct + 1;
    Spec sp;
    // Flags.
    for (; i < n; i++) {
      const char c = format[i];
      if (c == '-') {
        sp.minus = true;
        sp.zero = false;
      } else if (c == '+') {
        sp.plus = true;
      } else if (c == '0') {
        sp.zero = !sp.minus;
      } else if (c == ' ') {
        sp.space = true;
      } else if (c == '#') {
        sp.sharp = true;
      } else {
        break;
      }
    }
    // Width: digits or '*'.
    if (i < n && format[i] == '*') {
      i++;
      if (argi < args.size() && args[argi].kind == FmtArg::Kind::Int) {
        int64_t w = args[argi++].i;
        if (w < 0) {
          sp.minus = true;
          sp.zero = false;
          w = -w;
        }
        sp.width = static_cast<size_t>(w);
        sp.hasWidth = true;
      } else {
        if (argi < args.size()) argi++;
        out += "%!(BADWIDTH)";
      }
    } else {
      while (i < n && format[i] >= '0' && format[i] <= '9') {
        sp.width = sp.width * 10 + static_cast<size_t>(format[i] - '0');
        if (sp.width > 1000000) sp.width = 1000000;
        sp.hasWidth = true;
        i++;
      }
    }
    // Precision.
    if (i < n && format[i] == '.') {
      i++;
      sp.prec = 0;
      if (i < n && format[i] == '*') {
        i++;
        if (argi < args.size() && args[argi].kind == FmtArg::Kind::Int && args[argi].i >= 0) {
          sp.prec = static_cast<int>(std::min<int64_t>(args[argi++].i, 1000000));
        } else {
          if (argi < args.size()) argi++;
          sp.prec = -1;
          out += "%!(BADPREC)";
        }
      } else {
        while (i < n && format[i] >= '0' && format[i] <= '9') {
          sp.prec = sp.prec * 10 + (format[i] - '0');
          if (sp.prec > 1000000) sp.prec = 1000000;
          i++;
        }
      }
    }
    if (i >= n) {
      out += "%!(NOVERB)";
      break;
    }
    size_t w;
    const char32_t verb = decodeRune(format.substr(i), w);
    i += w;
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (argi >= args.size()) {
      out += "%!";
      appendRune(out, verb);
      out += "(MISSING)";
      continue;
    }
    formatOne(out, verb, args[argi++], sp, wrapped);
  }
  return out;
}

std::string_view trimASCIISpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace tb
