// JSON: a value that keeps member order (and, on request, each value's raw text),
// a strict parser with a useful error, and writers that print exactly as Go's
// encoding/json does: compact, two-space indented, and a re-indenter that only
// changes white space.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace tb::json {

enum class Type { Null, Bool, Number, String, Array, Object };

class Value;
using Member = std::pair<std::string, Value>;

class Value {
 public:
  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool b) : type_(Type::Bool), bool_(b) {}
  Value(std::string s) : type_(Type::String), text_(std::move(s)) {}
  Value(std::string_view s) : type_(Type::String), text_(s) {}
  Value(const char* s) : type_(Type::String), text_(s) {}
  Value(int v) : Value(integer(v)) {}
  Value(int64_t v) : Value(integer(v)) {}
  Value(double v) : Value(number(v)) {}

  static Value integer(int64_t v);
  // A float64 in Go's shortest text (exponent only below 1e-6 or from 1e21).
  static Value number(double v);
  // A number kept as the given text, which must be a valid JSON number.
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
  // The string's decoded text, or a number's text exactly as written.
  const std::string& text() const { return text_; }
  // A number as an integer when its text is one that fits, else nothing.
  std::optional<int64_t> asInt() const;
  std::optional<double> asDouble() const;

  std::vector<Value>& items() { return items_; }
  const std::vector<Value>& items() const { return items_; }
  std::vector<Member>& members() { return members_; }
  const std::vector<Member>& members() const { return members_; }

  // The last member named `key` (Go's decoder keeps the last of duplicates), or null.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Replaces the member `key` or appends it; returns the stored value.
  Value& set(std::string key, Value v);
  bool erase(std::string_view key);
  Value& push(Value v);
  // Orders the members by key in ascending byte order (for maps); not recursive.
  void sortKeys();

  // The value's text as it stood in the parsed input, byte for byte; empty unless
  // the value was parsed with keepRaw.
  const std::string& raw() const { return raw_; }
  void setRaw(std::string r) { raw_ = std::move(r); }

  // Structural equality; numbers compare by their numeric value, members in order.
  friend bool operator==(const Value& a, const Value& b);

 private:
  Type type_ = Type::Null;
  bool bool_ = false;
  std::string text_;
  std::vector<Value> items_;
  std::vector<Member> members_;
  std::string raw_;
};

struct ParseOptions {
  bool keepRaw = false;  // fill raw() of every value
};

// Strict RFC 8259: one value, surrounding white space only. Errors read like
// "invalid character 'x' looking for beginning of value (line 3, column 5)" or
// "unexpected end of JSON input".
Result<Value> parse(std::string_view text, ParseOptions opts = {});
bool valid(std::string_view text);

// Compact, as Go's json.Marshal: members in stored order; "<", ">", "&", U+2028 and
// U+2029 escaped as \u003c \u003e \u0026 \u2028 \u2029; invalid UTF-8 as \ufffd.
std::string write(const Value& v);
// As Go's json.MarshalIndent(v, prefix, indent); "[]" and "{}" for empty containers.
std::string writeIndent(const Value& v, std::string_view prefix = "", std::string_view indent = "  ");
// Go's json.Indent: re-indents valid JSON text changing only white space (member
// order, number text and string escapes kept). Nothing for invalid JSON.
std::optional<std::string> reindent(std::string_view text, std::string_view prefix = "",
                                    std::string_view indent = "  ");
// Appends s as a JSON string literal with Go's escaping.
void appendString(std::string& out, std::string_view s);
// Go's strconv.FormatFloat(v, 'g'-like JSON form) as encoding/json writes a float64.
std::string formatNumber(double v);

}  // namespace tb::json
