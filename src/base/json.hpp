// JSON: a value that keeps member order (and, on request, each value's raw text),
// a strict parser with a useful error, and writers that print exactly as Go's
// encoding/json does: compact, two-space indented, and a re-indenter that only
// changes white space.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace tb::json {

enum class Type : uint8_t { Null, Bool, Number, String, Array, Object };

class Value;
class Builder;
struct Access;
using Member = std::pair<std::string, Value>;

// Nesting deeper than this many arrays and objects is refused by the parser.
inline constexpr size_t kMaxDepth = 10000;

class Value {
 public:
  Value() noexcept {}  // null
  Value(std::nullptr_t) noexcept {}
  Value(bool b) noexcept : type_(Type::Bool), bool_(b) {}
  Value(std::string s) : type_(Type::String), text_(std::move(s)) {}
  Value(std::string_view s) : type_(Type::String), text_(s) {}
  Value(const char* s) : type_(Type::String), text_(s) {}
  Value(int v) : Value(integer(v)) {}
  Value(int64_t v) : Value(integer(v)) {}
  Value(double v) : Value(number(v)) {}
  // Any other integer type (size_t, unsigned, long long...), written exactly.
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
  Value(T v) : Value(std::is_signed_v<T> ? integer(int64_t(v)) : unsignedInteger(uint64_t(v))) {}

  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  static Value integer(int64_t v);
  static Value unsignedInteger(uint64_t v);
  // A float64 in Go's shortest text (exponent only below 1e-6 or from 1e21).
  // NaN and the infinities have no JSON form: they give null.
  static Value number(double v);
  // A number kept as the given text, which must be a valid JSON number
  // ("1.50" stays "1.50"); text that is not one gives null.
  static Value numberText(std::string text);
  static Value array();
  static Value object();

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::Null; }
  bool isBool() const { return type_ == Type::Bool; }
  bool isNumber() const { return type_ == Type::Number; }
  bool isString() const { return type_ == Type::String; }
  bool isArray() const { return type_ == Type::Array; }
  bool isObject() const { return type_ == Type::Object; }

  bool asBool() const { return bool_; }
  // The string's decoded text, or a number's text exactly as written; empty for
  // the other types.
  const std::string& text() const { return hasText() ? text_ : noText(); }
  // A number as an integer when its text is one that fits, else nothing
  // ("1.0" and "1e2" are not integers, as for Go's decoding into an int64).
  std::optional<int64_t> asInt() const;
  // A number as a float64; nothing when out of range (1e400); 1e-400 reads as 0.
  std::optional<double> asDouble() const;

  // An array's items and an object's members. Another type has none: the list is
  // empty, and what is added to it is lost (use push and set, which convert).
  std::vector<Value>& items() { return type_ == Type::Array ? items_ : strayItems(); }
  const std::vector<Value>& items() const { return type_ == Type::Array ? items_ : noItems(); }
  std::vector<Member>& members() { return type_ == Type::Object ? members_ : strayMembers(); }
  const std::vector<Member>& members() const { return type_ == Type::Object ? members_ : noMembers(); }

  // The last member named `key` (Go's decoder keeps the last of duplicates), or null.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Replaces the member `key` (the last one, when duplicated) or appends it; returns
  // the stored value. On a value that is not an object, makes it an empty object first.
  Value& set(std::string key, Value v);
  // Removes every member named `key`; true when there was one.
  bool erase(std::string_view key);
  // Appends an item; on a value that is not an array, makes it an empty array first.
  Value& push(Value v);
  // Orders the members by key in ascending byte order (for maps); not recursive.
  void sortKeys();

  // The value's text as it stood in the parsed input, byte for byte, without the
  // white space around it; empty unless the value was parsed with keepRaw (or given
  // by setRaw). keepRaw costs one shared copy of the input, whatever the depth (and
  // limits the input to 4 GiB); the text of one value is cut from it on the first
  // call (safe from several threads).
  //
  // A value with raw text is written as that text, as Go writes a json.RawMessage:
  // compacted, with "<", ">", "&", U+2028 and U+2029 escaped, re-indented by
  // writeIndent (raw text that is not valid JSON is ignored and the value itself is
  // written). set, push, erase and sortKeys drop the raw text of the value they
  // change, but not of the values around it: before editing inside a tree parsed
  // with keepRaw, call clearRaw() on the tree.
  const std::string& raw() const;
  bool hasRaw() const { return src_ != nullptr; }
  void setRaw(std::string r);
  // Drops the raw text of this value and of every value inside it.
  void clearRaw();

  // Structural equality; numbers compare by their numeric value, members in order.
  friend bool operator==(const Value& a, const Value& b);

 private:
  friend class Builder;
  friend struct Access;
  struct Source;
  // A string or a number with its text.
  Value(Type type, std::string text) : type_(type), text_(std::move(text)) {}

  bool hasText() const { return type_ == Type::String || type_ == Type::Number; }
  // Makes this an empty value of `type` (its raw text is kept).
  void reset(Type type);
  void destroy() noexcept;
  void adopt(Value&& other) noexcept;  // this holds nothing
  static const std::string& noText();
  static const std::vector<Value>& noItems();
  static const std::vector<Member>& noMembers();
  static std::vector<Value>& strayItems();
  static std::vector<Member>& strayMembers();

  // 64 bytes: the payload of the type, and where the raw text lies.
  Type type_ = Type::Null;
  bool bool_ = false;
  uint32_t rawLen_ = 0;
  union {
    std::string text_;  // String and Number
    std::vector<Value> items_;
    std::vector<Member> members_;
  };
  std::shared_ptr<Source> src_;  // the parsed input (or setRaw text), when kept
  size_t rawOff_ = 0;
};

struct ParseOptions {
  bool keepRaw = false;  // fill raw() of every value
};

// Strict RFC 8259: one value, surrounding white space only. Errors read like
// "invalid character 'x' looking for beginning of value (line 3, column 5)" or
// "unexpected end of JSON input" (Go's texts, with the line and the byte column of
// the offending character). Nesting beyond kMaxDepth is "exceeded max depth of
// 10000 (line 1, column 10001)". Strings decode as Go's do: \u escapes with
// surrogate pairs, a lone surrogate and each invalid UTF-8 byte become U+FFFD.
Result<Value> parse(std::string_view text, ParseOptions opts = {});
bool valid(std::string_view text);

// Compact, as Go's json.Marshal: members in stored order; "<", ">", "&", U+2028 and
// U+2029 escaped as \u003c \u003e \u0026 \u2028 \u2029; invalid UTF-8 as \ufffd.
std::string write(const Value& v);
// As Go's json.MarshalIndent(v, prefix, indent); "[]" and "{}" for empty containers.
std::string writeIndent(const Value& v, std::string_view prefix = "", std::string_view indent = "  ");
// Go's json.Indent: re-indents valid JSON text changing only white space (member
// order, number text and string escapes kept). Nothing for invalid JSON. As Go's,
// white space before the value is dropped and white space after it is kept, and
// "{ }" becomes "{}".
std::optional<std::string> reindent(std::string_view text, std::string_view prefix = "",
                                    std::string_view indent = "  ");
// The same text handed to `sink` in pieces of about `piece` bytes as it is made, so
// that a large document is never held twice (white space after the value is dropped,
// not kept). False, with nothing handed out, when the text is not valid JSON.
bool reindentTo(std::string_view text, std::string_view prefix, std::string_view indent,
                const std::function<void(std::string_view)>& sink, size_t piece = 64 << 10);
// Go's json.Compact: valid JSON text without its insignificant white space
// (nothing else changes). Nothing for invalid JSON.
std::optional<std::string> compactText(std::string_view text);
// Appends s as a JSON string literal with Go's escaping.
void appendString(std::string& out, std::string_view s);
// Go's strconv.FormatFloat(v, 'g'-like JSON form) as encoding/json writes a float64.
// NaN and the infinities, which Go refuses to encode, give "null".
std::string formatNumber(double v);

// Whether two member names match as a record field's name does (Go's encoding/json):
// equal, ignoring the case of ASCII letters. Record decoding (api/decode.hpp) and the
// readers that look members up by hand all match names by this rule.
bool sameKeyFolded(std::string_view a, std::string_view b);

}  // namespace tb::json
