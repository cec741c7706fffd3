/*
 * Tests the CSV reader and writer. Parsing produces a Table of records whose cells compare as
 * strings, each record knowing the line it started on, and errors give a line and column. The
 * writer quotes only fields that need it and hands its output to a sink in bounded pieces. rowsOf
 * flattens a Table into nested vectors so whole tables compare in one EXPECT_EQ. The reader cases
 * spell out the dialect: doubled quotes, quoted line breaks kept exactly, empty lines skipped,
 * ragged rows allowed.
 */
#include "base/csv.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tb::csv {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Uses only size() and indexing on the Table and its records, and builds each cell into a
// std::string for comparison.
Rows rowsOf(const Table& t) {
  Rows out;
  for (size_t i = 0; i < t.size(); i++) {
    std::vector<std::string> r;
    for (size_t j = 0; j < t[i].size(); j++) r.emplace_back(t[i][j]);
    out.push_back(std::move(r));
  }
  return out;
}

TEST(CSVReader, ReadsTheDialect) {
  struct Case {
    std::string name, in;
    Rows want;
  } cases[] = {
      {"plain", "a,b,c\n1,2,3\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
      {"no final newline", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
      {"crlf read like lf", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
      {"doubled quotes", "\"say \"\"hi\"\"\",x\n", {{"say \"hi\"", "x"}}},
      {"quoted line breaks kept byte for byte", "\"one\ntwo\",\"three\r\nfour\"\n", {{"one\ntwo", "three\r\nfour"}}},
      {"quoted comma and empty", "\"a,b\",\"\",\n", {{"a,b", "", ""}}},
      {"ragged rows", "a,b,c\n1\n1,2,3,4\n", {{"a", "b", "c"}, {"1"}, {"1", "2", "3", "4"}}},
      {"empty lines skipped", "\na\n\n\r\nb\n\n", {{"a"}, {"b"}}},
      {"leading spaces kept", "  a , b\n", {{"  a ", " b"}}},
      {"lone cr inside a field", "a\rb,c\n", {{"a\rb", "c"}}},
      {"utf-8 and backslash-dot", "caf\xc3\xa9,\"\\.\"\n", {{"caf\xc3\xa9", "\\."}}},
      {"trailing comma", "a,\n", {{"a", ""}}},
      {"only a quoted empty field", "\"\"\n", {{""}}},
  };
  for (const auto& c : cases) {
    auto t = parse(c.in);
    ASSERT_TRUE(t) << c.name << ": " << t.error().message();
    EXPECT_EQ(rowsOf(*t), c.want) << c.name;
  }
}

// Cells around the length where a cell's size no longer fits the short form, plain and
// quoted with escapes, keep every byte.
TEST(CSVReader, LongCellsKeepTheirLength) {
  // Lengths on both sides of 65535, the largest value that fits in 16 bits, plus one far beyond
  // it.
  for (size_t len : {size_t(65534), size_t(65535), size_t(65536), size_t(200000)}) {
    const std::string plain(len, 'a');
    // len - 1 b's and then an escaped quote decode to a cell of exactly len bytes.
    std::string quoted = "\"" + std::string(len - 1, 'b') + "\"\"\"";  // ends in an escaped quote
    auto t = parse("x," + plain + "," + quoted + ",y\n" + plain + "\n");
    ASSERT_TRUE(t) << len;
    EXPECT_EQ(rowsOf(*t), (Rows{{"x", plain, std::string(len - 1, 'b') + "\"", "y"}, {plain}})) << len;
  }
}

TEST(CSVReader, RecordsKnowTheirLine) {
  auto t = parse("h\n\"a\nb\"\n\nc\n");
  ASSERT_TRUE(t);
  ASSERT_EQ(t->size(), 3u);
  EXPECT_EQ((*t)[0].line(), 1u);
  EXPECT_EQ((*t)[1].line(), 2u);
  EXPECT_EQ((*t)[2].line(), 5u);
}

TEST(CSVReader, ErrorsNameTheLineAndColumn) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a,b\nx,y\"z\n", "parse error on line 2, column 4: bare \" in non-quoted-field"},
      {"a\n \"b\"\n", "parse error on line 2, column 2: bare \" in non-quoted-field"},
      {"\"ab\"c,d\n", "parse error on line 1, column 5: extraneous or missing \" in quoted-field"},
      {"x\n\"open\nstill open", "record on line 2; parse error on line 3, column 11: extraneous or missing \" in quoted-field"},
  };
  for (const auto& c : cases) {
    auto t = parse(c.in);
    ASSERT_FALSE(t) << c.in;
    EXPECT_EQ(t.error().message(), c.want) << c.in;
  }
}

TEST(CSVWriter, QuotesOnlyWhereNeeded) {
  std::string out;
  appendRecord(out, {"plain", "", "a,b", "say \"hi\"", "line\nbreak", "cr\r", " lead", "\tlead", "\\.", "\\.x",
                     "trail ", "\xc2\xa0nbsp"});
  // A leading space, tab or non-breaking space and the field that is exactly backslash-dot get
  // quoted; backslash-dot followed by more text and a trailing space do not.
  EXPECT_EQ(out,
            "plain,,\"a,b\",\"say \"\"hi\"\"\",\"line\nbreak\",\"cr\r\",\" lead\",\"\tlead\",\"\\.\",\\.x,trail ,"
            "\"\xc2\xa0nbsp\"\n");
  // What it writes reads back the same.
  auto t = parse(out);
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)[0][4], "line\nbreak");
  EXPECT_EQ((*t)[0][3], "say \"hi\"");
}

TEST(CSVWriter, StreamsInPiecesAndStopsAtTheFirstFailure) {
  std::vector<size_t> pieces;
  std::string all;
  Writer w([&](std::string_view b) -> Status {
    pieces.push_back(b.size());
    all += b;
    return {};
  });
  // Each record is two 1000-byte cells, a comma and a newline: 2002 bytes, so 200 records give
  // 400400.
  const std::string cell(1000, 'x');
  for (int i = 0; i < 200; i++) ASSERT_TRUE(w.write({cell, cell}));
  ASSERT_TRUE(w.flush());
  EXPECT_GT(pieces.size(), 2u);
  // Every piece stays under 70 KiB, and more than two pieces prove the writer flushes as it goes.
  for (size_t p : pieces) EXPECT_LT(p, 70u * 1024);
  EXPECT_EQ(all.size(), 200u * 2002);

  // After the first sink failure the writer keeps that error: later write and flush calls fail
  // without calling the sink, so calls stays 1.
  int calls = 0;
  Writer broken([&](std::string_view) -> Status {
    calls++;
    return fail("disk full");
  });
  auto st = broken.write({cell});
  // 1000 bytes are still buffered, so the sink has not been called yet.
  EXPECT_TRUE(st);  // still buffered
  st = broken.flush();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "disk full");
  EXPECT_FALSE(broken.write({cell}));
  EXPECT_FALSE(broken.flush());
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tb::csv
