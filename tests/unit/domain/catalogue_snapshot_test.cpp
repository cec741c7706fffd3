/*
 * Checks the parts behind catalogue snapshots. decodeMetafieldLine reads a JSON line in place and
 * must give the same fields, or the same error, as decodeMetafieldLineGeneral for every line
 * tried; trimText must agree with trimUnicodeSpace. MetafieldSnapshot finds a value by resource
 * type, id, namespace and key once index() has run, with the later of repeats winning.
 * RecordBlocks grows in blocks without moving records. KeyIndex maps a key back to the position of
 * its first occurrence, reading keys through a function from position to key.
 */
#include "catalogue/snapshot.hpp"

#include "base/unicode_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tb {
namespace {

// On failure only the message is compared, so both decoders must fail with the same words. On
// success the six fields are joined with "|".
std::string describe(const Status& st, const MetafieldLine& m) {
  if (!st) return "error: " + st.error().message();
  return std::string(m.ResourceType) + "|" + std::string(m.ResourceID) + "|" + std::string(m.Namespace) + "|" +
         std::string(m.Key) + "|" + std::string(m.DefinitionID) + "|" + std::string(m.Value);
}

// The in-place reading of a line must give exactly what the JSON module's decoding
// gives, for the plain lines it takes and for every line it hands over.
TEST(MetafieldLineDecode, AgreesWithTheGeneralDecoder) {
  // The lines cover the following: spacing, nested values holding quotes and braces, escapes in
  // values and keys, and keys differing only in case. They also cover repeated keys, wrong-typed
  // fields, an out-of-range number, non-object documents, trailing commas or text, truncation, a
  // stray byte and a raw tab in a string.
  const std::vector<std::string> lines = {
      R"({"resource_type":"product","resource_id":"prod_1","namespace":"custom","key":"k","definition_id":"def_1","value":12})",
      R"({ "resource_type" : "product" , "resource_id":"p","value" : { "a" : [1, 2.50, "x\"}"] } , "key":"k" })",
      R"({"value":"\u003cb\u003e \"q\"\nx","resource_type":"variant","resource_id":"v"})",
      R"({"Resource_Type":"product","RESOURCE_ID":"p","Value":true,"VALUE":false})",
      R"({"resource_type":"a","resource_type":null,"resource_id":"b","resource_id":"c"})",
      R"({"resource_type":"pr\u006fduct","resource_id":"caf\u00e9","namespace":"ns"})",
      R"({"resource_type":"product","resource_id":"café","value":"ünï"})",
      R"({"resource_type":"product","resource_id":"p","value":null})",
      R"({"resource_\u0074ype":"product","resource_id":"p"})",
      R"({"resource_type":"product","resource_id":"p","extra":{"value":[{"key":"no"}]},"key":"yes"})",
      R"({"resource_type":"product","resource_id":7})",
      R"({"resource_type":["product"],"resource_id":"p"})",
      R"({"resource_type":"product","resource_id":"p","value":1e400})",
      R"({"value":-0.0e-5,"key":""})",
      R"({})",
      R"(null)",
      R"([1,2])",
      R"("text")",
      R"({"resource_type":"product",})",
      R"({"resource_type":"product"} x)",
      R"({"resource_type":"product")",
      "{\"resource_type\":\"a\xff\",\"resource_id\":\"p\"}",
      "{\"resource_type\":\"a\tb\"}",
  };
  for (const std::string& line : lines) {
    // Each decoder writes into its own arena. Both are declared inside the loop, so they stay
    // alive until describe has read the fields.
    TextArena a1, a2;
    MetafieldLine fast, general;
    const Status s1 = decodeMetafieldLine(line, fast, a1);
    const Status s2 = decodeMetafieldLineGeneral(line, general, a2);
    EXPECT_EQ(describe(s1, fast), describe(s2, general)) << line;
  }
}

TEST(TrimCell, AgreesWithTrimUnicodeSpace) {
  for (std::string_view cell : {"", " ", "abc", " a", "a ", "\ta\r", "a b", "\xc2\xa0a", "a\xe2\x80\xa8", "\xff",
                                "\xff ", "x\xc2", "\xe3\x80\x80\xe3\x80\x80"}) {
    // The cases mix ASCII spaces with multi-byte and malformed sequences, and the fast trim must
    // agree with the general one on each.
    EXPECT_EQ(trimText(cell), trimUnicodeSpace(cell)) << cell;
  }
}

TEST(MetafieldSnapshot, FindsByAllFourPartsAndKeepsTheLast) {
  MetafieldSnapshot store;
  auto add = [&store](std::string type, std::string id, std::string ns, std::string key, std::string value) {
    api::Metafield m;
    m.ResourceType = type, m.ResourceID = id, m.Namespace = ns, m.Key = key, m.Value = value;
    store.add(m);
  };
  add("product", "p1", "custom", "size", "1");
  add("product", "p1", "custom", "colour", "2");
  add("variant", "p1", "custom", "size", "3");
  add("product", "p1", "custom", "size", "4");  // a repeat: the later value is found
  add("product", "p1", "", "size", "");
  // index() is called after every add and before any find.
  store.index();
  EXPECT_EQ(store.find("product", "p1", "custom", "size"), "4");
  EXPECT_EQ(store.find("product", "p1", "custom", "colour"), "2");
  EXPECT_EQ(store.find("variant", "p1", "custom", "size"), "3");
  // An empty namespace and an empty value still make a match, found as "", unlike a missing entry,
  // which gives nullopt.
  EXPECT_EQ(store.find("product", "p1", "", "size"), "");
  EXPECT_EQ(store.find("product", "p2", "custom", "size"), std::nullopt);
  // The parts are kept apart: id "p1custom" with an empty namespace does not match id "p1" with
  // namespace "custom".
  EXPECT_EQ(store.find("product", "p1custom", "", "size"), std::nullopt);
}

TEST(RecordBlocks, KeepsEveryRecordInPlaceAcrossBlocks) {
  RecordBlocks<std::pair<uint32_t, uint32_t>> blocks;
  // The first record's address is kept to check that growth never moves it.
  const auto* first = &blocks.emplace_back();
  const size_t n = 3'000'000;  // more than two blocks of eight-byte records
  for (uint32_t i = 1; i < n; i++) blocks.emplace_back() = {i, i * 7};
  ASSERT_EQ(blocks.size(), n);
  EXPECT_EQ(first, &blocks[0]);
  // Samples every 9973rd record, plus the last, instead of all three million.
  for (size_t i = 1; i < n; i += 9973) {
    EXPECT_EQ(blocks[i].first, i);
    EXPECT_EQ(blocks[i].second, i * 7);
  }
  EXPECT_EQ(blocks[n - 1].first, n - 1);
}

TEST(KeyIndex, FindsEveryKeyAndTheFirstOfARepeat) {
  std::vector<std::string> keys;
  for (int i = 0; i < 5000; i++) keys.push_back("var_" + std::to_string(i));
  // "var_17" appears again at position 5000, but the loop below expects 17, its first position.
  keys.push_back("var_17");
  // KeyIndex reads keys through this function on build and on every find, so the vector must stay
  // unchanged while the index is used.
  auto key = [&keys](uint32_t i) { return std::string_view(keys[i]); };
  KeyIndex index;
  index.build(keys.size(), key);
  for (uint32_t i = 0; i < 5000; i++) EXPECT_EQ(index.find(keys[i], key), i);
  EXPECT_EQ(index.find("var_5000", key), std::nullopt);
  EXPECT_EQ(index.find("", key), std::nullopt);
  // An index never built and one built over zero keys both find nothing.
  KeyIndex empty;
  EXPECT_EQ(empty.find("x", key), std::nullopt);
  empty.build(0, key);
  EXPECT_EQ(empty.find("x", key), std::nullopt);
}

}  // namespace
}  // namespace tb
