#include "themefile/zip.hpp"

#include <zlib.h>

#include "base/format.hpp"

namespace tb::themefile {
namespace {

constexpr uint64_t kMax32 = 0xFFFFFFFFu;  // at and above this, zip64 would be needed
constexpr uint16_t kMaxEntries = 0xFFFF;
constexpr uint16_t kVersion = 20;           // 2.0: Deflate
constexpr uint16_t kMadeBy = 3 << 8 | 20;   // Unix, 2.0
constexpr uint16_t kFlagUTF8 = 1 << 11;
constexpr uint16_t kDeflate = 8;
constexpr uint16_t kDosTime = 0;                       // 00:00:00
constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr uint32_t kRegularFile0644 = 0100644u << 16;   // external attributes, Unix mode
// Extended timestamp: id 0x5455, 5 bytes, flags "modification time", mtime 0.
constexpr std::string_view kExtra("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9);

void put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void put32(std::string& out, uint64_t v) {
  put16(out, static_cast<uint16_t>(v & 0xFFFF));
  put16(out, static_cast<uint16_t>(v >> 16));
}

// Names that are not plain ASCII are marked as UTF-8, when they are UTF-8.
uint16_t nameFlags(std::string_view name) {
  bool ascii = true;
  for (size_t i = 0; i < name.size();) {
    size_t width = 1;
    if (static_cast<unsigned char>(name[i]) >= 0x80) {
      ascii = false;
      if (decodeRune(name.substr(i), width) == 0xFFFD && width == 1) return 0;
    }
    i += width;
  }
  return ascii ? 0 : kFlagUTF8;
}

// The fields that the local header and the central directory record share, from
// "version needed" to the extra field's length.
void putCommon(std::string& out, uint16_t flags, uint32_t crc, uint64_t compressed, uint64_t size,
               std::string_view name) {
  put16(out, kVersion);
  put16(out, flags);
  put16(out, kDeflate);
  put16(out, kDosTime);
  put16(out, kDosDate);
  put32(out, crc);
  put32(out, compressed);
  put32(out, size);
  put16(out, static_cast<uint16_t>(name.size()));
  put16(out, static_cast<uint16_t>(kExtra.size()));
}

}  // namespace

void ZipWriter::EndDeflate::operator()(z_stream_s* zs) const {
  deflateEnd(zs);
  delete zs;
}

// Raw Deflate (no zlib header), as zip stores it.
Result<std::string> ZipWriter::deflateRaw(std::string_view data) {
  if (!deflater_) {
    auto zs = std::make_unique<z_stream>();
    if (deflateInit2(zs.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      return fail("could not start the compressor");
    }
    deflater_.reset(zs.release());
  } else if (deflateReset(deflater_.get()) != Z_OK) {
    return fail("could not restart the compressor");
  }
  z_stream& zs = *deflater_;
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  if (rc != Z_STREAM_END) return fail(sprintf("compression failed (zlib %d)", rc));
  return out;
}

Status ZipWriter::add(std::string_view name, std::string_view data) {
  if (name.empty() || name.size() > 0xFFFF) return fail("an entry name must have 1 to 65535 bytes");
  if (central_.size() + 1 >= kMaxEntries) return fail("a zip archive without zip64 holds at most 65534 entries");
  if (data.size() >= kMax32) return fail("an entry of 4 GiB or more needs zip64, which this writer does not write");
  auto packed = deflateRaw(data);
  if (!packed) return fail(packed.error());

  Entry e{std::string(name), 0, packed->size(), data.size(), body_.size()};
  e.crc = static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
  put32(body_, 0x04034b50);
  putCommon(body_, nameFlags(name), e.crc, e.compressed, e.size, name);
  body_ += name;
  body_ += kExtra;
  body_ += *packed;
  central_.push_back(std::move(e));
  return {};
}

Result<std::string> ZipWriter::finish() const {
  std::string dir;
  for (const Entry& e : central_) {
    put32(dir, 0x02014b50);
    put16(dir, kMadeBy);
    putCommon(dir, nameFlags(e.name), e.crc, e.compressed, e.size, e.name);
    put16(dir, 0);  // comment length
    put16(dir, 0);  // disk number
    put16(dir, 0);  // internal attributes
    put32(dir, kRegularFile0644);
    put32(dir, e.offset);
    dir += e.name;
    dir += kExtra;
  }
  if (body_.size() + dir.size() >= kMax32) {
    return fail("an archive of 4 GiB or more needs zip64, which this writer does not write");
  }
  std::string out = body_;
  out += dir;
  put32(out, 0x06054b50);
  put16(out, 0);  // this disk
  put16(out, 0);  // disk of the central directory
  put16(out, static_cast<uint16_t>(central_.size()));
  put16(out, static_cast<uint16_t>(central_.size()));
  put32(out, dir.size());
  put32(out, body_.size());
  put16(out, 0);  // comment length
  return out;
}

}  // namespace tb::themefile
