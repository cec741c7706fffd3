// The YAML reader: libyaml's events into a json::Value, whole or by a selection.
#include "yaml/yaml.hpp"

#include <yaml.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/format.hpp"
#include "yaml/scalar.hpp"

namespace tb::yaml {
namespace {

using json::Value;

constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

std::string position(const yaml_mark_t& m) {
  return sprintf("yaml: line %d, column %d: ", m.line + 1, m.column + 1);
}

Error errorAt(const yaml_mark_t& m, std::string_view what) { return Error(position(m) + std::string(what)); }


bool allOf(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

bool isNull(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

std::optional<bool> asBool(std::string_view s) {
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  return std::nullopt;
}

bool isCoreInt(std::string_view s) {
  if (s.starts_with("0o")) return allOf(s.substr(2), isOctal);
  if (s.starts_with("0x")) return allOf(s.substr(2), isHex);
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  return allOf(s, isDigit);
}

bool isCoreFloat(std::string_view s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  size_t i = 0, intDigits = 0, fracDigits = 0;
  while (i < s.size() && isDigit(s[i])) i++, intDigits++;
  if (i < s.size() && s[i] == '.') {
    i++;
    while (i < s.size() && isDigit(s[i])) i++, fracDigits++;
    if (intDigits == 0 && fracDigits == 0) return false;
  } else if (intDigits == 0) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    i++;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) i++;
    size_t expDigits = 0;
    while (i < s.size() && isDigit(s[i])) i++, expDigits++;
    if (expDigits == 0) return false;
  }
  return i == s.size();
}

Value intValue(std::string_view s) {
  std::string text(s);
  int base = 10;
  size_t skip = 0;
  if (s.starts_with("0o")) base = 8, skip = 2;
  if (s.starts_with("0x")) base = 16, skip = 2;
  if (!text.empty() && text[0] == '+') skip = 1;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str() + skip, &end, base);
  if (errno == 0) return Value::integer(v);
  errno = 0;
  if (text[0] != '-') {
    const unsigned long long u = std::strtoull(text.c_str() + skip, &end, base);
    if (errno == 0) return Value::unsignedInteger(u);
  }
  // Beyond 64 bits: the nearest float, as other YAML libraries do.
  if (base == 10) return Value::number(std::strtod(text.c_str(), nullptr));
  double d = 0;
  for (char c : s.substr(skip)) d = d * base + (isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
  return Value::number(d);
}

// A plain scalar by the core schema.
Value resolvePlain(std::string_view s) {
  if (isNull(s)) return Value();
  if (auto b = asBool(s)) return Value(*b);
  if (!s.empty() && (isDigit(s[0]) || s[0] == '-' || s[0] == '+' || s[0] == '.')) {
    if (isCoreInt(s)) return intValue(s);
    if (isCoreFloat(s)) {
      // Kept recognisably a float ("1e6" is 1000000.0, not the integer 1000000).
      const double d = std::strtod(std::string(s).c_str(), nullptr);
      std::string text = json::formatNumber(d);
      if (text.find_first_of(".eE") == std::string::npos && text != "null") text += ".0";
      return Value::numberText(std::move(text));
    }
  }
  return Value(s);
}

// Where the flow brackets first nest deeper than `maxDepth`, if they do.
// Brackets inside quoted scalars and comments do not count; elsewhere every bracket
// counts, so this errs towards counting too many, never too few.
std::optional<yaml_mark_t> deepAt(std::string_view text_, size_t maxDepth) {
  yaml_mark_t m{};
  size_t depth = 0;
  char prev = '\n';
  for (size_t i = 0; i < text_.size(); i++) {
    const char c = text_[i];
    const bool boundary = prev == '\n' || prev == ' ' || prev == '\t' || prev == '[' || prev == '{' ||
                          prev == ',' || prev == ':' || prev == '-';
    if ((c == '"' || c == '\'') && boundary) {
      // Skip the quoted scalar ('' is a quote inside single quotes, \ escapes in double).
      for (i++; i < text_.size(); i++) {
        if (text_[i] == '\n') m.line++, m.column = 0;
        if (c == '"' && text_[i] == '\\') {
          i++;
          continue;
        }
        if (text_[i] == c) {
          if (c == '\'' && i + 1 < text_.size() && text_[i + 1] == '\'') {
            i++;
            continue;
          }
          break;
        }
      }
      prev = c;
      continue;
    }
    if (c == '#' && (prev == ' ' || prev == '\t' || prev == '\n')) {
      while (i + 1 < text_.size() && text_[i + 1] != '\n') i++;
      prev = '#';
      continue;
    }
    if (c == '[' || c == '{') {
      if (++depth > maxDepth) return m;
    } else if ((c == ']' || c == '}') && depth > 0) {
      depth--;
    }
    if (c == '\n') {
      m.line++;
      m.column = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      m.column++;
    }
    prev = c;
  }
  return std::nullopt;
}

// Whether the flow brackets nest deeper than `maxDepth`, by the rules of deepAt but
// looking only at the bytes that matter to them: a quick pass over a large document
// that nests within the limit, as nearly every one does.
bool nestsTooDeep(std::string_view text, size_t maxDepth) {
  static constexpr auto kMatters = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("\"'#[]{}")) t[c] = true;
    return t;
  }();
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  size_t depth = 0;
  for (const char* p = begin; p < end; p++) {
    while (p < end && !kMatters[static_cast<unsigned char>(*p)]) p++;
    if (p == end) break;
    const char c = *p;
    const char prev = p == begin ? '\n' : p[-1];
    if (c == '"' || c == '\'') {
      const bool boundary = prev == '\n' || prev == ' ' || prev == '\t' || prev == '[' || prev == '{' ||
                            prev == ',' || prev == ':' || prev == '-';
      if (!boundary) continue;
      // To the closing quote; an unterminated one takes the rest of the text.
      for (const char* from = p + 1;;) {
        const char* q = static_cast<const char*>(std::memchr(from, c, static_cast<size_t>(end - from)));
        if (!q) return false;
        from = q + 1;
        if (c == '\'') {
          if (q + 1 < end && q[1] == '\'') {  // '' is a quote inside
            from = q + 2;
            continue;
          }
        } else {
          // Escaped by an odd run of backslashes before it.
          size_t backslashes = 0;
          while (q - backslashes - 1 > p && q[-1 - static_cast<ptrdiff_t>(backslashes)] == '\\') backslashes++;
          if (backslashes % 2 == 1) continue;
        }
        p = q;
        break;
      }
    } else if (c == '#') {
      if (prev == ' ' || prev == '\t' || prev == '\n') {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!eol) return false;
        p = eol - 1;
      }
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return true;
    } else if (depth > 0) {
      depth--;
    }
  }
  return false;
}

// libyaml's scanner reads a whole run of opening brackets before it hands out the
// first event, in time that grows with the square of their number, so flow nesting is
// bounded before libyaml sees the text.
std::optional<yaml_mark_t> tooDeep(std::string_view text, size_t maxDepth) {
  if (!nestsTooDeep(text, maxDepth)) return std::nullopt;
  return deepAt(text, maxDepth);
}

struct Anchored {
  Value value;
  size_t nodes = 0;
};

struct Frame {
  Value value;  // an array or an object
  bool isMap = false;
  bool haveKey = false;
  bool keyIsMerge = false;
  std::string key;
  yaml_mark_t keyMark{};
  std::string anchor;
  size_t nodes = 1;
  std::unordered_set<std::string> keys;  // filled once the mapping grows past a few keys
  std::vector<Value> merges;             // mappings named by "<<" keys, in order
};

class Reader {
 public:
  Reader(std::string_view text, Limits limits) : text_(text), limits_(limits) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~Reader() { yaml_parser_delete(&parser_); }

  Result<Value> run() {
    if (auto at = tooDeep(text_, limits_.maxDepth))
      return fail(errorAt(*at, sprintf("nested deeper than %d levels", limits_.maxDepth)));
    for (;;) {
      yaml_event_t ev;
      if (!yaml_parser_parse(&parser_, &ev)) return fail(parserError());
      Status st = handle(ev);
      const yaml_event_type_t type = ev.type;
      yaml_event_delete(&ev);
      if (!st) return fail(st.error());
      if (type == YAML_STREAM_END_EVENT || (type == YAML_DOCUMENT_END_EVENT && haveRoot_)) break;
    }
    return std::move(root_);
  }

 private:
  Error parserError() const {
    const char* problem = parser_.problem ? parser_.problem : "could not read the document";
    if (parser_.error == YAML_READER_ERROR) {
      // The reader names a byte offset; its line and column are counted here.
      yaml_mark_t m{};
      const size_t end = std::min(parser_.problem_offset, text_.size());
      for (size_t i = 0; i < end; i++) {
        if (text_[i] == '\n') {
          m.line++;
          m.column = 0;
        } else if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) {
          m.column++;
        }
      }
      return errorAt(m, problem);
    }
    std::string what = problem;
    if (parser_.context) what = what + " " + parser_.context;
    return errorAt(parser_.problem_mark, what);
  }

  static std::string text(const yaml_char_t* s) { return s ? reinterpret_cast<const char*>(s) : std::string(); }

  Status handle(const yaml_event_t& ev) {
    switch (ev.type) {
      case YAML_SCALAR_EVENT: return scalar(ev);
      case YAML_ALIAS_EVENT: return alias(ev);
      case YAML_SEQUENCE_START_EVENT: return start(ev, false, ev.data.sequence_start.anchor);
      case YAML_MAPPING_START_EVENT: return start(ev, true, ev.data.mapping_start.anchor);
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: return end(ev);
      default: return {};
    }
  }

  Status scalar(const yaml_event_t& ev) {
    const auto& s = ev.data.scalar;
    std::string_view value(reinterpret_cast<const char*>(s.value), s.length);
    if (inKeyPosition()) return setKey(ev.start_mark, std::string(value), s.plain_implicit && value == "<<");
    std::string tag = text(s.tag);
    Value v;
    if (tag.starts_with(kTagPrefix)) {
      const std::string_view t = std::string_view(tag).substr(kTagPrefix.size());
      if (t == "null" || t == "bool" || t == "int" || t == "float") {
        v = resolvePlain(value);
        const bool fits = (t == "null" && v.isNull()) || (t == "bool" && v.isBool()) ||
                          (t == "int" && v.isNumber() && isCoreInt(value)) ||
                          (t == "float" && (v.isNumber() || isSpecialFloat(value)));
        if (!fits) return fail(errorAt(ev.start_mark, sprintf("cannot read %q as !!%s", value, t)));
      } else {
        v = Value(value);
      }
    } else if (s.plain_implicit && tag.empty()) {
      v = resolvePlain(value);
    } else {
      v = Value(value);
    }
    return attach(ev.start_mark, std::move(v), 1, text(s.anchor));
  }

  Status alias(const yaml_event_t& ev) {
    const std::string name = text(ev.data.alias.anchor);
    auto it = anchors_.find(name);
    if (it == anchors_.end()) return fail(errorAt(ev.start_mark, sprintf("unknown anchor %q referenced", name)));
    const Anchored& a = it->second;
    if (inKeyPosition()) {
      const Value& v = a.value;
      if (v.isArray() || v.isObject()) return fail(errorAt(ev.start_mark, "a mapping key must be a scalar"));
      return setKey(ev.start_mark, v.isBool() ? (v.asBool() ? "true" : "false") : v.text(), false);
    }
    aliasNodes_ += a.nodes;
    if (aliasNodes_ > limits_.maxAliasNodes)
      return fail(errorAt(ev.start_mark, sprintf("aliases expand to more than %d values", limits_.maxAliasNodes)));
    return attach(ev.start_mark, a.value, a.nodes, "");
  }

  Status start(const yaml_event_t& ev, bool isMap, const yaml_char_t* anchor) {
    if (inKeyPosition()) return fail(errorAt(ev.start_mark, "a mapping key must be a scalar"));
    if (stack_.size() >= limits_.maxDepth)
      return fail(errorAt(ev.start_mark, sprintf("nested deeper than %d levels", limits_.maxDepth)));
    Frame f;
    f.value = isMap ? Value::object() : Value::array();
    f.isMap = isMap;
    f.anchor = text(anchor);
    stack_.push_back(std::move(f));
    return {};
  }

  Status end(const yaml_event_t& ev) {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    if (f.isMap && !f.merges.empty()) merge(f);
    return attach(ev.start_mark, std::move(f.value), f.nodes, f.anchor);
  }

  // Keys from "<<" mappings that the mapping does not set itself, first merge first.
  static void merge(Frame& f) {
    std::unordered_set<std::string> have;
    for (const auto& [k, _] : f.value.members()) have.insert(k);
    for (const Value& m : f.merges) {
      for (const auto& [k, v] : m.members())
        if (have.insert(k).second) f.value.members().emplace_back(k, v);
    }
  }

  bool inKeyPosition() const { return !stack_.empty() && stack_.back().isMap && !stack_.back().haveKey; }

  Status setKey(const yaml_mark_t& mark, std::string key, bool isMerge) {
    Frame& f = stack_.back();
    if (!isMerge) {
      auto& members = f.value.members();
      bool seen = false;
      if (members.size() < 8) {
        for (const auto& [k, _] : members) seen = seen || k == key;
      } else {
        if (f.keys.empty())
          for (const auto& [k, _] : members) f.keys.insert(k);
        seen = !f.keys.insert(key).second;
      }
      if (seen) return fail(errorAt(mark, sprintf("mapping key %q is already defined", key)));
    }
    f.key = std::move(key);
    f.keyMark = mark;
    f.haveKey = true;
    f.keyIsMerge = isMerge;
    return {};
  }

  Status attach(const yaml_mark_t& mark, Value v, size_t nodes, const std::string& anchor) {
    if (!anchor.empty()) anchors_[anchor] = Anchored{v, nodes};
    if (stack_.empty()) {
      root_ = std::move(v);
      haveRoot_ = true;
      return {};
    }
    Frame& f = stack_.back();
    f.nodes += nodes;
    if (!f.isMap) {
      f.value.items().push_back(std::move(v));
      return {};
    }
    f.haveKey = false;
    if (f.keyIsMerge) {
      auto add = [&](Value& m) -> Status {
        if (!m.isObject()) return fail(errorAt(mark, "a merge key (<<) needs a mapping or a list of mappings"));
        f.merges.push_back(std::move(m));
        return {};
      };
      if (v.isArray()) {
        for (Value& m : v.items())
          if (Status st = add(m); !st) return st;
        return {};
      }
      return add(v);
    }
    if (!f.keys.empty()) f.keys.insert(f.key);
    f.value.members().emplace_back(std::move(f.key), std::move(v));
    return {};
  }

  std::string_view text_;
  Limits limits_;
  yaml_parser_t parser_;
  std::vector<Frame> stack_;
  std::unordered_map<std::string, Anchored> anchors_;
  size_t aliasNodes_ = 0;
  Value root_;
  bool haveRoot_ = false;
};

// A read with a selection. It builds only the selected parts and gives up, leaving the
// document to Reader, wherever the whole read could differ or fail: at an anchor, an
// alias, a merge key or a tag, at anything Reader would refuse, and at a key that may
// repeat an earlier one of its mapping (compared by hash here; Reader compares them
// exactly, and names the key).
class PrunedReader {
 public:
  PrunedReader(std::string_view text, Limits limits, Selection selection)
      : text_(text), limits_(limits), select_(selection.select) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~PrunedReader() { yaml_parser_delete(&parser_); }

  // The selected value; nothing where Reader must read the document.
  std::optional<Value> run() {
    if (nestsTooDeep(text_, limits_.maxDepth)) return std::nullopt;
    for (;;) {
      yaml_event_t ev;
      if (!yaml_parser_parse(&parser_, &ev)) return std::nullopt;
      const bool ok = handle(ev);
      const yaml_event_type_t type = ev.type;
      yaml_event_delete(&ev);
      if (!ok) return std::nullopt;
      if (type == YAML_STREAM_END_EVENT || (type == YAML_DOCUMENT_END_EVENT && haveRoot_)) break;
    }
    return std::move(root_);
  }

 private:
  static constexpr int kSkip = Selection::kSkip;

  // Frames are kept for reuse once made, with their buffers: depth_ of them are open.
  // The values of the open frames wait on two shared stacks, and each array or object
  // is made at its end, in one allocation of its exact size.
  struct Frame {
    size_t first = 0;  // where the frame's values start on its stack
    int state = 0;
    int childState = 0;  // of the value after the current key
    bool isMap = false;
    bool haveKey = false;
    std::string key;
    std::vector<size_t> hashes;             // of the keys so far, while they are few
    std::unordered_set<size_t> manyHashes;  // all of them, once there are many
  };

  bool handle(const yaml_event_t& ev) {
    switch (ev.type) {
      case YAML_SCALAR_EVENT: return scalar(ev);
      case YAML_SEQUENCE_START_EVENT:
        return !ev.data.sequence_start.anchor && !ev.data.sequence_start.tag && start(false);
      case YAML_MAPPING_START_EVENT:
        return !ev.data.mapping_start.anchor && !ev.data.mapping_start.tag && start(true);
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: return end();
      case YAML_ALIAS_EVENT: return false;
      default: return true;
    }
  }

  bool inKeyPosition() const { return depth_ > 0 && stack_[depth_ - 1].isMap && !stack_[depth_ - 1].haveKey; }

  // The state of the value that comes next.
  int next() {
    if (depth_ == 0) return 0;
    Frame& f = stack_[depth_ - 1];
    if (f.isMap) {
      f.haveKey = false;
      return f.childState;
    }
    return f.state == kSkip ? kSkip : select_(f.state, nullptr);
  }

  bool scalar(const yaml_event_t& ev) {
    const auto& s = ev.data.scalar;
    if (s.anchor || s.tag) return false;
    const std::string_view value(reinterpret_cast<const char*>(s.value), s.length);
    if (inKeyPosition()) return key(stack_[depth_ - 1], value, s.plain_implicit);
    if (next() == kSkip) return true;
    place(s.plain_implicit ? resolvePlain(value) : Value(value));
    return true;
  }

  bool key(Frame& f, std::string_view key, bool plain) {
    if (plain && key == "<<") return false;
    const size_t h = std::hash<std::string_view>{}(key);
    if (f.manyHashes.empty()) {
      if (std::find(f.hashes.begin(), f.hashes.end(), h) != f.hashes.end()) return false;
      f.hashes.push_back(h);
      if (f.hashes.size() > 16) f.manyHashes.insert(f.hashes.begin(), f.hashes.end());
    } else if (!f.manyHashes.insert(h).second) {
      return false;
    }
    f.haveKey = true;
    f.childState = f.state == kSkip ? kSkip : select_(f.state, &key);
    if (f.childState != kSkip) f.key.assign(key);
    return true;
  }

  bool start(bool isMap) {
    if (inKeyPosition() || depth_ >= limits_.maxDepth) return false;
    const int state = next();
    if (depth_ == stack_.size()) stack_.emplace_back();
    Frame& f = stack_[depth_++];
    f.state = state;
    f.isMap = isMap;
    f.haveKey = false;
    f.hashes.clear();
    if (!f.manyHashes.empty()) f.manyHashes.clear();
    f.first = isMap ? members_.size() : items_.size();
    return true;
  }

  bool end() {
    Frame& f = stack_[--depth_];
    if (f.state == kSkip) return true;
    Value v;
    if (f.isMap) {
      v = Value::object();
      v.members().assign(std::make_move_iterator(members_.begin() + ptrdiff_t(f.first)),
                         std::make_move_iterator(members_.end()));
      members_.resize(f.first);
    } else {
      v = Value::array();
      v.items().assign(std::make_move_iterator(items_.begin() + ptrdiff_t(f.first)),
                       std::make_move_iterator(items_.end()));
      items_.resize(f.first);
    }
    place(std::move(v));
    return true;
  }

  void place(Value v) {
    if (depth_ == 0) {
      root_ = std::move(v);
      haveRoot_ = true;
      return;
    }
    Frame& f = stack_[depth_ - 1];
    if (f.isMap) members_.emplace_back(std::move(f.key), std::move(v));
    else items_.push_back(std::move(v));
  }

  std::string_view text_;
  Limits limits_;
  int (*select_)(int, const std::string_view*);
  yaml_parser_t parser_;
  std::vector<Frame> stack_;
  size_t depth_ = 0;
  std::vector<json::Member> members_;
  std::vector<Value> items_;
  Value root_;
  bool haveRoot_ = false;
};

}  // namespace

Result<json::Value> parse(std::string_view text, Limits limits) {
  Reader r(text, limits);
  return r.run();
}

Result<json::Value> parse(std::string_view text, Limits limits, Selection selection) {
  if (selection.select) {
    if (auto v = PrunedReader(text, limits, selection).run()) return std::move(*v);
  }
  return parse(text, limits);
}

}  // namespace tb::yaml
