// The store's side of a catalogue import, held compactly while it is compared with a
// file: only the fields the compare reads, their texts copied into large blocks, and
// open-addressing indexes by id. Built a page at a time as the list arrives, so the
// generic records of the whole list are never held at once.
#pragma once

#include <cstdint>
#include <cstddef>
#include <new>
#include <type_traits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/products.hpp"
#include "base/error.hpp"
#include "base/huge_pages.hpp"
#include "catalogue/csv_file.hpp"
#include "catalogue/edit.hpp"
#include "catalogue/export_record.hpp"

namespace tb {

// Texts copied into blocks that never move: a view stays valid while the arena lives.
class TextArena {
 public:
  std::string_view add(std::string_view s);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;
};

// Records appended in blocks that never move (a reference stays valid), each block's
// memory taken in huge pages before it is written.
template <class T>
class RecordBlocks {
  static_assert(std::is_trivially_destructible_v<T>);

 public:
  T& emplace_back() {
    if (size_ % kPerBlock == 0) {
      blocks_.emplace_back(new std::byte[kPerBlock * sizeof(T)]);
      adviseHugePages(blocks_.back().get(), kPerBlock * sizeof(T));
    }
    T* slot = reinterpret_cast<T*>(blocks_.back().get()) + size_ % kPerBlock;
    size_++;
    return *new (slot) T{};
  }
  T& operator[](size_t i) { return std::launder(reinterpret_cast<T*>(blocks_[i / kPerBlock].get()))[i % kPerBlock]; }
  const T& operator[](size_t i) const {
    return std::launder(reinterpret_cast<const T*>(blocks_[i / kPerBlock].get()))[i % kPerBlock];
  }
  size_t size() const { return size_; }

 private:
  static constexpr size_t kPerBlock = (4 * kHugePage + kHugePage / 2) / sizeof(T);
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  size_t size_ = 0;
};

// Positions 0 to n-1 by the text key that `key(position)` gives (the index keeps no
// copy of the keys); a key held twice finds its first position.
class KeyIndex {
 public:
  template <class Key>
  void build(size_t n, const Key& key) {
    fillSlots(n);
    const size_t mask = slots_.size() - 1;
    for (uint32_t pos = 0; pos < n; pos++) {
      const std::string_view k = key(pos);
      const uint32_t h = hashKey(k);
      for (size_t i = h & mask;; i = (i + 1) & mask) {
        auto& slot = slots_[i];
        if (slot.second == 0) {
          slot = {h, pos + 1};
          break;
        }
        if (slot.first == h && key(slot.second - 1) == k) break;  // the first one stays
      }
    }
  }
  template <class Key>
  std::optional<uint32_t> find(std::string_view k, const Key& key) const {
    if (slots_.empty()) return std::nullopt;
    const size_t mask = slots_.size() - 1;
    const uint32_t h = hashKey(k);
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const auto& slot = slots_[i];
      if (slot.second == 0) return std::nullopt;
      if (slot.first == h && key(slot.second - 1) == k) return slot.second - 1;
    }
  }
  // A power of two of at least twice `n` slots.
  static size_t tableSize(size_t n);
  // Makes the empty table for `n` keys in `slots`.
  static void emptySlots(std::vector<std::pair<uint32_t, uint32_t>>& slots, size_t n);
  static uint32_t hashKey(std::string_view k);

 private:
  void fillSlots(size_t n) { emptySlots(slots_, n); }
  std::vector<std::pair<uint32_t, uint32_t>> slots_;  // hash and position + 1 (0: empty)
};

// The products and variants of a store as products import compares them.
struct StoredProduct {
  std::string_view ID, Handle, Title, Description;  // Description empty when absent
  uint32_t changes = 0;                               // 1 + index into ProductSnapshot::changes
  uint8_t kept = 0, conflicts = 0;                    // fields already held back, one bit each
};
struct StoredVariant {
  std::string_view ID, Title, SKU;  // SKU empty when absent
  int64_t PriceMinor = 0;
  std::optional<bool> ManageInventory, AllowBackorder;
  uint32_t changes = 0;     // as for a product
  uint32_t rowProduct = 0;  // the product of the last row that named the variant
};

class ProductSnapshot {
 public:
  // Every product of the list in order, then index() once.
  void add(const api::Product& p);
  void index();
  // The position of the first product or variant with an id.
  std::optional<uint32_t> findProduct(std::string_view id) const;
  std::optional<uint32_t> findVariant(std::string_view id) const;

  RecordBlocks<StoredProduct> products;
  RecordBlocks<StoredVariant> variants;
  std::vector<api::Changes> changes;

 private:
  KeyIndex productIDs_, variantIDs_;
  TextArena text_;
};

// Compares every data row of `file` with the store, in row order: the edits that an
// import would make, the pending writes collected in the store. The first bad row ends
// it with its error (ErrUsage). The file has product_id and variant_id columns. With
// `threeWay`, each differing cell is judged against the export record too (a product
// field held back is listed once, at the first row that holds it back).
Result<std::vector<edit>> diffProducts(const CSVFile& file, ProductSnapshot& store, ThreeWay* threeWay = nullptr);

// Go's strconv.ParseBool: "1", "t", "T", "TRUE", "true", "True" and the same for false.
std::optional<bool> parseBool(std::string_view s);

// A stored boolean as a cell: "true", "false", or empty when absent.
std::string_view boolText(const std::optional<bool>& b);

// A cell of a record by its column position (SIZE_MAX: the header lacks the column),
// as CSVFile::cell reads it: nothing when the record does not reach it, else trimmed
// of white space at both ends.
std::optional<std::string_view> cellAt(const csv::Record& r, size_t column);

// The metafields of a store as metafields import compares them: the value's exact JSON
// text by resource type, resource id, namespace and key.
class MetafieldSnapshot {
 public:
  // Every metafield of the list in order, then index() once; the last of a repeated
  // identity is the one found.
  void add(const api::Metafield& m);
  void index();
  // The stored value's text of an identity, when the store has it.
  std::optional<std::string_view> find(std::string_view resourceType, std::string_view resourceID,
                                       std::string_view ns, std::string_view key) const;
  size_t size() const { return records_.size(); }

 private:
  struct record {
    std::string_view type, id, ns, key, value;
  };
  static uint64_t hashOf(std::string_view type, std::string_view id, std::string_view ns, std::string_view key);
  RecordBlocks<record> records_;
  std::vector<std::pair<uint32_t, uint32_t>> slots_;
  TextArena text_;
};

// One metafield line of an import file: its fields as views into the file's text (or
// into `decoded` when a line needed the general decoder), and its number among the
// non-blank lines.
struct MetafieldLine {
  std::string_view ResourceType, ResourceID, Namespace, Key, DefinitionID, Value;
  int64_t N = 0;
  api::Metafield metafield() const;
};

// Decodes one trimmed line as the import reads it: member names match without regard
// to case, other members are ignored, null leaves a name unset, `value` keeps its exact
// text. Plain lines are read in place; any other goes through the JSON module, its
// texts kept in `arena`. A failure is the decoder's message.
Status decodeMetafieldLine(std::string_view text, MetafieldLine& out, TextArena& arena);
// Every non-blank line of an import file (`data`, read from `path`) decoded in order;
// the views point into `data` and `arena`. A bad line: "%s line %d is not valid json:
// %w: %w" (ErrUsage); a line over the length limit: "could not read %s: %w".
Status readMetafieldLines(const std::string& path, std::string_view data, std::vector<MetafieldLine>& lines,
                          TextArena& arena);
// The export record of the lines of a file as they now stand, each value as
// recordedValue gives it.
std::string metafieldsRecordOf(const std::vector<MetafieldLine>& lines, std::string_view store);
// The general decoder alone: every line through the JSON module.
Status decodeMetafieldLineGeneral(std::string_view text, MetafieldLine& out, TextArena& arena);

}  // namespace tb
