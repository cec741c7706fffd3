// What a catalogue export wrote, kept beside the exported file so that an import can
// tell the merchant's edits from edits made in the store since the export. For each
// item (a product, a variant, a redirect, a translation, a metafield) it keeps, by a
// hash of the item's key, each field the import reads: the exported text itself when
// it is short, else its length and a hash of it. It names the kind of file and the
// store it came from, and ends with a checksum of everything before it.
//
// The three-way decision for one cell, whose file value differs from the store's:
//   the file still holds the exported value       -> nothing is sent (the store's value
//                                                    is kept; a colleague changed it)
//   the store still holds the exported value      -> the merchant's edit, sent
//   neither                                       -> a conflict
// A cell the record does not know is the merchant's edit, as without a record.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace tb {

// The record of the export at `file`: ".NAME.tamborel-base" in the same directory.
std::string exportRecordPath(std::string_view file);

// A stable 64-bit hash of a text (the same on every machine and in every build).
uint64_t stableHash(std::string_view s);

// Builds a record while an export is written.
class ExportRecordWriter {
 public:
  // `kind` names the kind of file ("products"), `store` the store it came from.
  ExportRecordWriter(std::string_view kind, std::string_view store);
  // One item by its key, with the exported text of each field the import reads
  // (nothing: the file has no such cell).
  void add(std::string_view key, std::initializer_list<std::optional<std::string_view>> fields);
  size_t items() const { return items_; }
  // The bytes of the file.
  std::string finish() &&;

 private:
  std::string head_, body_;
  size_t items_ = 0;
};

// One field as the export wrote it.
struct ExportedCell {
  std::optional<std::string_view> text;  // when it was short enough to keep
  uint64_t hash = 0;
  uint64_t size = 0;
  bool matches(std::string_view value) const;
};

// A record read back.
class ExportRecord {
 public:
  // Checks and indexes the bytes of a record. A failure says what is wrong ("it is
  // not an export record", "it is damaged").
  static Result<ExportRecord> parse(std::string data);
  const std::string& kind() const { return kind_; }
  const std::string& store() const { return store_; }
  size_t items() const { return items_; }
  // Field `field` of the item with this key (of a key given twice, the later item).
  std::optional<ExportedCell> find(std::string_view key, size_t field) const;

 private:
  std::string data_, kind_, store_;
  size_t items_ = 0;
  std::vector<uint32_t> slots_;  // by key hash, open addressing: 1 + the offset of an item, 0 empty
};

enum class Verdict {
  Send,      // the merchant's edit (or no record of the cell)
  Kept,      // the file holds the exported value; the store's newer value stays
  Same,      // both still hold the exported value (they differ only as the raw texts did)
  Conflict,  // the file and the store both changed it, differently
};

// The decision for a cell whose file value differs from the store's. `store` is
// nothing when the store no longer has the item.
Verdict decide(const std::optional<ExportedCell>& exported, std::string_view file,
               std::optional<std::string_view> store);

// A cell that the store changed since the export: kept, or in conflict with the file.
struct heldCell {
  int64_t Row = 0;                     // the row (or line) of the file
  std::string Item;                    // what the row names, as the listing shows it
  std::string Field;
  std::optional<std::string> Exported; // nothing when too long to have been kept
  std::string File;
  std::optional<std::string> Store;    // nothing when the store no longer has it
};

// The cells an import with a record held back, in row order.
struct heldCells {
  std::vector<heldCell> kept, conflicts;
};

// An import's comparison with the export record of its file.
struct ThreeWay {
  const ExportRecord* record = nullptr;  // nothing: every differing cell is sent
  bool force = false;                    // a conflict takes the file's value
  heldCells held;

  // Judges a cell whose file value differs from the store's (field `field` of the
  // item `key`; `file` and `store` as the export would write them, nothing for a store
  // that lacks the item); true when it is to be sent. A kept cell, and a conflict,
  // are added to `held` with `row`, `item` and `name`; a conflict is sent only with
  // `force`.
  bool send(std::string_view key, size_t field, int64_t row, std::string_view item, std::string_view name,
            std::string_view file, std::optional<std::string_view> store);
};

// The JSON of a held cell: `exported`, `field`, `file`, `item`, `row` (or, with
// `unit` "line", `line`), `store` (an unknown exported value, and a store value that
// is gone, are null).
json::Value toJSON(const heldCell& c, std::string_view unit = "row");
json::Value heldList(const std::vector<heldCell>& cells, std::string_view unit = "row");

}  // namespace tb
