#include "yaml/yaml.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tb::yaml {
namespace {

std::string compact(std::string_view text) {
  auto v = parse(text);
  return v ? json::write(*v) : "error: " + v.error().message();
}

TEST(YamlParse, ResolvesPlainScalarsByTheCoreSchema) {
  struct Case {
    const char* in;
    const char* want;  // the value as compact JSON
  };
  const Case cases[] = {
      // YAML 1.1's booleans stay strings.
      {"[yes, no, on, off, y, n, Yes, ON]", R"(["yes","no","on","off","y","n","Yes","ON"])"},
      {"[true, True, TRUE, false, FALSE, tRue]", R"([true,true,true,false,false,"tRue"])"},
      {"- ~\n- null\n- Null\n- NULL\n-\n- nULL\n", R"([null,null,null,null,null,"nULL"])"},
      {"[0, -12, +7, 0o17, 0x1F, 007, 1_000, 0b11]", R"([0,-12,7,15,31,7,"1_000","0b11"])"},
      {"[1.5, -.5, 1., 1e3, 2.5E-3, 1.50]", R"([1.5,-0.5,1.0,1000.0,0.0025,1.5])"},
      {"[.inf, -.Inf, .NaN, 1.2.3, 12:30]", R"([".inf","-.Inf",".NaN","1.2.3","12:30"])"},
      {"99999999999999999999", "100000000000000000000"},
      {"18446744073709551615", "18446744073709551615"},
      // Quoted, block and tagged scalars.
      {R"(["123", 'true', !!str 12, ! null, !!int "42", !!float 3])", R"(["123","true","12","null",42,3])"},
      {"a: |\n  two\n  lines\nb: >-\n  folded\n  text\n", R"({"a":"two\nlines\n","b":"folded text"})"},
      // Keys keep their order and are read as text.
      {"z: 1\na: 2\n200: ok\ntrue: t\n", R"({"z":1,"a":2,"200":"ok","true":"t"})"},
      {"", "null"},
      {"# only a comment\n", "null"},
      // Only the first document is read.
      {"a: 1\n---\nb: 2\n", R"({"a":1})"},
  };
  for (const Case& c : cases) EXPECT_EQ(compact(c.in), c.want) << c.in;
}

TEST(YamlParse, ExpandsAliasesAndMergeKeys) {
  EXPECT_EQ(compact("base: &b {x: 1, y: 2}\nuse: *b\n"), R"({"base":{"x":1,"y":2},"use":{"x":1,"y":2}})");
  EXPECT_EQ(compact("a: &a {x: 1, y: 2}\nb:\n  <<: *a\n  y: 3\n"), R"({"a":{"x":1,"y":2},"b":{"y":3,"x":1}})");
  EXPECT_EQ(compact("- &k key\n- {*k : v}\n"), R"(["key",{"key":"v"}])");
}

TEST(YamlParse, ErrorsNameLineAndColumn) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"a: 1\nb: [1, 2\n", "yaml: line 3, column 1: did not find expected ',' or ']' while parsing a flow sequence"},
      {"a: 1\n a: 2\n", "yaml: line 2, column 3: mapping values are not allowed in this context"},
      {"a: 1\nb: 2\na: 3\n", "yaml: line 3, column 1: mapping key \"a\" is already defined"},
      {"x: *nope\n", "yaml: line 1, column 4: unknown anchor \"nope\" referenced"},
      {"? [a]\n: b\n", "yaml: line 1, column 3: a mapping key must be a scalar"},
      {"a: !!int abc\n", "yaml: line 1, column 4: cannot read \"abc\" as !!int"},
      {"a: \"\\xff\"\n", ""},  // an escape is fine
      {"a\tb: 1\n\x01", "yaml: line 2, column 1: control characters are not allowed"},
  };
  for (const Case& c : cases) {
    auto v = parse(c.in);
    if (*c.want == 0) {
      EXPECT_TRUE(v.has_value()) << c.in;
    } else {
      ASSERT_FALSE(v.has_value()) << c.in;
      EXPECT_EQ(v.error().message(), c.want) << c.in;
    }
  }
}

TEST(YamlParse, BoundsWhatAHostileDocumentCosts) {
  // Deep nesting.
  std::string deep(100000, '[');
  auto v = parse(deep);
  ASSERT_FALSE(v.has_value());
  EXPECT_NE(v.error().message().find("nested deeper than 512 levels"), std::string::npos) << v.error().message();
  // A billion laughs: each level doubles ten times.
  std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char c = 'b'; c <= 'j'; c++) {
    laughs += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 10; i++) laughs += std::string(i ? ", *" : "*") + char(c - 1);
    laughs += "]\n";
  }
  v = parse(laughs);
  ASSERT_FALSE(v.has_value());
  EXPECT_NE(v.error().message().find("aliases expand to more than 1000000 values"), std::string::npos);
  // The same shape, three levels deep, is within the limits.
  EXPECT_TRUE(parse("a: &a [x, x]\nb: &b [*a, *a]\nc: [*b, *b]\n").has_value());
  // Flow nesting is refused before libyaml scans it (it would take quadratic time);
  // brackets in quotes and comments do not count.
  v = parse(std::string(2000, '[') + std::string(2000, ']'));
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().message(), "yaml: line 1, column 513: nested deeper than 512 levels");
  EXPECT_TRUE(parse("a: \"" + std::string(2000, '[') + "\"\nb: '[[[['\n# [[[[[\n").has_value());
  // Brackets after quoted scalars and comments count: the position named is counted
  // without quoted scalars and comments.
  const std::pair<std::string, std::string> after[] = {
      {"{\"a\\\\\": ", "line 1, column 515"},     // "a\\" ends at its quote
      {"{\"\\\\\\\"\": ", "line 1, column 515"},  // "\\\"" holds a quote
      {"{'it''s': ", "line 1, column 515"},
      {"# [[[\n{\"a\": ", "line 2, column 515"},
  };
  for (const auto& [prefix, where] : after) {
    v = parse(prefix + std::string(600, '['));
    ASSERT_FALSE(v.has_value()) << prefix;
    EXPECT_EQ(v.error().message(), "yaml: " + where + ": nested deeper than 512 levels") << prefix;
  }
}

// A selection for the tests: at the top, "keep" is built whole, "some" keeps only its
// keys that start with "k" (each whole) and its sequence items; every other member
// is left out.
enum { kTop, kWhole, kSome };
int selectSome(int state, const std::string_view* key) {
  if (state == kWhole) return kWhole;
  if (!key) return state == kSome ? kWhole : Selection::kSkip;
  if (state == kTop) return *key == "keep" ? kWhole : *key == "some" ? kSome : Selection::kSkip;
  return key->starts_with("k") ? kWhole : Selection::kSkip;
}

// The whole tree less what selectSome leaves out.
json::Value pruned(const json::Value& v, int state) {
  if (v.isObject()) {
    json::Value out = json::Value::object();
    for (const auto& [k, m] : v.members()) {
      const std::string_view key = k;
      if (int s = selectSome(state, &key); s != Selection::kSkip) out.members().emplace_back(k, pruned(m, s));
    }
    return out;
  }
  if (v.isArray()) {
    json::Value out = json::Value::array();
    for (const auto& item : v.items())
      if (int s = selectSome(state, nullptr); s != Selection::kSkip) out.items().push_back(pruned(item, s));
    return out;
  }
  return v;
}

TEST(YamlParse, ASelectionBuildsOnlyItsPartsAndReadsAsTheWholeRead) {
  struct Case {
    std::string in;
    bool whole;  // read whole: the result is the whole value or its error
  };
  std::string manyKeys = "keep: 1\nother:\n";
  for (int i = 0; i < 40; i++) manyKeys += "  k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  std::string deepBlock = "keep: 1\nother:\n";
  for (int i = 0; i < 600; i++) deepBlock += std::string(2 * i + 2, ' ') + "k:\n";
  const Case cases[] = {
      // Built in part.
      {"keep: {a: [1, 2.5, true, ~, '0x1F', 0x1F]}\nsome: {k1: x, z: [1], k2: {n: 2}}\ndrop: [1, {a: b}]\n",
       false},
      {"keep: |\n  block\n  text\nsome: [a, {b: c}, [d]]\nzzz: 1\n", false},
      {"some: [1, 2]\n", false},
      {"[keep, some]\n", false},
      {"plain scalar\n", false},
      {"", false},
      {"a: 1\n---\nkeep: 2\n", false},
      {manyKeys, false},
      {"{\"keep\": {\"a\": 1}, \"some\": {\"k\": [1, 2], \"x\": 3}, \"q\": null}", false},
      // Read whole, even where the feature stands in a part left out.
      {"drop: &a {x: 1}\nkeep: *a\n", true},
      {"keep: 1\ndrop: {<<: {x: 1}, y: 2}\n", true},
      {"keep: !!str 12\n", true},
      {"drop: !!int abc\nkeep: 1\n", true},
      {"drop: !custom [x]\nkeep: 1\n", true},
      // Faults in a part left out are the whole read's errors.
      {"keep: 1\ndrop: {a: 1, a: 2}\n", true},
      {"keep: 1\ndrop: *nope\n", true},
      {"keep: 1\ndrop: {[a]: b}\n", true},
      {"keep: 1\ndrop: [1, 2\n", true},
      {"keep: 1\nkeep: 2\n", true},
      {manyKeys + "  k7: again\n", true},
      {deepBlock, true},
      {"keep: 1\ndrop: " + std::string(600, '[') + std::string(600, ']') + "\n", true},
  };
  for (const Case& c : cases) {
    const auto whole = parse(c.in);
    const auto got = parse(c.in, {}, Selection{selectSome});
    ASSERT_EQ(got.has_value(), whole.has_value()) << c.in;
    if (!whole) {
      EXPECT_EQ(got.error().message(), whole.error().message()) << c.in;
      continue;
    }
    const json::Value want = c.whole ? *whole : pruned(*whole, kTop);
    EXPECT_EQ(json::write(*got), json::write(want)) << c.in;
  }
}

}  // namespace
}  // namespace tb::yaml
