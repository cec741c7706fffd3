// The YAML writer: a value in block style, keys in natural order (keyLess), strings
// quoted only where a reader would take them for something else.
#include "yaml/yaml.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/format.hpp"
#include "utf8proc.h"
#include "yaml/scalar.hpp"

namespace tb::yaml {
namespace {

using json::Value;

// ASCII letters are tested directly; any other rune counts when Unicode puts it in an uppercase,
// lowercase, titlecase, modifier or other letter category.
bool isLetter(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
  const auto c = utf8proc_category(static_cast<utf8proc_int32_t>(r));
  return c == UTF8PROC_CATEGORY_LU || c == UTF8PROC_CATEGORY_LL || c == UTF8PROC_CATEGORY_LT ||
         c == UTF8PROC_CATEGORY_LM || c == UTF8PROC_CATEGORY_LO;
}

bool isDigitRune(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return utf8proc_category(static_cast<utf8proc_int32_t>(r)) == UTF8PROC_CATEGORY_ND;
}

std::u32string runes(std::string_view s) {
  std::u32string out;
  while (!s.empty()) {
    size_t w = 1;
    out.push_back(decodeRune(s, w));
    s.remove_prefix(w);
  }
  return out;
}

// Words that some YAML reader (1.1 or 1.2) takes for a boolean or null.
bool isYaml11Word(std::string_view s) {
  static const std::unordered_set<std::string_view> words = {
      "y", "Y", "yes", "Yes", "YES", "n", "N", "no", "No", "NO", "true", "True", "TRUE", "false", "False", "FALSE",
      "on", "On", "ON", "off", "Off", "OFF", "null", "Null", "NULL", "~", "=", "<<"};
  return words.contains(s);
}

// Number-like text in YAML 1.1's looser forms too: underscores, binary, sexagesimal,
// leading dots and signs.
bool looksNumeric(std::string_view s) {
  if (s.empty()) return false;
  std::string_view t = s;
  if (t[0] == '-' || t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return false;
  if (isSpecialFloat(s)) return true;
  // Errs towards quoting: "1.2.3", "12:30" and "1a" all pass, because only the first character and
  // the allowed set are checked.
  if (!(isDigit(t[0]) || t[0] == '.')) return false;
  // Anything that starts like a number and holds only number characters.
  for (char c : t)
    if (!(isDigit(c) || c == '.' || c == '_' || c == ':' || c == 'e' || c == 'E' || c == '-' || c == '+' ||
          c == 'x' || c == 'o' || c == 'b' || isHex(c)))
      return false;
  return true;
}

// Rejects C0 and C1 controls, DEL, the byte order mark, U+FFFD, bidirectional controls and line or
// paragraph separators; these are escaped instead.
bool printableRune(char32_t r) {
  if (r < 0x20 || r == 0x7f) return false;
  if (r >= 0x80 && r <= 0x9f) return false;
  if (r == 0xfeff || r == 0xfffd || (r >= 0x202a && r <= 0x202e) || (r >= 0x2066 && r <= 0x2069)) return false;
  if (r == 0x2028 || r == 0x2029 || r == 0x85) return false;
  return true;
}

void writeDoubleQuoted(std::string& out, std::string_view s) {
  out += '"';
  while (!s.empty()) {
    size_t w = 1;
    const char32_t r = decodeRune(s, w);
    // A genuine U+FFFD is the three bytes EF BF BD, so only an undecodable byte is treated as
    // invalid; its first byte is written as \xNN.
    const bool invalid = r == 0xfffd && !(w == 3 && s.substr(0, 3) == "\xef\xbf\xbd");
    if (invalid) {
      out += sprintf("\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(s[0])));
    } else if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (r == '\n') {
      out += "\\n";
    } else if (r == '\t') {
      out += "\\t";
    } else if (r == '\r') {
      out += "\\r";
    } else if (r == 0) {
      out += "\\0";
    } else if (!printableRune(r)) {
      out += r < 0x100 ? sprintf("\\x%02x", static_cast<unsigned>(r)) : sprintf("\\u%04x", static_cast<unsigned>(r));
    } else {
      out.append(s.substr(0, w));
    }
    s.remove_prefix(w);
  }
  out += '"';
}

void writeScalarString(std::string& out, std::string_view s) {
  if (needsQuotes(s)) {
    writeDoubleQuoted(out, s);
  } else {
    out.append(s);
  }
}

// Only reached for values that are not blocks, so empty containers print in flow form as [] and
// {}.
void writeScalar(std::string& out, const Value& v) {
  switch (v.type()) {
    case json::Type::Null: out += "null"; break;
    case json::Type::Bool: out += v.asBool() ? "true" : "false"; break;
    case json::Type::Number: out += v.text(); break;
    case json::Type::String: writeScalarString(out, v.text()); break;
    case json::Type::Array: out += "[]"; break;
    case json::Type::Object: out += "{}"; break;
  }
}

bool isBlock(const Value& v) {
  return (v.isArray() && !v.items().empty()) || (v.isObject() && !v.members().empty());
}

void writeNode(std::string& out, const Value& v, size_t indent, bool firstInline);

// Sorts pointers to the members, leaving v untouched; keys that keyLess ranks equal keep their
// order. With firstInline, the first key follows an already written "- ".
void writeMapping(std::string& out, const Value& v, size_t indent, bool firstInline) {
  std::vector<const json::Member*> sorted;
  sorted.reserve(v.members().size());
  for (const auto& m : v.members()) sorted.push_back(&m);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const json::Member* a, const json::Member* b) { return keyLess(a->first, b->first); });
  bool first = true;
  for (const json::Member* m : sorted) {
    if (!(first && firstInline)) out.append(indent, ' ');
    first = false;
    writeScalarString(out, m->first);
    out += ':';
    // A non-empty container goes on the following lines, two spaces deeper: {a: {b: 1}} becomes
    // "a:\n  b: 1\n".
    if (isBlock(m->second)) {
      out += '\n';
      writeNode(out, m->second, indent + 2, false);
    } else {
      out += ' ';
      writeScalar(out, m->second);
      out += '\n';
    }
  }
}

void writeSequence(std::string& out, const Value& v, size_t indent, bool firstInline) {
  bool first = true;
  for (const Value& item : v.items()) {
    if (!(first && firstInline)) out.append(indent, ' ');
    first = false;
    out += "- ";
    if (isBlock(item)) {
      // A container item starts on the dash's line, and its later lines align under it, so [{a: 1,
      // b: 2}] becomes "- a: 1\n  b: 2\n".
      writeNode(out, item, indent + 2, true);
    } else {
      writeScalar(out, item);
      out += '\n';
    }
  }
}

void writeNode(std::string& out, const Value& v, size_t indent, bool firstInline) {
  if (v.isObject() && !v.members().empty()) return writeMapping(out, v, indent, firstInline);
  if (v.isArray() && !v.items().empty()) return writeSequence(out, v, indent, firstInline);
  if (!firstInline) out.append(indent, ' ');
  writeScalar(out, v);
  out += '\n';
}

}  // namespace

Result<std::string> write(const json::Value& v) {
  std::string out;
  writeNode(out, v, 0, false);
  return out;
}

bool needsQuotes(std::string_view s) {
  // Empty strings, words that a YAML 1.1 or 1.2 reader takes as boolean or null, and number-like
  // text would read back as another type.
  if (s.empty() || isYaml11Word(s) || looksNumeric(s)) return true;
  if (s.front() == ' ' || s.back() == ' ' || s.front() == '\t' || s.back() == '\t') return true;
  // Indicators that may not start a plain scalar.
  static constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
  // A reader gives each of these a meaning at the start of a scalar, so "-x", "&a" and "%s" are
  // quoted.
  if (kIndicators.find(s.front()) != std::string_view::npos) return true;
  // A trailing colon, or a colon before a space or tab, would make a key; a space or tab before #
  // starts a comment, so "a: b" and "x #y" are quoted.
  if (s.back() == ':') return true;
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos ||
      s.find(":\t") != std::string_view::npos || s.find("\t#") != std::string_view::npos)
    return true;
  // Anything but printable characters needs escapes.
  for (std::string_view rest = s; !rest.empty();) {
    size_t w = 1;
    const char32_t r = decodeRune(rest, w);
    // Same test as writeDoubleQuoted: an undecodable byte can be shown only through the
    // double-quoted \x escape.
    if (r == 0xfffd && !(w == 3 && rest.substr(0, 3) == "\xef\xbf\xbd")) return true;
    if (r == '\t' || !printableRune(r)) return true;
    rest.remove_prefix(w);
  }
  // The document markers.
  return s.starts_with("---") || s.starts_with("...");
}

namespace {

// A digit run's value as a number without a limit: each digit rune adds its distance
// from '0' (a digit of another script counts as that distance, as it always has).
class BigNumber {
 public:
  explicit BigNumber(uint32_t start) {
    if (start != 0) limbs_.push_back(start);
  }
  void push(char32_t digit) {
    // Multiplies by ten and adds the digit, carrying between 32-bit limbs; pushing '0' into zero
    // leaves it empty, so leading zeros add no limbs.
    uint64_t carry = static_cast<uint64_t>(digit) - '0';
    for (uint32_t& limb : limbs_) {
      const uint64_t v = uint64_t(limb) * 10 + carry;
      limb = static_cast<uint32_t>(v);
      carry = v >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<uint32_t>(carry));
  }
  int compare(const BigNumber& o) const {
    // With no leading zero limbs, more limbs means a larger value; equal counts compare from the
    // most significant limb down.
    if (limbs_.size() != o.limbs_.size()) return limbs_.size() < o.limbs_.size() ? -1 : 1;
    for (size_t k = limbs_.size(); k-- > 0;) {
      if (limbs_[k] != o.limbs_[k]) return limbs_[k] < o.limbs_[k] ? -1 : 1;
    }
    return 0;
  }

 private:
  std::vector<uint32_t> limbs_;  // least significant first, no leading zero limbs
};

}  // namespace

// Walks both keys rune by rune. At the first difference, two letters compare by code point, and
// other runes compare as digit runs by value, so "a9" sorts before "a10". A prefix sorts first.
bool keyLess(std::string_view a, std::string_view b) {
  const std::u32string ar = runes(a), br = runes(b);
  bool digits = false;
  for (size_t i = 0; i < ar.size() && i < br.size(); i++) {
    if (ar[i] == br[i]) {
      digits = isDigitRune(ar[i]);
      continue;
    }
    const bool al = isLetter(ar[i]), bl = isLetter(br[i]);
    if (al && bl) return ar[i] < br[i];
    // Letter against non-letter: right after a shared digit, the letter sorts first ("v1x" before
    // "v12", the shorter number); elsewhere the non-letter does ("a1" before "ab").
    if (al || bl) return digits ? al : bl;
    uint32_t start = 0;
    // Runs are valued from i, after their shared digits. When those shared digits hold a non-zero,
    // a differing '0' is significant, so both values get a leading 1: "a100" against "a19"
    // compares 100 with 19, not 0 with 9.
    if (ar[i] == '0' || br[i] == '0') {
      for (size_t j = i; j-- > 0 && isDigitRune(ar[j]);) {
        if (ar[j] != '0') {
          start = 1;
          break;
        }
      }
    }
    size_t ai = i, bi = i;
    // The runs' values exactly, however long: a value that wrapped around 64 bits would
    // make the order depend on the order the keys arrived in.
    BigNumber an(start), bn(start);
    for (; ai < ar.size() && isDigitRune(ar[ai]); ai++) an.push(ar[ai]);
    for (; bi < br.size() && isDigitRune(br[bi]); bi++) bn.push(br[bi]);
    if (int c = an.compare(bn); c != 0) return c < 0;
    // Equal values: the shorter run, which has fewer leading zeros, sorts first ("a7" before
    // "a07"), and after that the code point decides.
    if (ai != bi) return ai < bi;
    return ar[i] < br[i];
  }
  return ar.size() < br.size();
}

}  // namespace tb::yaml
