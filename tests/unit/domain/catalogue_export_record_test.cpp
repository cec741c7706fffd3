/*
 * Checks the record written beside an exported file. ExportRecordWriter collects each item's field
 * values, and finish gives bytes that ExportRecord::parse reads back; short values are kept as
 * text and long ones only as a hash. decide compares a cell's exported value with the file's and
 * the store's current values to choose Kept, Send, Same or Conflict. ThreeWay applies that choice
 * per field, holding back kept cells and conflicts. Cut, altered or foreign bytes are refused, and
 * exportRecordPath names the record's file.
 */
#include "catalogue/export_record.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace tb {
namespace {

const std::string kLong(40, 'x');  // longer than a record keeps as text: kept as a hash

// Writes one item keyed "item" and parses it back. A nullopt field is not recorded, so find gives
// nothing for its index.
ExportRecord recordOf(std::initializer_list<std::optional<std::string_view>> fields) {
  ExportRecordWriter w("products", "shop.example https://api.example");
  w.add("item", fields);
  auto r = ExportRecord::parse(std::move(w).finish());
  EXPECT_TRUE(r.has_value());
  return std::move(*r);
}

// The decision for a cell whose file value differs from the store's, with the exported
// value kept as text and as a hash alike.
TEST(ExportRecord, DecidesEachCellThreeWays) {
  // The rule the table follows: a file value equal to the exported one is Kept, whatever the store
  // holds. Otherwise a store still at the exported value gives Send, and a store equal to the file
  // gives Same. Anything else gives Conflict, including a store that no longer has the value.
  struct Case {
    const char* name;
    std::string exported, file;
    std::optional<std::string> store;
    Verdict want;
  };
  const Case cases[] = {
      {"only the store changed", "a", "a", "b", Verdict::Kept},
      {"only the file changed", "a", "b", "a", Verdict::Send},
      {"both changed, differently", "a", "b", "c", Verdict::Conflict},
      {"both changed alike", "a", "b", "b", Verdict::Same},
      {"the store no longer has it, the file untouched", "a", "a", std::nullopt, Verdict::Kept},
      {"the store no longer has it, the file changed", "a", "b", std::nullopt, Verdict::Conflict},
      {"emptied in the file", "a", "", "a", Verdict::Send},
      {"emptied in the store", "a", "a", "", Verdict::Kept},
      {"long, only the store changed", kLong, kLong, kLong + "y", Verdict::Kept},
      {"long, only the file changed", kLong, kLong + "y", kLong, Verdict::Send},
      {"long, both changed", kLong, kLong + "y", kLong + "z", Verdict::Conflict},
      {"long, a prefix of the exported value", kLong, kLong.substr(1), kLong, Verdict::Send},
  };
  for (const Case& c : cases) {
    const ExportRecord r = recordOf({c.exported});
    const auto cell = r.find("item", 0);
    ASSERT_TRUE(cell.has_value()) << c.name;
    // Only values shorter than 40 bytes keep their text; kLong is kept as a hash. The long cases
    // give the same verdicts, and a 39-byte prefix of the exported value still differs from it
    // (Send).
    EXPECT_EQ(cell->text.has_value(), c.exported.size() < kLong.size()) << c.name;
    std::optional<std::string_view> store;
    if (c.store) store = *c.store;
    EXPECT_EQ(decide(cell, c.file, store), c.want) << c.name;
  }
  // A cell the record does not know is the merchant's edit, as without a record.
  const ExportRecord r = recordOf({std::nullopt, "a"});
  // The record holds fields {nullopt, "a"}. Index 0 was not recorded, index 2 is past the fields
  // and "other" is no item. Each gives Send, although file "b" against store "c" would be a
  // Conflict for a known cell.
  EXPECT_EQ(decide(r.find("item", 0), "b", "c"), Verdict::Send);
  EXPECT_EQ(decide(r.find("item", 2), "b", "c"), Verdict::Send);
  EXPECT_EQ(decide(r.find("other", 1), "b", "c"), Verdict::Send);
}

TEST(ExportRecord, ThreeWayHoldsBackKeptCellsAndConflictsUnlessForced) {
  const ExportRecord r = recordOf({"a"});
  for (bool force : {false, true}) {
    // send takes the record key, field index, row, item id, field name, file value and store
    // value, and returns whether to send the cell.
    ThreeWay t{&r, force, {}};
    EXPECT_FALSE(t.send("item", 0, 2, "p1", "title", "a", "b"));  // kept
    // The conflict is held in both runs; force only decides whether it is sent.
    EXPECT_EQ(t.send("item", 0, 3, "p1", "title", "x", "b"), force);  // a conflict
    EXPECT_TRUE(t.send("item", 0, 4, "p1", "title", "x", "a"));   // the merchant's
    ASSERT_EQ(t.held.kept.size(), 1u);
    ASSERT_EQ(t.held.conflicts.size(), 1u);
    // Keys come out in byte order, and the exported value is taken from the record.
    EXPECT_EQ(json::write(toJSON(t.held.conflicts[0])),
              R"({"exported":"a","field":"title","file":"x","item":"p1","row":3,"store":"b"})");
  }
  // Without a record every cell is sent.
  ThreeWay none;
  EXPECT_TRUE(none.send("item", 0, 2, "p1", "title", "a", "b"));
}

// Reading a record back: what it names, the later of a key given twice, and every
// damaged or foreign file refused.
TEST(ExportRecord, ReadsBackWhatWasWrittenAndRefusesDamage) {
  // The newline in the store text is read back as a space.
  ExportRecordWriter w("redirects", "shop.example\nhttps://api.example");
  w.add("/a", {"/one", "301"});
  w.add("/b", {kLong, std::nullopt});
  // Adding a key again makes find return the later fields, but items() still counts three adds.
  w.add("/a", {"/two", ""});
  const std::string bytes = std::move(w).finish();
  auto r = ExportRecord::parse(bytes);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->kind(), "redirects");
  EXPECT_EQ(r->store(), "shop.example https://api.example");
  EXPECT_EQ(r->items(), 3u);
  EXPECT_EQ(r->find("/a", 0)->text, "/two");
  EXPECT_EQ(r->find("/a", 1)->text, "");
  EXPECT_TRUE(r->find("/b", 0)->matches(kLong));
  EXPECT_FALSE(r->find("/b", 1).has_value());
  EXPECT_FALSE(r->find("/c", 0).has_value());

  // A cut at the start, early on or near the end is refused.
  for (size_t cut : {size_t(0), size_t(10), bytes.size() - 9, bytes.size() - 1}) {
    auto bad = ExportRecord::parse(bytes.substr(0, cut));
    EXPECT_FALSE(bad.has_value()) << cut;
  }
  // A single flipped bit is refused wherever it falls, not only in the header.
  for (size_t at : {size_t(30), bytes.size() / 2, bytes.size() - 1}) {
    std::string flipped = bytes;
    flipped[at] ^= 0x01;
    auto bad = ExportRecord::parse(flipped);
    ASSERT_FALSE(bad.has_value()) << at;
  }
  // A file of another format gets this message.
  EXPECT_EQ(ExportRecord::parse("product_id,title\n").error().message(),
            "it is not an export record of this version");
}

TEST(ExportRecord, LivesBesideItsFile) {
  // The record is a hidden file in the same directory: a dot, the file's name, then
  // ".tamborel-base".
  EXPECT_EQ(exportRecordPath("cat.csv"), ".cat.csv.tamborel-base");
  EXPECT_EQ(exportRecordPath("out/x/cat.csv"), "out/x/.cat.csv.tamborel-base");
  EXPECT_EQ(exportRecordPath("/tmp/m.jsonl"), "/tmp/.m.jsonl.tamborel-base");
}

}  // namespace
}  // namespace tb
