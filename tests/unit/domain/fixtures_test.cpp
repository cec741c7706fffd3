#include "fixtures/fixtures.hpp"

#include <gtest/gtest.h>

#include <random>
#include <regex>

namespace tb::fixtures {
namespace {

json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

TEST(FindRef, MatchesThePatternExactly) {
  // The reference pattern as a regular expression is the oracle: random texts over a
  // small alphabet must give the same first match.
  const std::regex pattern(R"(\$\{([^}]+)\})");
  std::mt19937 rng(7);
  const std::string alphabet = "${}a:.";
  for (int n = 0; n < 20000; n++) {
    std::string s;
    for (size_t len = rng() % 12; len > 0; len--) s += alphabet[rng() % alphabet.size()];
    std::smatch m;
    const bool want = std::regex_search(s, m, pattern);
    auto got = findRef(s);
    ASSERT_EQ(bool(got), want) << s;
    if (want) {
      EXPECT_EQ(got->begin, size_t(m.position(0))) << s;
      EXPECT_EQ(got->end, size_t(m.position(0) + m.length(0))) << s;
      EXPECT_EQ(std::string(got->text), m[1].str()) << s;
    }
  }
}

struct World {
  Results results;
  std::map<std::string, std::string> env;
  Refs refs() {
    return Refs{results, [this](std::string_view name) -> std::optional<std::string> {
                  auto it = env.find(std::string(name));
                  if (it == env.end()) return std::nullopt;
                  return it->second;
                }};
  }
};

TEST(Lookup, ReadsEnvironmentAndEarlierResponses) {
  World w;
  w.results["p"] = parsed(R"({"id":42,"title":"Shirt","variants":[{"sku":"A"},{"sku":"B"}],"n":null,"ok":true})");
  w.results["#2"] = parsed(R"([1,2])");
  w.env = {{"SET", "v"}, {"EMPTY", ""}};
  struct Case {
    std::string ref;
    std::string want;  // compact JSON of the result, or the error text
    bool ok;
  } cases[] = {
      {".env:SET", R"("v")", true},
      {".env:SET|d", R"("v")", true},
      {".env:EMPTY|d", R"("d")", true},
      {".env:UNSET|a|b", R"("a|b")", true},
      {".env:UNSET|", R"("")", true},
      {".env:UNSET", "environment variable UNSET is not set and has no default", false},
      {".env:EMPTY", "environment variable EMPTY is not set and has no default", false},
      {"p:id", "42", true},
      {"p:", R"({"id":42,"title":"Shirt","variants":[{"sku":"A"},{"sku":"B"}],"n":null,"ok":true})", true},
      {"p:variants..1.sku.", R"("B")", true},
      {"p:variants.+0.sku", R"("A")", true},
      {"#2:1", "2", true},
      {"p:variants.9.sku", R"(p: "9" is not a valid index into a list of 2)", false},
      {"p:variants.-1", R"(p: "-1" is not a valid index into a list of 2)", false},
      {"p:variants.1x", R"(p: "1x" is not a valid index into a list of 2)", false},
      {"p:variants.99999999999999999999", R"(p: "99999999999999999999" is not a valid index into a list of 2)", false},
      {"p:title.x", R"(p: cannot read "x" from a string)", false},
      {"p:id.x", R"(p: cannot read "x" from a float64)", false},
      {"p:ok.x", R"(p: cannot read "x" from a bool)", false},
      {"p:n.x", R"(p: cannot read "x" from a <nil>)", false},
      {"p:Title", R"(p has no field "Title")", false},
      {"nocolon", R"(reference "nocolon" is not name:path or .env:VAR)", false},
      {".env", R"(reference ".env" is not name:path or .env:VAR)", false},
      {"q:id", R"(no fixture named "q" has run yet; it must appear earlier in the file)", false},
  };
  for (const auto& c : cases) {
    auto got = lookup(c.ref, w.refs());
    ASSERT_EQ(bool(got), c.ok) << c.ref;
    EXPECT_EQ(got ? json::write(*got) : got.error().message(), c.want) << c.ref;
  }
}

TEST(Resolve, WholeReferencesKeepTheirTypeAndEmbeddedOnesBecomeText) {
  World w;
  w.results["p"] = parsed(R"({"id":42,"big":1234567,"tags":["a","b"],"o":{"k":null}})");
  auto v = resolveRefs(parsed(R"({
      "id": "${p:id}", "text": "id ${p:id}", "big": "${p:big}", "bigText": "n=${p:big}",
      "tags": ["${p:tags}", "${p:tags}!", "${p:o}+${p:o.k}"], "${p:id}": "name kept",
      "keep": "${unclosed", "n": 1.5, "b": false})"),
                       w.refs());
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(json::write(*v),
            R"({"id":42,"text":"id 42","big":1234567,"bigText":"n=1.234567e+06",)"
            R"("tags":[["a","b"],"[a b]!","map[k:\u003cnil\u003e]+\u003cnil\u003e"],"${p:id}":"name kept",)"
            R"("keep":"${unclosed","n":1.5,"b":false})");
  auto none = resolveRefs(json::Value(), w.refs());
  ASSERT_TRUE(none);
  EXPECT_EQ(json::write(*none), "{}");
}

TEST(Resolve, TheLastFailingReferenceOfAStringIsReported) {
  World w;
  auto got = resolveString("${a:x}/${p}/${b:y}/${.env:OK|1}", w.refs());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), R"(no fixture named "b" has run yet; it must appear earlier in the file)");
  auto path = resolveString("/x/${.env:OK|1}", w.refs());
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, "/x/1");
}

TEST(ParseFixtureFile, ReadsKeysIgnoringCaseAndNamesWrongTypes) {
  auto f = parseFixtureFile(R"({"FIXTURES":[{"Name":"a","METHOD":"get","path":"/x","params":{"b":1.0,"a":2},
                                              "other":1},null,{"path":"/y","params":null}]})");
  ASSERT_TRUE(f) << f.error().message();
  ASSERT_EQ(f->fixtures.size(), 3u);
  EXPECT_EQ(f->fixtures[0].name, "a");
  EXPECT_EQ(f->fixtures[0].method, "get");
  EXPECT_EQ(json::write(f->fixtures[0].params), R"({"a":2,"b":1})");
  EXPECT_EQ(f->fixtures[1].path, "");
  EXPECT_TRUE(f->fixtures[2].params.isNull());
  EXPECT_EQ(nameOr(f->fixtures[0], 1), "a");
  EXPECT_EQ(nameOr(f->fixtures[1], 2), "#2");

  struct Case {
    std::string text, err;
  } bad[] = {
      {"[]", R"(expected an object with a "fixtures" list, not a list)"},
      {R"({"fixtures":"x"})", R"("fixtures" must be a list of fixture objects, not a string)"},
      {R"({"fixtures":[1]})", "fixture 1 must be an object, not a number"},
      {R"({"fixtures":[{},{"path":5}]})", R"(fixture 2: "path" must be a string, not a number)"},
      {R"({"fixtures":[{"params":{"a":[1e999]}}]})", R"(fixture 1: "params" holds a number too large for a float64)"},
      {R"({"fixtures":)", "unexpected end of JSON input"},
  };
  for (const auto& c : bad) {
    auto got = parseFixtureFile(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().message(), c.err) << c.text;
  }
}

}  // namespace
}  // namespace tb::fixtures
