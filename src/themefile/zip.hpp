// A zip archive built in memory, for handing a theme to somebody: every entry
// compressed with Deflate and stamped with one fixed time, so the same entries always
// give the same bytes, whatever the clock, the time zone or the machine.
//
// The fixed time is the Unix epoch, carried in the extended-timestamp extra field
// (0x5455) that Info-ZIP and Python read; the MS-DOS date field cannot hold a year
// before 1980 and carries its earliest value, 1980-01-01 00:00. No zip64: an archive
// that would need it (an entry or the whole archive of 4 GiB or more, 65,535 entries
// or more) is refused rather than written wrong.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

struct z_stream_s;

namespace tb::themefile {

class ZipWriter {
 public:
  // Compresses `data` and adds it under `name` (a path with "/" separators), after the
  // entries added before it. Fails on a name or size the format cannot hold.
  Status add(std::string_view name, std::string_view data);
  // The whole archive: the entries, the central directory and the end record.
  Result<std::string> finish() const;

  size_t entries() const { return central_.size(); }

 private:
  struct Entry {
    std::string name;
    uint32_t crc = 0;
    uint64_t compressed = 0, size = 0, offset = 0;
  };
  Result<std::string> deflateRaw(std::string_view data);

  struct EndDeflate {
    void operator()(z_stream_s* zs) const;
  };
  std::unique_ptr<z_stream_s, EndDeflate> deflater_;  // one compressor, reset for each entry
  std::string body_;  // the local headers and compressed data so far
  std::vector<Entry> central_;
};

}  // namespace tb::themefile
