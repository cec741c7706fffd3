// One field that a catalogue import would change or changed, as imports list it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace tb {

struct edit {
  int64_t Row = 0;         // record number, the header being 1
  std::string ProductID;   // the resource the row names
  std::string VariantID;   // omitted from JSON when empty
  std::string Field;
  std::string From;        // the store's value as text
  std::string To;          // the file's value
};

json::Value toJSON(const edit& e);
json::Value editList(const std::vector<edit>& edits);

}  // namespace tb
