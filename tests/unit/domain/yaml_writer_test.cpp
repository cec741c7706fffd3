#include "yaml/yaml.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tb::yaml {
namespace {

TEST(YamlWrite, QuotesOnlyWhatWouldReadBackAsSomethingElse) {
  json::Value v = json::Value::object();
  const std::vector<std::string> plain = {"hello world", "about-us", "a:b", "x#y", "ünïcode", "3d-printing", "a - b"};
  const std::vector<std::string> quoted = {"",     "yes",  "No",   "on",   "true",   "null", "~",     "123",
                                           "1.5",  "0x1F", "1_000", "12:30", ".inf",   " lead", "trail ", "a: b",
                                           "a #b", "-x",   "[x]",  "{x}",  "*x",     "&x",   "!x",    "#x",
                                           "'x",   "\"x",  "%x",   "@x",   "`x",     "x:",   "---",   "line\nbreak",
                                           "tab\t", "bell\x07", "2024-05-01", "="};
  for (const auto& s : plain) EXPECT_FALSE(needsQuotes(s)) << s;
  for (const auto& s : quoted) EXPECT_TRUE(needsQuotes(s)) << s;
  // Every string, quoted or not, reads back as itself.
  std::vector<std::string> all = plain;
  all.insert(all.end(), quoted.begin(), quoted.end());
  for (size_t i = 0; i < all.size(); i++) v.set("k" + std::to_string(i), all[i]);
  auto text = yaml::write(v);
  ASSERT_TRUE(text.has_value());
  auto back = parse(*text);
  ASSERT_TRUE(back.has_value()) << *text << back.error().message();
  for (size_t i = 0; i < all.size(); i++) {
    const json::Value* got = back->find("k" + std::to_string(i));
    ASSERT_TRUE(got && got->isString()) << all[i];
    EXPECT_EQ(got->text(), all[i]);
  }
}

TEST(YamlWrite, RendersBlockStyleInNaturalKeyOrder) {
  auto v = parse(R"({"title": "T", "tags": ["a", {"k": 1, "b": [] }], "nested": {"z": null, "a": {"x": true}},
                    "empty": {}, "id": 12, "a10": 1, "a2": 2})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*yaml::write(*v),
            "a2: 2\n"
            "a10: 1\n"
            "empty: {}\n"
            "id: 12\n"
            "nested:\n"
            "  a:\n"
            "    x: true\n"
            "  z: null\n"
            "tags:\n"
            "  - a\n"
            "  - b: []\n"
            "    k: 1\n"
            "title: T\n");
  EXPECT_EQ(*yaml::write(json::Value::object()), "{}\n");
}

TEST(YamlKeyLess, OrdersKeysNaturally) {
  // Each key sorts before the next.
  const std::vector<std::string> order = {"1",  "2",  "10", "a",   "a1", "a2",   "a10", "ab", "b",
                                          "id", "meta_description", "meta_title", "slug", "status", "title"};
  for (size_t i = 0; i + 1 < order.size(); i++) {
    EXPECT_TRUE(keyLess(order[i], order[i + 1])) << order[i] << " < " << order[i + 1];
    EXPECT_FALSE(keyLess(order[i + 1], order[i])) << order[i + 1] << " !< " << order[i];
  }
  // A non-letter before a letter, except right after equal digits; a prefix first.
  EXPECT_TRUE(keyLess("a_b", "aa"));
  EXPECT_TRUE(keyLess("1a", "1_"));
  EXPECT_TRUE(keyLess("ab", "abc"));
  EXPECT_FALSE(keyLess("same", "same"));
}

TEST(YamlKeyLess, DigitRunsTooLongForSixtyFourBitsKeepAStrictOrder) {
  // Before: runs compared by a wrapping 64-bit value, so these sorted differently
  // depending on the order they came in, and a written file read back as another.
  const std::vector<std::string> order = {
      "a9999999999999999999",                     // 19 digits
      "a10000000000000000000",                    // 20 digits
      "a18446744073709551616",                    // 2^64, wraps to 0
      "a100000000000000000000000000000000000000",  // 39 digits
      "qd2333333333333333333333333....3",
      "qd23333333333333333333333333333333333333\t",
  };
  for (size_t i = 0; i + 1 < order.size(); i++) {
    EXPECT_TRUE(keyLess(order[i], order[i + 1])) << order[i] << " < " << order[i + 1];
    EXPECT_FALSE(keyLess(order[i + 1], order[i])) << order[i + 1] << " !< " << order[i];
  }
  std::vector<std::string> forward = order, backward(order.rbegin(), order.rend());
  std::stable_sort(forward.begin(), forward.end(), keyLess);
  std::stable_sort(backward.begin(), backward.end(), keyLess);
  EXPECT_EQ(forward, backward);
}

}  // namespace
}  // namespace tb::yaml
