#include "api/decode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tb::json {
namespace {

Value parsed(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().message());
  return v ? *v : Value();
}

// ---------------------------------------------------------------------------
// Record decoding

TEST(JsonReadField, FillsFieldsLikeGoUnmarshal) {
  Value o = parsed(R"({"id":"p1","size":12,"big":9007199254740993,"price":1.5,"ok":true,
    "gone":null,"tags":["a","b"],"ID_X":"upper","nested":{"x":[1]},"unknown":{}})");
  std::string id = "old", missing = "keep", gone = "keep", idx;
  int size = 0;
  int64_t big = 0;
  double price = 0;
  bool ok = false;
  std::optional<std::string> optGone = "set", optId;
  std::vector<std::string> tags;
  Value nested;
  EXPECT_TRUE(readField(o, "id", id));
  EXPECT_TRUE(readField(o, "missing", missing));
  EXPECT_TRUE(readField(o, "gone", gone));
  EXPECT_TRUE(readField(o, "size", size));
  EXPECT_TRUE(readField(o, "big", big));
  EXPECT_TRUE(readField(o, "price", price));
  EXPECT_TRUE(readField(o, "ok", ok));
  EXPECT_TRUE(readField(o, "gone", optGone));
  EXPECT_TRUE(readField(o, "id", optId));
  EXPECT_TRUE(readField(o, "tags", tags));
  EXPECT_TRUE(readField(o, "id_x", idx));  // Go matches names regardless of ASCII case
  EXPECT_TRUE(readField(o, "nested", nested));
  EXPECT_EQ(id, "p1");
  EXPECT_EQ(missing, "keep");
  EXPECT_EQ(gone, "keep");
  EXPECT_EQ(size, 12);
  EXPECT_EQ(big, 9007199254740993);
  EXPECT_EQ(price, 1.5);
  EXPECT_TRUE(ok);
  EXPECT_EQ(optGone, std::nullopt);
  EXPECT_EQ(optId, "p1");
  EXPECT_EQ(tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(idx, "upper");
  EXPECT_EQ(write(nested), R"({"x":[1]})");
}

TEST(JsonReadField, RefusesWrongTypesAndLeavesTheFieldAlone) {
  Value o = parsed(R"({"s":"x","n":1.5,"i":3000000000,"e":1e2,"b":true,"l":["a",1],"h":1e400})");
  std::string s = "keep";
  int64_t i64 = 7;
  int i = 7;
  double d = 7;
  bool b = false;
  std::optional<int64_t> oi = 7;
  std::vector<std::string> l{"keep"};
  EXPECT_FALSE(readField(o, "n", s));
  EXPECT_FALSE(readField(o, "s", i64));
  EXPECT_FALSE(readField(o, "n", i64));
  EXPECT_FALSE(readField(o, "e", i64));
  EXPECT_FALSE(readField(o, "i", i));  // beyond int
  EXPECT_FALSE(readField(o, "h", d));
  EXPECT_FALSE(readField(o, "s", b));
  EXPECT_FALSE(readField(o, "b", oi));
  EXPECT_FALSE(readField(o, "l", l));
  EXPECT_EQ(s, "keep");
  EXPECT_EQ(i64, 7);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(d, 7);
  EXPECT_FALSE(b);
  EXPECT_EQ(oi, 7);
  EXPECT_EQ(l, std::vector<std::string>{"keep"});
  EXPECT_TRUE(readField(o, "i", i64));
  EXPECT_EQ(i64, 3000000000);

  // Not an object: refused; null: nothing to fill, as Go's Unmarshal of null.
  EXPECT_FALSE(readField(parsed("[]"), "s", s));
  EXPECT_FALSE(readField(parsed("\"x\""), "s", s));
  EXPECT_TRUE(readField(parsed("null"), "s", s));
  EXPECT_EQ(s, "keep");
}

TEST(JsonReadField, DuplicateMembersApplyInOrder) {
  std::string s;
  EXPECT_TRUE(readField(parsed(R"({"id":"a","ID":null})"), "id", s));
  EXPECT_EQ(s, "a");  // null after a value leaves it
  EXPECT_TRUE(readField(parsed(R"({"id":"a","Id":"b"})"), "id", s));
  EXPECT_EQ(s, "b");
  EXPECT_FALSE(readField(parsed(R"({"id":1,"id":"c"})"), "id", s));
  EXPECT_EQ(s, "c");  // the error is reported; the good member still fills
}

}  // namespace
}  // namespace tb::json
