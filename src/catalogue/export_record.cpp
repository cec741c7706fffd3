#include "catalogue/export_record.hpp"

#include <bit>
#include <cstring>

namespace tb {
namespace {

// The file: a text head, then the items, then the checksum.
//   "tamborel export record 1\n" "kind KIND\n" "store STORE\n" "items N\n"
//   each item: the key's hash (8 bytes), the number of fields (1 byte), each field:
//     a length of at most kKeptText, then the text itself;
//     kAbsent: the file has no such cell;
//     kHashed, the length (8 bytes), the text's hash (8 bytes).
//   the stableHash of everything before (8 bytes).
// Numbers are little-endian.
constexpr std::string_view kMagic = "tamborel export record 1\n";
constexpr size_t kKeptText = 24;
constexpr uint8_t kAbsent = 0xFE, kHashed = 0xFF;

void put64(std::string& out, uint64_t v) {
  char b[8];
  for (int i = 0; i < 8; i++) b[i] = static_cast<char>(v >> (8 * i));
  out.append(b, 8);
}

uint64_t get64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

uint64_t mix(uint64_t a, uint64_t b) {
  const __uint128_t r = static_cast<__uint128_t>(a) * b;
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

// One line of the head: "NAME VALUE\n", the value without line breaks.
void headLine(std::string& out, std::string_view name, std::string_view value) {
  out.append(name).append(1, ' ');
  for (char c : value) out.push_back(c == '\n' || c == '\r' ? ' ' : c);
  out.push_back('\n');
}

}  // namespace

std::string exportRecordPath(std::string_view file) {
  const size_t slash = file.rfind('/');
  const size_t nameAt = slash == std::string_view::npos ? 0 : slash + 1;
  std::string out(file.substr(0, nameAt));
  out.append(1, '.').append(file.substr(nameAt)).append(".tamborel-base");
  return out;
}

uint64_t stableHash(std::string_view s) {
  // A multiply-and-fold hash over 16-byte blocks. The bytes are read in little-endian
  // order on every machine, so a record means the same everywhere.
  constexpr uint64_t P0 = 0xa0761d6478bd642fULL, P1 = 0xe7037ed1a0b428dbULL, P2 = 0x8ebc6af09c88c6e3ULL;
  auto le = [](const char* p) {
    if constexpr (std::endian::native == std::endian::little) {
      uint64_t v;
      std::memcpy(&v, p, 8);
      return v;
    }
    return get64(p);
  };
  uint64_t h = P0 ^ (s.size() * P1);
  const char* p = s.data();
  size_t n = s.size();
  for (; n >= 16; p += 16, n -= 16) h = mix(le(p) ^ P1, le(p + 8) ^ h);
  char tail[16] = {};
  std::memcpy(tail, p, n);
  h = mix(le(tail) ^ P1, le(tail + 8) ^ h ^ P2);
  return mix(h ^ P0, s.size() ^ P2);
}

ExportRecordWriter::ExportRecordWriter(std::string_view kind, std::string_view store) {
  head_.append(kMagic);
  headLine(head_, "kind", kind);
  headLine(head_, "store", store);
}

void ExportRecordWriter::add(std::string_view key, std::initializer_list<std::optional<std::string_view>> fields) {
  put64(body_, stableHash(key));
  body_.push_back(static_cast<char>(fields.size()));
  for (const auto& f : fields) {
    if (!f) {
      body_.push_back(static_cast<char>(kAbsent));
    } else if (f->size() <= kKeptText) {
      body_.push_back(static_cast<char>(f->size()));
      body_.append(*f);
    } else {
      body_.push_back(static_cast<char>(kHashed));
      put64(body_, f->size());
      put64(body_, stableHash(*f));
    }
  }
  items_++;
}

std::string ExportRecordWriter::finish() && {
  headLine(head_, "items", std::to_string(items_));
  std::string out = std::move(head_);
  out += body_;
  put64(out, stableHash(out));
  return out;
}

bool ExportedCell::matches(std::string_view value) const {
  if (text) return *text == value;
  return value.size() == size && stableHash(value) == hash;
}

Result<ExportRecord> ExportRecord::parse(std::string data) {
  const Error notRecord("it is not an export record of this version");
  const Error damaged("it is damaged");
  if (!std::string_view(data).starts_with(kMagic)) return fail(notRecord);
  if (data.size() < kMagic.size() + 8) return fail(damaged);
  const size_t end = data.size() - 8;
  if (stableHash(std::string_view(data).substr(0, end)) != get64(data.data() + end)) return fail(damaged);

  ExportRecord r;
  size_t pos = kMagic.size();
  auto line = [&](std::string_view name) -> std::optional<std::string> {
    const size_t nl = data.find('\n', pos);
    if (nl == std::string::npos || nl >= end) return std::nullopt;
    std::string_view l(data.data() + pos, nl - pos);
    if (!l.starts_with(name) || l.size() <= name.size() || l[name.size()] != ' ') return std::nullopt;
    pos = nl + 1;
    return std::string(l.substr(name.size() + 1));
  };
  auto kind = line("kind");
  auto store = kind ? line("store") : std::nullopt;
  auto items = store ? line("items") : std::nullopt;
  if (!items) return fail(notRecord);
  r.kind_ = std::move(*kind);
  r.store_ = std::move(*store);
  uint64_t n = 0;
  for (char c : *items) {
    if (c < '0' || c > '9' || n > (uint64_t(1) << 40)) return fail(notRecord);
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n > (end - pos) / 9) return fail(damaged);  // every item takes 9 bytes at least
  if (end > UINT32_MAX - 1) return fail(damaged);
  size_t slots = 16;
  while (slots < 2 * n) slots *= 2;
  r.slots_.assign(slots, 0);
  const size_t mask = slots - 1;
  for (uint64_t i = 0; i < n; i++) {
    if (end - pos < 9) return fail(damaged);
    const uint64_t h = get64(data.data() + pos);
    for (size_t s = h & mask;; s = (s + 1) & mask) {
      // An empty slot takes the item; a key given twice keeps the later item.
      if (r.slots_[s] == 0 || get64(data.data() + r.slots_[s] - 1) == h) {
        r.slots_[s] = static_cast<uint32_t>(pos + 1);
        break;
      }
    }
    const size_t fields = static_cast<unsigned char>(data[pos + 8]);
    pos += 9;
    for (size_t f = 0; f < fields; f++) {
      if (pos >= end) return fail(damaged);
      const uint8_t tag = static_cast<uint8_t>(data[pos++]);
      const size_t len = tag == kAbsent ? 0 : tag == kHashed ? 16 : tag;
      if (tag != kAbsent && tag != kHashed && tag > kKeptText) return fail(damaged);
      if (end - pos < len) return fail(damaged);
      pos += len;
    }
  }
  if (pos != end) return fail(damaged);
  r.items_ = n;
  r.data_ = std::move(data);
  return r;
}

std::optional<ExportedCell> ExportRecord::find(std::string_view key, size_t field) const {
  const uint64_t h = stableHash(key);
  const size_t mask = slots_.size() - 1;
  size_t pos = 0;
  for (size_t s = h & mask;; s = (s + 1) & mask) {
    if (slots_[s] == 0) return std::nullopt;
    if (get64(data_.data() + slots_[s] - 1) == h) {
      pos = slots_[s] - 1 + 8;
      break;
    }
  }
  const size_t fields = static_cast<unsigned char>(data_[pos++]);
  if (field >= fields) return std::nullopt;
  for (size_t f = 0;; f++) {
    const uint8_t tag = static_cast<uint8_t>(data_[pos++]);
    if (f == field) {
      if (tag == kAbsent) return std::nullopt;
      ExportedCell c;
      if (tag == kHashed) {
        c.size = get64(data_.data() + pos);
        c.hash = get64(data_.data() + pos + 8);
      } else {
        c.text = std::string_view(data_.data() + pos, tag);
        c.size = tag;
      }
      return c;
    }
    pos += tag == kAbsent ? 0 : tag == kHashed ? 16 : tag;
  }
}

Verdict decide(const std::optional<ExportedCell>& exported, std::string_view file,
               std::optional<std::string_view> store) {
  if (!exported) return Verdict::Send;
  const bool storeAsExported = store && exported->matches(*store);
  if (exported->matches(file)) return storeAsExported ? Verdict::Same : Verdict::Kept;
  if (storeAsExported) return Verdict::Send;
  if (store && *store == file) return Verdict::Same;  // both made the same change
  return Verdict::Conflict;
}

bool ThreeWay::send(std::string_view key, size_t field, int64_t row, std::string_view item, std::string_view name,
                    std::string_view file, std::optional<std::string_view> store) {
  if (record == nullptr) return true;
  const auto exported = record->find(key, field);
  const Verdict v = decide(exported, file, store);
  if (v == Verdict::Send) return true;
  if (v == Verdict::Same) return false;
  heldCell c{row, std::string(item), std::string(name), std::nullopt, std::string(file), std::nullopt};
  if (exported->text) c.Exported = std::string(*exported->text);
  if (store) c.Store = std::string(*store);
  (v == Verdict::Kept ? held.kept : held.conflicts).push_back(std::move(c));
  return v == Verdict::Conflict && force;
}

json::Value toJSON(const heldCell& c, std::string_view unit) {
  json::Value o = json::Value::object();
  o.set("exported", c.Exported ? json::Value(*c.Exported) : json::Value());
  o.set("field", c.Field);
  o.set("file", c.File);
  o.set("item", c.Item);
  o.set(std::string(unit), c.Row);
  o.set("store", c.Store ? json::Value(*c.Store) : json::Value());
  return o;
}

json::Value heldList(const std::vector<heldCell>& cells, std::string_view unit) {
  json::Value list = json::Value::array();
  for (const heldCell& c : cells) list.push(toJSON(c, unit));
  return list;
}

}  // namespace tb
