// The CSV reader on any bytes: it must return records or an error, never crash, and
// whatever it reads must survive a write and a second read byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/csv.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto table = tb::csv::parse(std::string(reinterpret_cast<const char*>(data), size));
  if (!table) return 0;
  std::string written;
  std::vector<std::vector<std::string>> first;
  for (size_t i = 0; i < table->size(); i++) {
    const tb::csv::Record r = (*table)[i];
    std::vector<std::string_view> fields;
    std::vector<std::string> copy;
    for (size_t j = 0; j < r.size(); j++) {
      fields.push_back(r[j]);
      copy.emplace_back(r[j]);
    }
    // A record of one empty field writes as an empty line, which reading skips.
    if (fields.size() == 1 && fields[0].empty()) continue;
    tb::csv::appendRecord(written, fields);
    first.push_back(std::move(copy));
  }
  auto again = tb::csv::parse(written);
  if (!again || again->size() != first.size()) abort();
  for (size_t i = 0; i < first.size(); i++) {
    const tb::csv::Record r = (*again)[i];
    if (r.size() != first[i].size()) abort();
    for (size_t j = 0; j < r.size(); j++) {
      if (r[j] != first[i][j]) abort();
    }
  }
  return 0;
}
