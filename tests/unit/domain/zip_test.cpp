#include "themefile/zip.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace tb::themefile {
namespace {

uint32_t get16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b.at(at)) | static_cast<uint8_t>(b.at(at + 1)) << 8;
}
uint32_t get32(const std::string& b, size_t at) { return get16(b, at) | get16(b, at + 2) << 16; }

std::string inflateRaw(std::string_view packed, size_t size) {
  std::string out(size, '\0');
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, -MAX_WBITS), Z_OK);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  zs.avail_in = static_cast<uInt>(packed.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(zs.total_in, packed.size());
  inflateEnd(&zs);
  return out;
}

struct Read {
  std::string name;
  std::string data;
  uint32_t flags;
};

// Reads an archive through its central directory, checking every field that must
// agree between the end record, the central directory and the local headers.
std::vector<Read> readArchive(const std::string& zip) {
  const size_t end = zip.size() - 22;
  EXPECT_EQ(get32(zip, end), 0x06054b50u);
  const uint32_t count = get16(zip, end + 10), dirSize = get32(zip, end + 12), dirAt = get32(zip, end + 16);
  EXPECT_EQ(get16(zip, end + 8), count);
  EXPECT_EQ(dirAt + dirSize, end);
  std::vector<Read> out;
  for (size_t at = dirAt, i = 0; i < count; i++) {
    EXPECT_EQ(get32(zip, at), 0x02014b50u);
    EXPECT_EQ(get16(zip, at + 4), 3u << 8 | 20);                           // made by Unix, 2.0
    EXPECT_EQ(get16(zip, at + 10), 8u);                                     // Deflate
    EXPECT_EQ(get16(zip, at + 12), 0u);                                     // 00:00
    EXPECT_EQ(get16(zip, at + 14), 0x21u);                                  // 1980-01-01
    EXPECT_EQ(get32(zip, at + 38), 0100644u << 16);                        // a 0644 file
    const uint32_t crc = get32(zip, at + 16), packed = get32(zip, at + 20), size = get32(zip, at + 24);
    const uint32_t nameLen = get16(zip, at + 28), extraLen = get16(zip, at + 30), local = get32(zip, at + 42);
    Read r{zip.substr(at + 46, nameLen), "", get16(zip, at + 8)};
    EXPECT_EQ(zip.substr(at + 46 + nameLen, extraLen), std::string("UT\x05\0\x01\0\0\0\0", 9)) << r.name;
    // The local header repeats the same fields, name and extra field.
    EXPECT_EQ(get32(zip, local), 0x04034b50u);
    EXPECT_EQ(zip.substr(local + 4, 26), zip.substr(at + 6, 26)) << r.name;
    EXPECT_EQ(zip.substr(local + 30, nameLen + extraLen), zip.substr(at + 46, nameLen + extraLen));
    r.data = inflateRaw(std::string_view(zip).substr(local + 30 + nameLen + extraLen, packed), size);
    EXPECT_EQ(crc32_z(0, reinterpret_cast<const Bytef*>(r.data.data()), r.data.size()), crc) << r.name;
    out.push_back(std::move(r));
    at += 46 + nameLen + extraLen;
  }
  return out;
}

TEST(ZipWriter, EntriesReadBackInOrderWithFixedTimesAndNameEncoding) {
  struct Case {
    std::string name, data;
    uint32_t flags;  // bit 11: the name is UTF-8
  } cases[] = {
      {"templates/header.liquid", "<header data-tb=\"shop.name\"></header>\n", 0},
      {"templates/empty.liquid", "", 0},
      {"templates/caf\xc3\xa9.liquid", "caf\xc3\xa9\n", 1 << 11},
      {"templates/latin1-\xe9.liquid", "not UTF-8 in the name", 0},
      {"online-store.json", std::string(20000, 'a') + "\n", 0},
  };
  ZipWriter w;
  for (const Case& c : cases) ASSERT_TRUE(w.add(c.name, c.data)) << c.name;
  auto zip = w.finish();
  ASSERT_TRUE(zip);
  EXPECT_LT(zip->size(), 2000u);  // the 20,000 repeated bytes were compressed
  auto read = readArchive(*zip);
  ASSERT_EQ(read.size(), std::size(cases));
  for (size_t i = 0; i < read.size(); i++) {
    EXPECT_EQ(read[i].name, cases[i].name);
    EXPECT_EQ(read[i].data, cases[i].data);
    EXPECT_EQ(read[i].flags, cases[i].flags) << cases[i].name;
  }
}

TEST(ZipWriter, SameEntriesGiveSameBytes) {
  auto build = [] {
    ZipWriter w;
    EXPECT_TRUE(w.add("a.liquid", "one"));
    EXPECT_TRUE(w.add("b.json", "{}\n"));
    return w.finish().value();
  };
  EXPECT_EQ(build(), build());
  ZipWriter none;
  EXPECT_EQ(none.finish().value(), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST(ZipWriter, RefusesWhatWouldNeedZip64OrAnEmptyName) {
  ZipWriter w;
  EXPECT_EQ(w.add("", "x").error().message(), "an entry name must have 1 to 65535 bytes");
  for (int i = 0; i < 65534; i++) ASSERT_TRUE(w.add("f", ""));
  auto refused = w.add("f", "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "a zip archive without zip64 holds at most 65534 entries");
  auto zip = w.finish();
  ASSERT_TRUE(zip);
  EXPECT_EQ(get16(*zip, zip->size() - 12), 65534u);
}

}  // namespace
}  // namespace tb::themefile
