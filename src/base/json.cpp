// JSON: one scanner drives four sinks (the value builder, the validator, the
// compacting printer and the indenting printer), so that every reader of JSON text
// accepts and refuses exactly the same inputs with the same errors. The scanner
// keeps its own stack of open containers, so deep input costs heap, not C++ stack.
#include "base/json.hpp"

#include "base/format.hpp"
#include "base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tb::json {

// The text that raw spans point into, and the spans already cut from it.
struct Value::Source {
  explicit Source(std::string t) : text(std::move(t)) {}
  const std::string text;
  std::mutex mu;
  std::map<std::pair<size_t, uint32_t>, std::string> cuts;
};

// The writers' view of raw text, without cutting a copy of it.
struct Access {
  static std::string_view raw(const Value& v) {
    if (!v.src_) return {};
    const std::string_view text = v.src_->text;
    return v.rawLen_ == 0 ? text : text.substr(v.rawOff_, v.rawLen_);
  }
};

namespace {

constexpr char kHex[] = "0123456789abcdef";

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// ---------------------------------------------------------------------------
// Byte classes

// Inside a string literal: 0 plain ASCII, 1 quote, backslash or control, 2 >= 0x80.
constexpr auto kStringClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  for (int c = 0x80; c < 256; ++c) t[c] = 2;
  return t;
}();

// When writing a string: 0 written as it is, 1 escaped, 2 >= 0x80 (checked).
constexpr auto kWriteClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  for (unsigned char c : std::string_view("\"\\<>&")) t[c] = 1;
  for (int c = 0x80; c < 256; ++c) t[c] = 2;
  return t;
}();

// The bytes of a number or a literal (true, false, null).
constexpr auto kNumberByte = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("0123456789+-.eEtrufalsn")) t[c] = true;
  return t;
}();

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---------------------------------------------------------------------------
// Runs of bytes, sixteen at a time where SSE2 is there (every x86-64)

// Past the bytes of a string literal's inside that need no attention: p moves to
// the first quote, backslash or control byte, or to e. `high` is set when a byte of
// 0x80 or above was passed.
__attribute__((always_inline)) inline const char* skipStringRun(const char* p, const char* e, bool& high) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (e - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A signed compare with 0x20 finds the controls and the bytes of 0x80 and above.
    const unsigned below = unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(v, space)));
    const unsigned highs = unsigned(_mm_movemask_epi8(v));
    const unsigned stop =
        unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)))) |
        (below & ~highs);
    if (stop == 0) {
      high |= highs != 0;
      p += 16;
      continue;
    }
    const int at = __builtin_ctz(stop);
    high |= (highs & ((1u << at) - 1)) != 0;
    return p + at;
  }
#endif
  for (; p < e; ++p) {
    const uint8_t k = kStringClass[static_cast<unsigned char>(*p)];
    if (k == 1) break;
    high |= k == 2;
  }
  return p;
}

// A byte as Go's encoding/json names it in a syntax error: the rune of the same
// number, quoted as Go's strconv.QuoteRune does ('x', '\n', '\x01', 'ÿ').
std::string quoteChar(unsigned char c) { return quoteRune(char32_t(c)); }

// ---------------------------------------------------------------------------
// The scanner

struct ScanError {
  size_t offset = 0;
  std::string message;
  bool atEnd = false;  // "unexpected end of JSON input": no position
};

// Walks the text once and reports its structure to the sink:
//   beginObject(at) / beginArray(at)       at the opening bracket
//   item(first)                            before each array item and object key
//   key(s, e, plain)                       a member name, quotes included
//   endObject(after) / endArray(after)     just past the closing bracket
//   string(s, e, plain) / number(s, e) / literal(s, e)  a scalar's text
//   end(e)                                 the top-level value ended at e
// `plain` is true when the literal's text between the quotes is its decoded value
// (ASCII without escapes).
template <class Sink>
bool scan(std::string_view in, Sink& sink, ScanError& err) {
  const char* const b = in.data();
  const char* const e = b + in.size();
  const char* p = b;
  std::string open;  // one byte per open container: '{' or '['

  auto fail = [&](const char* at, std::string_view context) {
    err.offset = size_t(at - b);
    err.message = "invalid character " + quoteChar(static_cast<unsigned char>(*at)) + " ";
    err.message += context;
    return false;
  };
  auto atEnd = [&] {
    err.offset = in.size();
    err.message = "unexpected end of JSON input";
    err.atEnd = true;
    return false;
  };
  auto skipSpace = [&] {
    while (p < e && isSpace(*p)) ++p;
  };
  // p at the opening quote; on success p is just past the closing quote.
  auto string = [&](bool& plain) __attribute__((always_inline)) {
    plain = true;
    ++p;
    bool high = false;
    for (;;) {
      p = skipStringRun(p, e, high);
      if (p == e) return atEnd();
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c == '"') {
        ++p;
        if (high) plain = false;
        return true;
      }
      plain = false;
      if (c == '\\') {
        if (++p == e) return atEnd();
        switch (*p) {
          case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
            ++p;
            break;
          case 'u':
            ++p;
            for (int i = 0; i < 4; ++i, ++p) {
              if (p == e) return atEnd();
              if (hexValue(*p) < 0) return fail(p, "in \\u hexadecimal character escape");
            }
            break;
          default:
            return fail(p, "in string escape code");
        }
      } else {
        return fail(p, "in string literal");
      }
    }
  };
  auto number = [&] {
    if (*p == '-') {
      if (++p == e) return atEnd();
      if (!isDigit(*p)) return fail(p, "in numeric literal");
    }
    if (*p == '0') {
      ++p;
    } else {
      while (p < e && isDigit(*p)) ++p;
    }
    if (p < e && *p == '.') {
      if (++p == e) return atEnd();
      if (!isDigit(*p)) return fail(p, "after decimal point in numeric literal");
      while (p < e && isDigit(*p)) ++p;
    }
    if (p < e && (*p == 'e' || *p == 'E')) {
      if (++p == e) return atEnd();
      if (*p == '+' || *p == '-') {
        if (++p == e) return atEnd();
      }
      if (!isDigit(*p)) return fail(p, "in exponent of numeric literal");
      while (p < e && isDigit(*p)) ++p;
    }
    return true;
  };
  auto literal = [&](std::string_view word) {
    for (size_t i = 1; i < word.size(); ++i) {
      if (++p == e) return atEnd();
      if (*p != word[i]) {
        return fail(p, fmt::format("in literal {} (expecting {})", word,
                                   quoteChar(static_cast<unsigned char>(word[i]))));
      }
    }
    ++p;
    return true;
  };

  enum class State { Value, Key, After } state = State::Value;
  skipSpace();
  for (;;) {
    switch (state) {
      case State::Value: {
        if (p == e) return atEnd();
        const char* s = p;
        switch (*p) {
          case '{':
          case '[': {
            if (open.size() >= kMaxDepth) {
              err.offset = size_t(p - b);
              err.message = fmt::format("exceeded max depth of {}", kMaxDepth);
              return false;
            }
            const bool object = *p == '{';
            object ? sink.beginObject(s) : sink.beginArray(s);
            ++p;
            skipSpace();
            if (p == e) return atEnd();
            if (*p == (object ? '}' : ']')) {
              ++p;
              object ? sink.endObject(p) : sink.endArray(p);
              state = State::After;
              break;
            }
            open += object ? '{' : '[';
            sink.item(true);
            state = object ? State::Key : State::Value;
            break;
          }
          case '"': {
            bool plain;
            if (!string(plain)) return false;
            sink.string(s, p, plain);
            state = State::After;
            break;
          }
          case 't':
          case 'f':
          case 'n':
            if (!literal(*p == 't' ? "true" : *p == 'f' ? "false" : "null")) return false;
            sink.literal(s, p);
            state = State::After;
            break;
          default:
            if (*p != '-' && !isDigit(*p)) return fail(p, "looking for beginning of value");
            if (!number()) return false;
            sink.number(s, p);
            state = State::After;
        }
        break;
      }
      case State::Key: {
        if (p == e) return atEnd();
        if (*p != '"') return fail(p, "looking for beginning of object key string");
        const char* s = p;
        bool plain;
        if (!string(plain)) return false;
        sink.key(s, p, plain);
        skipSpace();
        if (p == e) return atEnd();
        if (*p != ':') return fail(p, "after object key");
        ++p;
        skipSpace();
        state = State::Value;
        break;
      }
      case State::After: {
        if (open.empty()) {
          const char* end = p;
          skipSpace();
          if (p != e) return fail(p, "after top-level value");
          sink.end(end);
          return true;
        }
        skipSpace();
        if (p == e) return atEnd();
        const bool object = open.back() == '{';
        if (*p == ',') {
          ++p;
          skipSpace();
          sink.item(false);
          state = object ? State::Key : State::Value;
        } else if (*p == (object ? '}' : ']')) {
          ++p;
          open.pop_back();
          object ? sink.endObject(p) : sink.endArray(p);
        } else {
          return fail(p, object ? "after object key:value pair" : "after array element");
        }
        break;
      }
    }
  }
}

// "msg (line 3, column 5)", or the bare message at the end of the input.
std::string describe(std::string_view in, const ScanError& err) {
  if (err.atEnd) return err.message;
  size_t line = 1, lineStart = 0;
  for (size_t i = 0; i < err.offset; ++i) {
    if (in[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return fmt::format("{} (line {}, column {})", err.message, line, err.offset - lineStart + 1);
}

// The value of a string literal's inside (between the quotes), already checked by
// the scanner: escapes decoded, lone surrogates and invalid UTF-8 as U+FFFD.
void decodeString(const char* s, const char* e, std::string& out) {
  out.clear();
  out.reserve(size_t(e - s));
  auto us = [](const char* h) {
    return uint32_t(hexValue(h[0]) << 12 | hexValue(h[1]) << 8 | hexValue(h[2]) << 4 | hexValue(h[3]));
  };
  while (s < e) {
    const char* run = s;
    while (s < e && kStringClass[static_cast<unsigned char>(*s)] == 0) ++s;
    out.append(run, s);
    if (s == e) break;
    const auto c = static_cast<unsigned char>(*s);
    if (c >= 0x80) {
      const size_t n = utf8SequenceLength(reinterpret_cast<const unsigned char*>(s),
                                  reinterpret_cast<const unsigned char*>(e));
      if (n) {
        out.append(s, n);
        s += n;
      } else {
        out += kReplacement;
        ++s;
      }
      continue;
    }
    // A backslash (the scanner lets nothing else through).
    const char esc = s[1];
    s += 2;
    switch (esc) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        uint32_t r = us(s);
        s += 4;
        if (r >= 0xD800 && r < 0xE000) {
          // A high surrogate followed by an escaped low one makes one rune; anything
          // else is U+FFFD and the next escape is read on its own.
          if (r < 0xDC00 && e - s >= 6 && s[0] == '\\' && s[1] == 'u') {
            const uint32_t lo = us(s + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
              r = 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
              s += 6;
            } else {
              r = 0xFFFD;
            }
          } else {
            r = 0xFFFD;
          }
        }
        appendRune(out, r);
        break;
      }
      default: out += esc;  // " \ /
    }
  }
}

// ---------------------------------------------------------------------------
// Writing

// Appends the text of a string literal token (quotes included) with Go's escaping
// of "<", ">", "&", U+2028 and U+2029, as Go's Marshal compacts a RawMessage.
void appendEscapedToken(std::string& out, const char* s, const char* e) {
  const char* run = s;
  for (const char* p = s; p < e; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '<' || c == '>' || c == '&') {
      out.append(run, p);
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      run = p + 1;
    } else if (c == 0xE2 && e - p >= 3 && static_cast<unsigned char>(p[1]) == 0x80 &&
               (static_cast<unsigned char>(p[2]) & ~1u) == 0xA8) {
      out.append(run, p);
      out += static_cast<unsigned char>(p[2]) == 0xA8 ? "\\u2028" : "\\u2029";
      p += 2;
      run = p + 1;
    }
  }
  out.append(run, e);
}

// Reprints scanned text: compact, or indented as Go's json.Indent does.
class Printer {
 public:
  Printer(std::string& out, bool escape) : out_(out), escape_(escape) {}
  Printer(std::string& out, bool escape, std::string_view prefix, std::string_view indent, size_t depth)
      : out_(out), escape_(escape), pretty_(true), prefix_(prefix), indent_(indent), depth_(depth) {}

  void beginObject(const char*) { open('{'); }
  void beginArray(const char*) { open('['); }
  void endObject(const char*) { close('}'); }
  void endArray(const char*) { close(']'); }
  void item(bool first) {
    empty_ = false;
    if (!first) out_ += ',';
    if (pretty_) newline(depth_);
  }
  void key(const char* s, const char* e, bool plain) {
    token(s, e, plain);
    out_ += pretty_ ? ": " : ":";
  }
  void string(const char* s, const char* e, bool plain) { token(s, e, plain); }
  void number(const char* s, const char* e) { out_.append(s, e); }
  void literal(const char* s, const char* e) { out_.append(s, e); }
  void end(const char*) {}

  // Starts the next value at `depth` (for raw text inside a written value).
  void startAt(size_t depth) {
    depth_ = depth;
    empty_ = false;
  }
  void newline(size_t depth) {
    out_ += '\n';
    out_ += prefix_;
    const size_t n = depth * indent_.size();
    while (pad_.size() < n) pad_ += indent_;
    out_.append(pad_, 0, n);
  }

 private:
  void open(char c) {
    out_ += c;
    ++depth_;
    empty_ = true;
  }
  void close(char c) {
    --depth_;
    if (pretty_ && !empty_) newline(depth_);
    empty_ = false;
    out_ += c;
  }
  void token(const char* s, const char* e, bool) {
    if (escape_) {
      appendEscapedToken(out_, s, e);
    } else {
      out_.append(s, e);
    }
  }

  std::string& out_;
  bool escape_;
  bool pretty_ = false;
  std::string_view prefix_, indent_;
  std::string pad_;  // indent_ repeated, for the deepest line so far
  size_t depth_ = 0;
  bool empty_ = false;
};

struct Validator {
  void beginObject(const char*) {}
  void beginArray(const char*) {}
  void endObject(const char*) {}
  void endArray(const char*) {}
  void item(bool) {}
  void key(const char*, const char*, bool) {}
  void string(const char*, const char*, bool) {}
  void number(const char*, const char*) {}
  void literal(const char*, const char*) {}
  void end(const char*) {}
};

void writeCompact(std::string& out, const Value& v);
void writePretty(std::string& out, Printer& printer, const Value& v, size_t depth);

// Writes v's raw text as Go writes a RawMessage; false (nothing written) when the
// text is not valid JSON.
bool writeRaw(std::string& out, std::string_view raw, Printer& printer) {
  const size_t mark = out.size();
  ScanError err;
  if (scan(raw, printer, err)) return true;
  out.resize(mark);
  return false;
}

void writeCompact(std::string& out, const Value& v) {
  if (v.hasRaw()) {
    Printer printer(out, true);
    if (writeRaw(out, Access::raw(v), printer)) return;
  }
  switch (v.type()) {
    case Type::Null: out += "null"; return;
    case Type::Bool: out += v.asBool() ? "true" : "false"; return;
    case Type::Number: out += v.text(); return;
    case Type::String: appendString(out, v.text()); return;
    case Type::Array: {
      out += '[';
      bool first = true;
      for (const Value& item : v.items()) {
        if (!first) out += ',';
        first = false;
        writeCompact(out, item);
      }
      out += ']';
      return;
    }
    case Type::Object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : v.members()) {
        if (!first) out += ',';
        first = false;
        appendString(out, key);
        out += ':';
        writeCompact(out, item);
      }
      out += '}';
      return;
    }
  }
}

void writePretty(std::string& out, Printer& printer, const Value& v, size_t depth) {
  if (v.hasRaw()) {
    printer.startAt(depth);
    if (writeRaw(out, Access::raw(v), printer)) return;
  }
  const bool array = v.isArray();
  if ((!array && !v.isObject()) || (array ? v.items().empty() : v.members().empty())) {
    writeCompact(out, v);
    return;
  }
  out += array ? '[' : '{';
  bool first = true;
  auto next = [&] {
    if (!first) out += ',';
    first = false;
    printer.newline(depth + 1);
  };
  if (array) {
    for (const Value& item : v.items()) {
      next();
      writePretty(out, printer, item, depth + 1);
    }
  } else {
    for (const auto& [key, item] : v.members()) {
      next();
      appendString(out, key);
      out += ": ";
      writePretty(out, printer, item, depth + 1);
    }
  }
  printer.newline(depth);
  out += array ? ']' : '}';
}

bool isNumberText(std::string_view text) {
  if (text.empty() || !(text[0] == '-' || isDigit(text[0]))) return false;
  if (!isDigit(text.back())) return false;  // no trailing white space
  return valid(text);
}

}  // namespace

// ---------------------------------------------------------------------------
// Building values

// Builds a Value from the scanner's events. The items and members of the open
// containers collect on two stacks and move into their container, sized exactly,
// when it closes, so that no vector grows element by element. The stacks keep
// their capacity from one parse to the next on the same thread.
class Builder {
 public:
  struct Stacks {
    std::vector<Value> items;
    std::vector<Member> members;
  };

  // With keepRaw, the builder keeps a copy of the input, shared by every value.
  Builder(std::string_view in, bool keepRaw, Stacks& stacks)
      : src_(keepRaw ? std::make_shared<Value::Source>(std::string(in)) : nullptr),
        input_(src_ ? std::string_view(src_->text) : in), items_(stacks.items), members_(stacks.members) {
    items_.clear();
    members_.clear();
  }
  std::string_view input() const { return input_; }
  ~Builder() {
    items_.clear();
    members_.clear();
    // Keep what a usual document needs, not what the largest one did.
    constexpr size_t kKeep = 1 << 14;
    if (items_.capacity() > kKeep) std::vector<Value>().swap(items_);
    if (members_.capacity() > kKeep) std::vector<Member>().swap(members_);
  }

  Value root;

  void beginObject(const char* at) { open(Type::Object, at); }
  void beginArray(const char* at) { open(Type::Array, at); }
  void endObject(const char* after) { close(after); }
  void endArray(const char* after) { close(after); }
  void item(bool) {
    if (open_.back().type == Type::Array) {
      items_.emplace_back();
      cur_ = {Where::Items, items_.size() - 1};
    }
  }
  void key(const char* s, const char* e, bool plain) {
    Member& m = members_.emplace_back();
    text(s, e, plain, m.first);
    cur_ = {Where::Members, members_.size() - 1};
  }
  void string(const char* s, const char* e, bool plain) {
    Value& v = at(cur_);
    v.reset(Type::String);
    text(s, e, plain, v.text_);
    keep(v, s, e);
  }
  void number(const char* s, const char* e) {
    Value& v = at(cur_);
    v.reset(Type::Number);
    v.text_.assign(s, e);
    keep(v, s, e);
  }
  void literal(const char* s, const char* e) {
    Value& v = at(cur_);
    if (*s != 'n') {
      v.type_ = Type::Bool;
      v.bool_ = *s == 't';
    }
    keep(v, s, e);
  }
  void end(const char*) {}

 private:
  enum class Where { Root, Items, Members };
  struct Slot {
    Where where;
    size_t index;
  };
  struct Open {
    Type type;
    Slot self;
    size_t first;  // its first item or member on the stacks
    const char* at;
  };

  Value& at(Slot s) {
    switch (s.where) {
      case Where::Items: return items_[s.index];
      case Where::Members: return members_[s.index].second;
      default: return root;
    }
  }
  void open(Type type, const char* at) {
    this->at(cur_).reset(type);
    open_.push_back({type, cur_, type == Type::Array ? items_.size() : members_.size(), at});
  }
  template <class T>
  static void moveTail(std::vector<T>& stack, size_t first, std::vector<T>& into) {
    into.reserve(stack.size() - first);
    into.insert(into.end(), std::make_move_iterator(stack.begin() + ptrdiff_t(first)),
                std::make_move_iterator(stack.end()));
    stack.erase(stack.begin() + ptrdiff_t(first), stack.end());
  }
  void close(const char* after) {
    const Open o = open_.back();
    open_.pop_back();
    Value& v = at(o.self);
    if (o.type == Type::Array) {
      moveTail(items_, o.first, v.items_);
    } else {
      moveTail(members_, o.first, v.members_);
    }
    keep(v, o.at, after);
    cur_ = o.self;
  }
  static void text(const char* s, const char* e, bool plain, std::string& out) {
    if (plain) {
      out.assign(s + 1, e - 1);
    } else {
      decodeString(s + 1, e - 1, out);
    }
  }
  void keep(Value& v, const char* s, const char* e) {
    if (!src_) return;
    v.src_ = src_;
    v.rawOff_ = size_t(s - input_.data());
    v.rawLen_ = uint32_t(e - s);
  }

  std::shared_ptr<Value::Source> src_;
  std::string_view input_;
  Slot cur_{Where::Root, 0};
  std::vector<Open> open_;
  std::vector<Value>& items_;
  std::vector<Member>& members_;
};

Result<Value> parse(std::string_view text, ParseOptions opts) {
  if (opts.keepRaw && text.size() > UINT32_MAX) {
    return fail("JSON text over 4 GiB cannot be parsed with its raw text kept");
  }
  thread_local Builder::Stacks stacks;
  Builder builder(text, opts.keepRaw, stacks);
  ScanError err;
  if (!scan(builder.input(), builder, err)) return fail(describe(text, err));
  return std::move(builder.root);
}

bool valid(std::string_view text) {
  Validator v;
  ScanError err;
  return scan(text, v, err);
}

std::optional<std::string> reindent(std::string_view text, std::string_view prefix, std::string_view indent) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  struct Keeper : Printer {
    using Printer::Printer;
    std::string* out;
    const char* inputEnd;
    void end(const char* e) { out->append(e, inputEnd); }  // Go keeps trailing white space
  } printer(out, false, prefix, indent, 0);
  printer.out = &out;
  printer.inputEnd = text.data() + text.size();
  ScanError err;
  if (!scan(text, printer, err)) return std::nullopt;
  return out;
}

namespace {

// The re-indenting writer of reindentTo. It fills a buffer of `piece` bytes plus
// kSlack, handing the filled part to the sink once `piece` bytes are in it. Every
// step first makes sure that kSlack bytes are free, so short pieces of output are
// stored without a bounds check of their own, sixteen bytes at a time.
class IndentWriter {
 public:
  static constexpr size_t kSlack = 128;

  IndentWriter(size_t piece, std::string_view prefix, std::string_view indent,
               const std::function<void(std::string_view)>& sink)
      : piece_(std::max<size_t>(piece, 1)),
        buffer_(new char[piece_ + kSlack]),
        o_(buffer_.get()),
        flushAt_(buffer_.get() + piece_),
        indent_(indent),
        sink_(sink) {
    line_ = "\n";
    line_ += prefix;
    lineBase_ = line_.size();
    grow(1);
  }

  // Re-indents valid JSON text, as Go's json.Indent does: white space outside strings
  // is dropped, a line break and the indentation follow "{", "[" (unless the
  // container is empty) and ",", and come before "}" and "]"; ":" is followed by a
  // space; strings, numbers and literals are copied as they stand.
  void run(const char* p, const char* const e) {
    size_t depth = 0;
    bool needIndent = false;
    while (p < e) {
      const char c = *p;
      if (isSpace(c)) {
        ++p;
        continue;
      }
      room();
      if (needIndent && c != '}' && c != ']') {
        needIndent = false;
        newline(++depth);
      }
      switch (c) {
        case '{':
        case '[':
          needIndent = true;
          *o_++ = c;
          ++p;
          break;
        case ',':
          *o_++ = ',';
          newline(depth);
          ++p;
          break;
        case ':':
          o_[0] = ':';
          o_[1] = ' ';
          o_ += 2;
          ++p;
          break;
        case '}':
        case ']':
          if (needIndent) {
            needIndent = false;
          } else {
            newline(--depth);
            room();
          }
          *o_++ = c;
          ++p;
          break;
        case '"':
          p = string(p, e);
          break;
        default:  // a number or a literal
          p = scalar(p, e);
      }
    }
    if (o_ != buffer_.get()) flush();
  }

 private:
  void flush() {
    sink_(std::string_view(buffer_.get(), size_t(o_ - buffer_.get())));
    o_ = buffer_.get();
  }
  void room() {
    if (o_ >= flushAt_) flush();
  }
  // Copies len bytes in pieces that fit, leaving kSlack bytes free after them.
  void put(const char* s, size_t len) {
    while (len > 0) {
      room();
      const size_t take = std::min(len, size_t(flushAt_ - o_));
      std::memcpy(o_, s, take);
      o_ += take;
      s += take;
      len -= take;
    }
  }
  // line_ holds "\n", the prefix and the indentation of `depth` levels, followed by
  // at least 64 bytes, so that a short line start is one fixed-size copy.
  void grow(size_t depth) {
    const size_t len = lineBase_ + depth * indent_.size();
    while (line_.size() < len + 64) line_ += indent_.empty() ? std::string_view(" ") : indent_;
  }
  __attribute__((always_inline)) void newline(size_t depth) {
    const size_t len = lineBase_ + depth * indent_.size();
    if (line_.size() < len + 64) grow(depth);
    room();
    if (len <= 64) {
      std::memcpy(o_, line_.data(), 64);
      o_ += len;
    } else {
      put(line_.data(), len);
    }
  }
  // A string literal from its opening quote; returns the position after its closing
  // quote. The text is valid, so a closing quote comes.
  const char* string(const char* p, const char* e) {
    *o_++ = *p++;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (e - p >= 16) {
      room();
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o_), v);
      const unsigned stop =
          unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash))));
      if (stop == 0) {
        p += 16;
        o_ += 16;
        continue;
      }
      const int at = __builtin_ctz(stop);
      if (p[at] == '"') {
        o_ += at + 1;
        return p + at + 1;
      }
      // A backslash and the byte it escapes; the copy goes on after them.
      o_ += at;
      o_[0] = p[at];
      o_[1] = p[at + 1];
      o_ += 2;
      p += at + 2;
    }
#endif
    const char* s = p;
    for (;;) {
      if (*p == '\\') {
        p += 2;
      } else if (*p++ == '"') {
        break;
      }
    }
    put(s, size_t(p - s));
    return p;
  }
  // A number or a literal; returns the position after it.
  const char* scalar(const char* p, const char* e) {
#if defined(__SSE2__)
    if (e - p >= 16) {
      // Whatever follows a scalar in valid text is one of these, or the end.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i stops = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')), _mm_cmpeq_epi8(v, _mm_set1_epi8('}'))),
          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(']')), _mm_cmplt_epi8(v, _mm_set1_epi8(0x21))));
      const unsigned stop = unsigned(_mm_movemask_epi8(stops));
      if (stop != 0) {
        const int at = __builtin_ctz(stop);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o_), v);
        o_ += at;
        return p + at;
      }
    }
#endif
    const char* s = p;
    while (p < e && kNumberByte[static_cast<unsigned char>(*p)]) ++p;
    put(s, size_t(p - s));
    return p;
  }

  const size_t piece_;
  std::unique_ptr<char[]> buffer_;
  char* o_;
  char* const flushAt_;
  std::string_view indent_;
  std::string line_;
  size_t lineBase_ = 0;
  const std::function<void(std::string_view)>& sink_;
};

}  // namespace

bool reindentTo(std::string_view text, std::string_view prefix, std::string_view indent,
                const std::function<void(std::string_view)>& sink, size_t piece) {
  if (!valid(text)) return false;
  IndentWriter(piece, prefix, indent, sink).run(text.data(), text.data() + text.size());
  return true;
}

std::optional<std::string> compactText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  Printer printer(out, false);
  ScanError err;
  if (!scan(text, printer, err)) return std::nullopt;
  return out;
}

std::string write(const Value& v) {
  std::string out;
  writeCompact(out, v);
  return out;
}

std::string writeIndent(const Value& v, std::string_view prefix, std::string_view indent) {
  std::string out;
  Printer printer(out, true, prefix, indent, 0);
  writePretty(out, printer, v, 0);
  return out;
}

void appendString(std::string& out, std::string_view s) {
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* e = p + s.size();
  while (p < e) {
    const auto* run = p;
    while (p < e && kWriteClass[*p] == 0) ++p;
    out.append(reinterpret_cast<const char*>(run), size_t(p - run));
    if (p == e) break;
    const unsigned char c = *p;
    if (c >= 0x80) {
      const size_t n = utf8SequenceLength(p, e);
      if (n == 0) {
        out += "\\ufffd";
        ++p;
      } else if (n == 3 && c == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
        out += p[2] == 0xA8 ? "\\u2028" : "\\u2029";
        p += 3;
      } else {
        out.append(reinterpret_cast<const char*>(p), n);
        p += n;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    ++p;
  }
  out += '"';
}

std::string formatNumber(double v) {
  if (!std::isfinite(v)) return "null";
  const double a = std::fabs(v);
  const bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v,
                               exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string s(buf, r.ptr);
  if (!exponent && a >= 0x1p53) {
    // Above 2^53 every double is an integer, and the fixed form would print all of its
    // digits (12345678901234567168); Go prints the shortest digits that read back to
    // the same value, padded with zeros (12345678901234567000).
    const auto sr = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view sci(buf, size_t(sr.ptr - buf));
    const size_t e = sci.find('e');
    int exp10 = 0;
    const char* expAt = sci.data() + e + 1;
    if (*expAt == '+') ++expAt;
    std::from_chars(expAt, sci.data() + sci.size(), exp10);
    std::string digits;
    for (char c : sci.substr(0, e)) {
      if (c != '.' && c != '-') digits += c;
    }
    if (digits.size() < size_t(exp10) + 1) digits.append(size_t(exp10) + 1 - digits.size(), '0');
    s = (v < 0 ? "-" : "") + digits;
  }
  const size_t n = s.size();
  // Go writes "1e-07" as "1e-7" (but keeps "1e+21").
  if (exponent && n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') {
    s[n - 2] = s[n - 1];
    s.pop_back();
  }
  return s;
}

// ---------------------------------------------------------------------------
// Value

Value::Value(const Value& other)
    : type_(other.type_), bool_(other.bool_), rawLen_(other.rawLen_), src_(other.src_), rawOff_(other.rawOff_) {
  switch (type_) {
    case Type::String:
    case Type::Number: new (&text_) std::string(other.text_); break;
    case Type::Array: new (&items_) std::vector<Value>(other.items_); break;
    case Type::Object: new (&members_) std::vector<Member>(other.members_); break;
    default: break;
  }
}

Value::Value(Value&& other) noexcept { adopt(std::move(other)); }

Value& Value::operator=(const Value& other) {
  if (this != &other) *this = Value(other);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this == &other) return *this;
  Value taken(std::move(other));  // `other` may live inside this value
  destroy();
  adopt(std::move(taken));
  return *this;
}

Value::~Value() { destroy(); }

void Value::destroy() noexcept {
  switch (type_) {
    case Type::String:
    case Type::Number: text_.~basic_string(); break;
    case Type::Array: items_.~vector(); break;
    case Type::Object: members_.~vector(); break;
    default: break;
  }
  type_ = Type::Null;
}

void Value::adopt(Value&& other) noexcept {
  type_ = other.type_;
  bool_ = other.bool_;
  rawLen_ = other.rawLen_;
  rawOff_ = other.rawOff_;
  src_ = std::move(other.src_);
  switch (type_) {
    case Type::String:
    case Type::Number: new (&text_) std::string(std::move(other.text_)); break;
    case Type::Array: new (&items_) std::vector<Value>(std::move(other.items_)); break;
    case Type::Object: new (&members_) std::vector<Member>(std::move(other.members_)); break;
    default: break;
  }
}

void Value::reset(Type type) {
  destroy();
  switch (type) {
    case Type::String:
    case Type::Number: new (&text_) std::string(); break;
    case Type::Array: new (&items_) std::vector<Value>(); break;
    case Type::Object: new (&members_) std::vector<Member>(); break;
    default: break;
  }
  type_ = type;
}

const std::string& Value::noText() {
  static const std::string none;
  return none;
}
const std::vector<Value>& Value::noItems() {
  static const std::vector<Value> none;
  return none;
}
const std::vector<Member>& Value::noMembers() {
  static const std::vector<Member> none;
  return none;
}
std::vector<Value>& Value::strayItems() {
  thread_local std::vector<Value> lost;
  lost.clear();
  return lost;
}
std::vector<Member>& Value::strayMembers() {
  thread_local std::vector<Member> lost;
  lost.clear();
  return lost;
}

const std::string& Value::raw() const {
  if (!src_) return noText();
  if (rawLen_ == 0) return src_->text;  // given whole by setRaw
  std::lock_guard lock(src_->mu);
  auto [it, added] = src_->cuts.try_emplace({rawOff_, rawLen_});
  if (added) it->second.assign(src_->text, rawOff_, rawLen_);
  return it->second;
}

void Value::setRaw(std::string r) {
  if (r.empty()) {
    src_.reset();
  } else {
    src_ = std::make_shared<Source>(std::move(r));
  }
  rawOff_ = 0;
  rawLen_ = 0;
}

Value Value::integer(int64_t v) { return Value(Type::Number, std::to_string(v)); }
Value Value::unsignedInteger(uint64_t v) { return Value(Type::Number, std::to_string(v)); }

Value Value::number(double v) {
  if (!std::isfinite(v)) return Value();
  return Value(Type::Number, formatNumber(v));
}

Value Value::numberText(std::string text) {
  if (!isNumberText(text)) return Value();
  return Value(Type::Number, std::move(text));
}

Value Value::array() {
  Value v;
  v.reset(Type::Array);
  return v;
}

Value Value::object() {
  Value v;
  v.reset(Type::Object);
  return v;
}

std::optional<int64_t> Value::asInt() const {
  if (type_ != Type::Number) return std::nullopt;
  int64_t v;
  const char* s = text_.data();
  const char* e = s + text_.size();
  const auto r = std::from_chars(s, e, v);
  if (r.ec != std::errc() || r.ptr != e) return std::nullopt;
  return v;
}

std::optional<double> Value::asDouble() const {
  if (type_ != Type::Number) return std::nullopt;
  double v;
  const char* s = text_.data();
  const char* e = s + text_.size();
  const auto r = std::from_chars(s, e, v);
  if (r.ec == std::errc() && r.ptr == e) return v;
  if (r.ec != std::errc::result_out_of_range) return std::nullopt;
  // Out of range: too large is an error (as for Go's ParseFloat); too small is zero.
  // The decimal exponent of the first significant digit tells which.
  const bool negative = *s == '-';
  if (negative) ++s;
  long long intDigits = 0, fracZeros = 0;
  bool significant = false;
  for (; s < e && isDigit(*s); ++s) {
    if (significant || *s != '0') {
      significant = true;
      ++intDigits;
    }
  }
  if (s < e && *s == '.') {
    for (++s; s < e && isDigit(*s); ++s) {
      if (significant) continue;
      if (*s == '0') {
        ++fracZeros;
      } else {
        significant = true;
      }
    }
  }
  long long magnitude = intDigits > 0 ? intDigits - 1 : -(fracZeros + 1);
  if (s < e) {  // the exponent
    const char* q = s + 1;
    const bool expNegative = *q == '-';
    if (*q == '+' || *q == '-') ++q;
    long long exp = 0;
    for (; q < e; ++q) exp = std::min<long long>(exp * 10 + (*q - '0'), 1'000'000'000);
    magnitude += expNegative ? -exp : exp;
  }
  if (magnitude >= 0) return std::nullopt;
  return negative ? -0.0 : 0.0;
}

const Value* Value::find(std::string_view key) const {
  if (type_ != Type::Object) return nullptr;
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

Value* Value::find(std::string_view key) {
  return const_cast<Value*>(std::as_const(*this).find(key));
}

Value& Value::set(std::string key, Value v) {
  if (type_ != Type::Object) *this = object();
  src_.reset();
  if (Value* found = find(key)) {
    *found = std::move(v);
    return *found;
  }
  return members_.emplace_back(std::move(key), std::move(v)).second;
}

bool Value::erase(std::string_view key) {
  if (type_ != Type::Object) return false;
  const auto removed = std::erase_if(members_, [&](const Member& m) { return m.first == key; });
  if (removed) setRaw({});
  return removed > 0;
}

Value& Value::push(Value v) {
  if (type_ != Type::Array) *this = array();
  src_.reset();
  return items_.emplace_back(std::move(v));
}

void Value::sortKeys() {
  if (type_ != Type::Object) return;
  std::stable_sort(members_.begin(), members_.end(),
                   [](const Member& a, const Member& b) { return a.first < b.first; });
  src_.reset();
}

void Value::clearRaw() {
  src_.reset();
  for (Value& item : items()) item.clearRaw();
  for (Member& m : members()) m.second.clearRaw();
}

bool operator==(const Value& a, const Value& b) {
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case Type::Null: return true;
    case Type::Bool: return a.bool_ == b.bool_;
    case Type::String: return a.text_ == b.text_;
    case Type::Number: {
      if (a.text_ == b.text_) return true;
      const auto ai = a.asInt(), bi = b.asInt();
      if (ai && bi) return *ai == *bi;
      const auto ad = a.asDouble(), bd = b.asDouble();
      return ad && bd && *ad == *bd;
    }
    case Type::Array: return a.items_ == b.items_;
    case Type::Object: return a.members_ == b.members_;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Member names

bool sameKeyFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace tb::json
