#include "api/raw.hpp"

#include <gtest/gtest.h>

namespace tb::api {
namespace {

json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

TEST(RawPath, PutsApiV1InFrontUnlessThePathIsUnderApi) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"products", "/api/v1/products"},     {"/products", "/api/v1/products"},
      {"/api/v1/products", "/api/v1/products"}, {"/api", "/api/v1/api"},
      {"/api/v2/x", "/api/v2/x"},           {"", "/api/v1/"},
      {"api/x", "/api/x"},                  {"/products?x=1", "/api/v1/products?x=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(rawPath(c.in), c.want) << c.in;
}

TEST(AppendQuery, AddsSortedEncodedParamsAfterTheRightSeparator) {
  EXPECT_EQ(appendQuery("/p", {}), "/p");
  EXPECT_EQ(appendQuery("/p", {{"b", "x y"}, {"a", "1&2"}}), "/p?a=1%262&b=x+y");
  EXPECT_EQ(appendQuery("/p?x=1", {{"limit", "5"}}), "/p?x=1&limit=5");
}

TEST(TextForm, WritesValuesAsTheGenericDecoderPrintsThem) {
  struct Case {
    std::string json, want;
  } cases[] = {
      {R"("plain \"text\"")", R"(plain "text")"},
      {"true", "true"},
      {"null", "<nil>"},
      {"123456", "123456"},
      {"1234567", "1.234567e+06"},
      {"1000000", "1e+06"},
      {"0.0001", "0.0001"},
      {"0.00001", "1e-05"},
      {"1.50", "1.5"},
      {"-2e300", "-2e+300"},
      {"1e400", "1e400"},
      {R"([1,"a b",null,[true]])", "[1 a b <nil> [true]]"},
      {R"({"b":{"y":1,"x":[]},"a":"v"})", "map[a:v b:map[x:[] y:1]]"},
      {"[]", "[]"},
      {"{}", "map[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(textForm(parsed(c.json)), c.want) << c.json;
}

TEST(GenericValue, NumbersBecomeFloat64AndObjectsSortedMaps) {
  json::Value v = parsed(R"({"z":1.50,"a":[1e2,{"y":1,"x":2,"y":3}],"m":12345678901234567890,"a2":"s"})");
  ASSERT_TRUE(genericValue(v));
  EXPECT_EQ(json::write(v), R"({"a":[100,{"x":2,"y":3}],"a2":"s","m":12345678901234567000,"z":1.5})");
  json::Value big = parsed(R"({"a":[1e400]})");
  EXPECT_FALSE(genericValue(big));
  // Raw text kept by the parser does not survive the change.
  auto raw = json::parse(R"({"b":1.0,"a":2})", json::ParseOptions{.keepRaw = true});
  ASSERT_TRUE(raw);
  ASSERT_TRUE(genericValue(*raw));
  EXPECT_EQ(json::write(*raw), R"({"a":2,"b":1})");
}

TEST(FieldOf, PrefersTheLastExactMatchThenIgnoresCase) {
  json::Value v = parsed(R"({"PATH":"a","path":"b","Path":"c"})");
  EXPECT_EQ(fieldOf(v, "path")->text(), "b");
  EXPECT_EQ(fieldOf(v, "pAth")->text(), "c");
  EXPECT_EQ(fieldOf(v, "name"), nullptr);
  EXPECT_EQ(fieldOf(parsed("[1]"), "x"), nullptr);
}

}  // namespace
}  // namespace tb::api
