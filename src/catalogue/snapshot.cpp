/*
 * Keeps the store's products and metafields as compact snapshots and compares import files with
 * them. TextArena copies texts into large blocks that never move, so snapshots and decoded lines
 * can hold string_views; KeyIndex sizes and hashes open-addressing tables. A ProductSnapshot is
 * filled with add, then index, before lookups; diffProducts walks the CSV rows, compares each cell
 * with the stored value, lets a ThreeWay judge it, and gathers api::Changes per product and
 * variant plus a list of edits. Metafield lines are read by an in-place decoder that views the
 * line's own text, falling back to a general one that copies into the arena.
 */
#include "catalogue/snapshot.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <tuple>

#include "base/format.hpp"
#include "base/huge_pages.hpp"
#include "base/json.hpp"
#include "base/jsonl.hpp"
#include "base/unicode_text.hpp"
#include "catalogue/metafield_line.hpp"
#include "catalogue/product_rows.hpp"

namespace tb {
namespace {

// Blocks of four huge pages: a fraction of a huge page is lost at each block's end.
constexpr size_t kBlock = 4 * kHugePage + kHugePage / 2;

}  // namespace

std::optional<bool> parseBool(std::string_view s) {
  // Only these six spellings each way; anything else, "yes" or "" included, is nullopt.
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return std::nullopt;
}

std::string_view boolText(const std::optional<bool>& b) {
  // An unknown boolean renders as "", so it equals an empty cell.
  if (!b) return "";
  return *b ? "true" : "false";
}

std::string_view TextArena::add(std::string_view s) {
  // An empty text takes no room and needs no block.
  if (s.empty()) return {};
  // A text that fits in the current block's remainder goes there whatever its size.
  if (s.size() > left_) {
    if (s.size() > kBlock / 4) {
      // A long text gets a block of its own, so the current block keeps its room.
      blocks_.emplace_back(new char[s.size()]);
      std::memcpy(blocks_.back().get(), s.data(), s.size());
      return {blocks_.back().get(), s.size()};
    }
    // Whatever was left in the previous block is given up.
    blocks_.emplace_back(new char[kBlock]);
    next_ = blocks_.back().get();
    left_ = kBlock;
    adviseHugePages(next_, left_);
  }
  std::memcpy(next_, s.data(), s.size());
  std::string_view out(next_, s.size());
  // Blocks are neither freed nor moved while the arena lives, so every view handed out stays
  // valid.
  next_ += s.size();
  left_ -= s.size();
  return out;
}

size_t KeyIndex::tableSize(size_t n) {
  // The smallest power of two that is at least 16 and at least 2n, so a table is at most half
  // full: n = 20 gives 16, 32, then 64.
  size_t cap = 16;
  while (cap < 2 * n) cap *= 2;
  return cap;
}

void KeyIndex::emptySlots(std::vector<std::pair<uint32_t, uint32_t>>& slots, size_t n) {
  const size_t size = tableSize(n);
  slots.clear();
  // Reserving first lets the pages be advised before assign first writes to them.
  slots.reserve(size);
  adviseHugePages(slots.data(), size * sizeof(slots[0]));
  slots.assign(size, {0, 0});
}

uint32_t KeyIndex::hashKey(std::string_view k) {
  const uint64_t h = std::hash<std::string_view>{}(k);
  // Folds the 64-bit hash into 32 bits by XOR of its halves.
  return static_cast<uint32_t>(h ^ (h >> 32));
}

void ProductSnapshot::add(const api::Product& p) {
  // Every text is copied into the arena, so the snapshot does not refer to the api::Product after
  // add; status and requires_shipping are not copied.
  StoredProduct& sp = products.emplace_back();
  sp.ID = text_.add(p.ID);
  sp.Handle = text_.add(p.Handle);
  sp.Title = text_.add(p.Title);
  if (p.Description) sp.Description = text_.add(*p.Description);
  for (const api::Variant& v : p.Variants) {
    StoredVariant& sv = variants.emplace_back();
    sv.ID = text_.add(v.ID);
    sv.Title = text_.add(v.Title);
    if (v.SKU) sv.SKU = text_.add(*v.SKU);
    sv.PriceMinor = v.PriceMinor;
    sv.ManageInventory = v.ManageInventory;
    sv.AllowBackorder = v.AllowBackorder;
  }
}

void ProductSnapshot::index() {
  // Builds both indexes from the products and variants added so far.
  productIDs_.build(products.size(), [this](uint32_t i) { return products[i].ID; });
  variantIDs_.build(variants.size(), [this](uint32_t i) { return variants[i].ID; });
}

std::optional<uint32_t> ProductSnapshot::findProduct(std::string_view id) const {
  return productIDs_.find(id, [this](uint32_t i) { return products[i].ID; });
}

std::optional<uint32_t> ProductSnapshot::findVariant(std::string_view id) const {
  return variantIDs_.find(id, [this](uint32_t i) { return variants[i].ID; });
}

std::optional<std::string_view> cellAt(const csv::Record& r, size_t column) {
  // A row shorter than the column index has no such cell, which callers treat as not given.
  if (column >= r.size()) return std::nullopt;
  return trimText(r[column]);
}

Result<std::vector<edit>> diffProducts(const CSVFile& file, ProductSnapshot& store, ThreeWay* threeWay) {
  ThreeWay twoWay;
  // The local ThreeWay has no record, so every differing cell is sent.
  ThreeWay& judge = threeWay ? *threeWay : twoWay;
  std::string key;
  auto column = [&file](std::string_view name) { return file.column(name); };
  const size_t cProduct = column("product_id"), cTitle = column("title"), cHandle = column("handle"),
               cDescription = column("description"), cVariant = column("variant_id"),
               cVariantTitle = column("variant_title"), cSKU = column("sku"), cPrice = column("price_minor"),
               cManage = column("manage_inventory"), cBackorder = column("allow_backorder");
  // A slot of 0 means no changes yet; otherwise it is 1 + the index of the entry in store.changes,
  // created on first use.
  auto changesOf = [&store](uint32_t& slot) -> api::Changes& {
    if (slot == 0) {
      store.changes.emplace_back();
      slot = static_cast<uint32_t>(store.changes.size());
    }
    return store.changes[slot - 1];
  };

  std::vector<edit> edits;
  char price[24];
  for (size_t i = 0; i < file.rows(); i++) {
    const csv::Record rec = file.row(i);
    const int64_t row = static_cast<int64_t>(i) + 2;
    const std::string_view pid = cellAt(rec, cProduct).value_or("");
    // Import never creates products, so a row without product_id stops the whole diff.
    if (pid.empty())
      return fail(errorf("row %d has no product_id; import only updates, it does not create: %w", row, ErrUsage));
    const auto pfound = store.findProduct(pid);
    if (!pfound)
      return fail(errorf("row %d names product %s, which this store does not have: %w", row, termSafe(pid), ErrUsage));
    StoredProduct& p = store.products[*pfound];
    // Title, handle and description in that order; the first row that changes a field
    // of a product decides its new value.
    size_t n = 0;
    for (auto [field, col, stored] : {std::tuple<std::string_view, size_t, std::string_view>{"title", cTitle, p.Title},
                                      {"handle", cHandle, p.Handle},
                                      {"description", cDescription, p.Description}}) {
      // n counts the fields, giving kRecTitle, kRecHandle and kRecDescription in turn.
      const size_t recField = n++;
      auto c = cellAt(rec, col);
      if (!c || *c == stored) continue;
      // Once a product field has a change, later rows that would change it are ignored, whatever
      // they hold.
      if (p.changes != 0 && store.changes[p.changes - 1].contains(field)) continue;
      if (judge.record) {
        // The sizes before the call show whether send appended to kept or to conflicts.
        const size_t kept = judge.held.kept.size(), conflicts = judge.held.conflicts.size();
        key = productRecordKey('p', p.ID);
        const bool send = judge.send(key, recField, row, p.ID, field, *c, stored);
        // A product's field is held back once, at the first row that holds it back.
        const uint8_t bit = uint8_t(1u << recField);
        // For each list that grew: if this product's field was already held there (its bit in
        // p.kept or p.conflicts), the new entry is dropped; the bit is set either way. Title held
        // at row 2 and again at row 5 leaves only row 2's entry.
        for (auto [list, before, mask] : {std::tuple{&judge.held.kept, kept, &p.kept},
                                          std::tuple{&judge.held.conflicts, conflicts, &p.conflicts}}) {
          if (list->size() == before) continue;
          if (*mask & bit) list->pop_back();
          *mask |= bit;
        }
        // A field held back records no change, so a later row may change it and be judged again.
        if (!send) continue;
      }
      api::Changes& pc = changesOf(p.changes);
      // The new value is stored as a JSON string.
      pc.emplace(std::string(field), json::Value(*c));
      edits.push_back({row, std::string(p.ID), "", std::string(field), std::string(stored), std::string(*c)});
    }

    const std::string_view vid = cellAt(rec, cVariant).value_or("");
    // A row without variant_id changes only product fields.
    if (vid.empty()) continue;
    const auto vfound = store.findVariant(vid);
    if (!vfound)
      return fail(errorf("row %d names variant %s, which this store does not have: %w", row, termSafe(vid), ErrUsage));
    StoredVariant& v = store.variants[*vfound];
    // rowProduct ends as the product named by the last row naming this variant.
    v.rowProduct = *pfound;
    // `judged`: the cell as the record compares it (a boolean as the export writes it).
    auto change = [&](std::string_view field, json::Value value, std::string_view from, std::string_view to,
                      size_t recField, std::string_view judged) {
      if (judge.record) {
        key = productRecordKey('v', v.ID);
        // The record is checked with the value as judged, and the stored text as the store's side.
        if (!judge.send(key, recField, row, v.ID, field, judged, from)) return;
      }
      // Unlike product fields, a variant field changed again by a later row takes that later
      // value, and each such row adds an edit.
      changesOf(v.changes)[std::string(field)] = std::move(value);
      edits.push_back({row, std::string(p.ID), std::string(v.ID), std::string(field), std::string(from),
                       std::string(to)});
    };
    if (auto c = cellAt(rec, cVariantTitle); c && *c != v.Title) change("title", json::Value(*c), v.Title, *c, kRecVariantTitle, *c);
    if (auto c = cellAt(rec, cSKU); c && *c != v.SKU) change("sku", json::Value(*c), v.SKU, *c, kRecSKU, *c);
    // An empty price cell leaves the stored price.
    if (auto c = cellAt(rec, cPrice); c && !c->empty()) {
      auto n = parseInt64(*c);
      // A fraction or a negative number fails the whole diff.
      if (!n || *n < 0)
        return fail(errorf("row %d: price_minor %q is not a whole number of minor units (1999 for 19.99): %w", row, *c,
                           ErrUsage));
      if (*n != v.PriceMinor) {
        // The stored price in decimal, for the edit and the judge.
        auto end = std::to_chars(price, price + sizeof price, v.PriceMinor).ptr;
        char asExported[24];  // the number as the export writes it: "1999" for "+01999"
        auto endNew = std::to_chars(asExported, asExported + sizeof asExported, *n).ptr;
        // The record is compared with the number in its exported form, so "+01999" and "1999"
        // judge alike.
        change("price_minor", json::Value(*n), std::string_view(price, static_cast<size_t>(end - price)), *c,
               kRecPrice, std::string_view(asExported, static_cast<size_t>(endNew - asExported)));
      }
    }
    for (auto [col, name, stored, recField] :
         {std::tuple<size_t, std::string_view, const std::optional<bool>*, size_t>{cManage, "manage_inventory",
                                                                                  &v.ManageInventory, kRecManage},
          {cBackorder, "allow_backorder", &v.AllowBackorder, kRecBackorder}}) {
      auto c = cellAt(rec, col);
      // An empty cell leaves the stored value.
      if (!c || c->empty()) continue;
      const std::string_view storedText = boolText(*stored);
      // A cell equal to the stored text is skipped before any parse.
      if (*c == storedText) continue;
      auto b = parseBool(*c);
      if (!b) return fail(errorf("row %d: %s %q is not true or false: %w", row, name, *c, ErrUsage));
      // The record is judged with boolText of the parsed value, so "TRUE" compares as "true".
      change(name, json::Value(*b), storedText, *c, recField, boolText(*b));
    }
  }
  return edits;
}

uint64_t MetafieldSnapshot::hashOf(std::string_view type, std::string_view id, std::string_view ns,
                                std::string_view key) {
  const std::hash<std::string_view> h;
  uint64_t x = h(type);
  // Each remaining part is mixed in together with its length.
  for (std::string_view part : {id, ns, key}) x = (x ^ h(part)) * 0x9E3779B97F4A7C15ULL + part.size();
  // The high bits are folded into the low 32, which index and find keep.
  return x ^ (x >> 32);
}

void MetafieldSnapshot::add(const api::Metafield& m) {
  // All five texts are copied into the arena.
  records_.emplace_back() = {text_.add(m.ResourceType), text_.add(m.ResourceID), text_.add(m.Namespace), text_.add(m.Key),
                             text_.add(m.Value)};
}

void MetafieldSnapshot::index() {
  // The table gets at least twice as many slots as records, so every probe reaches an empty slot.
  KeyIndex::emptySlots(slots_, records_.size());
  const size_t mask = slots_.size() - 1;
  for (uint32_t pos = 0; pos < records_.size(); pos++) {
    const record& r = records_[pos];
    const uint32_t h = static_cast<uint32_t>(hashOf(r.type, r.id, r.ns, r.key));
    // Linear probing, wrapping with the power-of-two mask.
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      auto& slot = slots_[i];
      // slot.second is 1 + the record's position; 0 marks an empty slot.
      if (slot.second == 0) {
        slot = {h, pos + 1};
        break;
      }
      const record& o = records_[slot.second - 1];
      // The stored 32-bit hash is compared first, so most other identities fail without string
      // compares.
      if (slot.first == h && o.type == r.type && o.id == r.id && o.ns == r.ns && o.key == r.key) {
        // A repeated identity keeps its first slot but points at the later record, so find returns
        // the last listed.
        slot.second = pos + 1;  // the later one replaces it
        break;
      }
    }
  }
}

std::optional<std::string_view> MetafieldSnapshot::find(std::string_view resourceType, std::string_view resourceID,
                                                     std::string_view ns, std::string_view key) const {
  // Before index the table is empty and nothing is found.
  if (slots_.empty()) return std::nullopt;
  const size_t mask = slots_.size() - 1;
  const uint32_t h = static_cast<uint32_t>(hashOf(resourceType, resourceID, ns, key));
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const auto& slot = slots_[i];
    if (slot.second == 0) return std::nullopt;
    const record& o = records_[slot.second - 1];
    // The view points into the arena and lasts as long as the snapshot.
    if (slot.first == h && o.type == resourceType && o.id == resourceID && o.ns == ns && o.key == key) return o.value;
  }
}

api::Metafield MetafieldLine::metafield() const {
  api::Metafield m;
  m.ResourceType = ResourceType;
  m.ResourceID = ResourceID;
  m.Namespace = Namespace;
  m.Key = Key;
  m.DefinitionID = DefinitionID;
  m.Value = Value;
  return m;
}

Status decodeMetafieldLineGeneral(std::string_view text, MetafieldLine& out, TextArena& arena) {
  // Members are matched by json::sameKeyFolded, unknown members are ignored, and a member given
  // twice takes the later value.
  auto v = json::parse(text, {.keepRaw = true});
  if (!v) return fail(v.error());
  // A line that is JSON null leaves `out` as it is and succeeds.
  if (v->isNull()) return {};
  if (!v->isObject()) return fail("json: cannot unmarshal a non-object into a metafield line");
  for (const auto& [name, value] : v->members()) {
    std::string_view* target = nullptr;
    if (json::sameKeyFolded(name, "resource_type")) target = &out.ResourceType;
    else if (json::sameKeyFolded(name, "resource_id")) target = &out.ResourceID;
    else if (json::sameKeyFolded(name, "namespace")) target = &out.Namespace;
    else if (json::sameKeyFolded(name, "key")) target = &out.Key;
    else if (json::sameKeyFolded(name, "definition_id")) target = &out.DefinitionID;
    if (target != nullptr) {
      // A null text member leaves the field as it was.
      if (value.isNull()) continue;
      if (!value.isString())
        return fail(sprintf("json: cannot unmarshal %s into the string member %q", value.raw(), name));
      *target = arena.add(value.text());
    } else if (json::sameKeyFolded(name, "value")) {
      // value keeps its raw JSON text, so a string keeps its quotes and escapes.
      out.Value = arena.add(value.raw());
    }
  }
  return {};
}

namespace {

bool jsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the JSON value that begins at `pos` of valid JSON text.
size_t valueEnd(std::string_view s, size_t pos) {
  size_t depth = 0;
  // Relies on valid JSON: a string skips to its closing quote, brackets change the depth, and a
  // top-level number or literal ends at a comma, closing bracket or space. Strings are skipped
  // whole, so a bracket inside one never changes the depth.
  do {
    const char c = s[pos];
    if (c == '"') {
      // A backslash skips the next byte, so an escaped quote does not end the string.
      for (pos++; s[pos] != '"'; pos++)
        if (s[pos] == '\\') pos++;
      pos++;
    } else if (c == '{' || c == '[') {
      depth++, pos++;
    } else if (c == '}' || c == ']') {
      depth--, pos++;
    } else if (depth > 0) {
      pos++;
    } else {
      while (pos < s.size() && s[pos] != ',' && s[pos] != '}' && s[pos] != ']' && !jsonSpace(s[pos])) pos++;
    }
  } while (depth > 0);
  return pos;
}

// A string whose text is its bytes: no escapes, only ASCII.
bool plainString(std::string_view inner) {
  // Without backslashes or bytes of 0x80 and up, the JSON text and its value are the same bytes.
  for (char c : inner)
    if (c == '\\' || static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The in-place reading of an object line; false when the line needs the general
// decoder (it is not valid JSON, not an object, or a name or text member has escapes,
// non-ASCII bytes or a type other than string and null).
bool decodeInPlace(std::string_view s, MetafieldLine& out) {
  // Checking validity first lets the scan below index `s` without bounds checks, since a closing
  // brace always follows.
  if (s.empty() || s[0] != '{' || !json::valid(s)) return false;
  MetafieldLine m;
  // The line is built in m and copied to out only on success, so a refused line leaves out
  // untouched for the general decoder; N is carried over.
  m.N = out.N;
  size_t pos = 1;
  auto skip = [&] {
    while (jsonSpace(s[pos])) pos++;
  };
  skip();
  // An empty object gives a line with every field empty.
  if (s[pos] == '}') {
    out = m;
    return true;
  }
  for (;;) {
    skip();
    const size_t nameEnd = valueEnd(s, pos);
    // Strips the quotes around the member name.
    const std::string_view name = s.substr(pos + 1, nameEnd - pos - 2);
    if (!plainString(name)) return false;
    pos = nameEnd;
    skip();
    pos++;  // ':'
    skip();
    const size_t end = valueEnd(s, pos);
    const std::string_view value = s.substr(pos, end - pos);
    pos = end;
    std::string_view* target = nullptr;
    if (json::sameKeyFolded(name, "resource_type")) target = &m.ResourceType;
    else if (json::sameKeyFolded(name, "resource_id")) target = &m.ResourceID;
    else if (json::sameKeyFolded(name, "namespace")) target = &m.Namespace;
    else if (json::sameKeyFolded(name, "key")) target = &m.Key;
    else if (json::sameKeyFolded(name, "definition_id")) target = &m.DefinitionID;
    if (target != nullptr) {
      if (value != "null") {
        // A number or other non-string in a text member goes to the general decoder, which reports
        // it.
        if (value[0] != '"') return false;
        const std::string_view inner = value.substr(1, value.size() - 2);
        // The field views `s` itself, so the line's text must outlive `out`.
        if (!plainString(inner)) return false;
        *target = inner;
      }
    } else if (json::sameKeyFolded(name, "value")) {
      // A value member keeps its raw text, as the general decoder does.
      m.Value = value;
    }
    skip();
    if (s[pos] == '}') break;
    pos++;  // ','
  }
  out = m;
  return true;
}

}  // namespace

std::string metafieldsRecordOf(const std::vector<MetafieldLine>& lines, std::string_view store) {
  ExportRecordWriter w(kMetafieldsKind, store);
  for (const MetafieldLine& m : lines)
    w.add(metafieldKey(m.ResourceType, m.ResourceID, m.Namespace, m.Key), {recordedValue(m.Value, false)});
  return std::move(w).finish();
}

Status decodeMetafieldLine(std::string_view text, MetafieldLine& out, TextArena& arena) {
  // The general decoder parses the line again from the start.
  if (decodeInPlace(text, out)) return {};
  return decodeMetafieldLineGeneral(text, out, arena);
}

Status readMetafieldLines(const std::string& path, std::string_view data, std::vector<MetafieldLine>& lines,
                 TextArena& arena) {
  // One line per newline, plus a last one without.
  lines.reserve(static_cast<size_t>(std::count(data.begin(), data.end(), '\n')) + 1);
  adviseHugePages(lines.data(), lines.capacity() * sizeof(MetafieldLine));
  // The callback's own error is kept so it is returned as built, not under "could not read".
  std::optional<Error> bad;
  int64_t n = 0;
  auto st = jsonl::readLines(data, [&](std::string_view line, size_t physical) -> Status {
    // Blank lines are skipped and do not count in N, which numbers non-blank lines from 1;
    // physical is the line in the file, for messages.
    line = trimText(line);
    if (line.empty()) return {};
    MetafieldLine& fl = lines.emplace_back();
    fl.N = ++n;
    if (auto d = decodeMetafieldLine(line, fl, arena); !d) {
      bad = errorf("%s line %d is not valid json: %w: %w", path, physical, d.error(), ErrUsage);
      return fail(*bad);
    }
    return {};
  });
  if (bad) return fail(*bad);
  if (!st) return fail(errorf("could not read %s: %w", path, st.error()));
  return {};
}

}  // namespace tb
