#include <algorithm>
#include <cstdint>

#include "base/format.hpp"
#include "gen/gen.hpp"
#include "utf8proc.h"

namespace tb::gen {
namespace {

using openapi::Schema;

// The text with its first character lower-cased, unless the second is an ASCII
// capital (GET, ID keep their case).
std::string lowerFirst(std::string_view text) {
  if (text.empty()) return {};
  size_t w = 1;
  const char32_t first = decodeRune(text, w);
  if (w < text.size() && text[w] >= 'A' && text[w] <= 'Z') return std::string(text);
  const auto lower = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(first)));
  if (lower == first) return std::string(text);
  uint8_t buf[4];
  const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(lower), buf);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(n)) + std::string(text.substr(w));
}

// Line comments; the first line after the name when one is given.
void goDoc(std::string& out, std::string_view name, std::string_view text, int depth) {
  if (isBlank(text)) return;
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  bool first = true;
  for (;;) {
    const size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    out.append(static_cast<size_t>(depth), '\t');
    out += "// ";
    if (first && !name.empty()) {
      out += name;
      out += ' ';
      out += lowerFirst(line);
    } else {
      out += line;
    }
    out += '\n';
    first = false;
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

// Whether encoding/json takes `key` as the name in a field's tag: letters, digits,
// spaces and the punctuation !#$%&()*+-./:;<=>?@[]^_{|}~ only. A struct tag cannot name
// any other key (a quote, a backslash, a backtick, a comma, a control character).
bool taggable(std::string_view key) {
  if (key.empty()) return false;
  constexpr std::string_view punctuation = "!#$%&()*+-./:;<=>?@[]^_{|}~ ";
  for (size_t i = 0; i < key.size();) {
    const auto c = static_cast<unsigned char>(key[i]);
    if (c < 0x80) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      punctuation.find(static_cast<char>(c)) != std::string_view::npos;
      if (!ok) return false;
      i++;
      continue;
    }
    size_t w = 1;
    const char32_t r = decodeRune(key.substr(i), w);
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
      case UTF8PROC_CATEGORY_LU:
      case UTF8PROC_CATEGORY_LL:
      case UTF8PROC_CATEGORY_LT:
      case UTF8PROC_CATEGORY_LM:
      case UTF8PROC_CATEGORY_LO:
      case UTF8PROC_CATEGORY_ND: break;
      default: return false;  // U+FFFD, for a byte that is not UTF-8, too
    }
    i += w;
  }
  return true;
}

// Where a type stands, which decides whether a reference there holds its target by
// value: the whole of a named type (an alias of another), a field of a struct held by
// value, or behind a slice, a map or a pointer.
enum class At { Top, Value, Indirect };

// One output: the document, its identifiers, and which references must be pointers
// for the types to be finite. A named type that holds itself by value, directly or
// through others, is refused by Go; so every reference from a struct field to a type
// of the same cycle is a pointer. Types that are only names of each other in a loop
// (A is B, B is A) say nothing about their values and are `any`.
class Writer {
 public:
  Writer(std::string& out, const openapi::Document& doc, const Identifiers& ids)
      : out_(out), doc_(doc), ids_(ids) {
    findCycles();
  }

  // The declared type of component schema `i`.
  void named(size_t i) {
    if (opaque_[i]) out_ += "any";
    else type(0, doc_.Schemas[i].second, static_cast<int>(i), At::Top);
  }
  // The type of an operation's request or response.
  void anonymous(const Schema& s) { type(0, s, -1, At::Top); }

 private:
  void type(int depth, const Schema& s, int owner, At at);
  void structOf(int depth, const Schema& s, int owner, At fields);
  void findCycles();
  // Calls edge(target, alias) for each reference of `s` that holds its target by value.
  template <class F>
  void references(const Schema& s, At at, const F& edge) const;

  std::string& out_;
  const openapi::Document& doc_;
  const Identifiers& ids_;
  std::vector<bool> opaque_;
  std::vector<size_t> cycle_;  // by schema: its strongly connected component
};

template <class F>
void Writer::references(const Schema& s, At at, const F& edge) const {
  if (s.Boolean) return;
  if (openapi::RefName(s.Ref)) {
    if (auto t = ids_.target(doc_, s.Ref)) edge(*t, at == At::Top);
    return;
  }
  if (!s.OneOf.empty()) return;
  if (!s.AllOf.empty()) {
    if (s.AllOf.size() == 1) references(s.AllOf[0], at, edge);
    return;
  }
  const std::string_view name = s.Type.Primary();
  if ((name == "object" || name.empty()) && !s.Properties.empty()) {
    const At fields = at == At::Indirect || s.IsNullable() ? At::Indirect : At::Value;
    if (fields == At::Indirect) return;
    for (const auto& p : s.Properties) references(p.second, fields, edge);
  }
}

void Writer::findCycles() {
  const size_t n = doc_.Schemas.size();
  std::vector<std::vector<size_t>> edges(n);
  std::vector<std::optional<size_t>> alias(n);
  for (size_t i = 0; i < n; i++) {
    references(doc_.Schemas[i].second, At::Top, [&](size_t t, bool isAlias) {
      if (isAlias) alias[i] = t;
      edges[i].push_back(t);
    });
  }
  // Loops of aliases: follow each chain until it ends, meets a known type, or meets
  // itself.
  opaque_.assign(n, false);
  std::vector<char> state(n, 0);  // 0 unseen, 1 on the current chain, 2 settled
  for (size_t i = 0; i < n; i++) {
    std::vector<size_t> chain;
    size_t at = i;
    while (state[at] == 0) {
      state[at] = 1;
      chain.push_back(at);
      if (!alias[at]) break;
      at = *alias[at];
    }
    if (state[at] == 1 && alias[chain.back()]) {
      for (auto it = std::find(chain.begin(), chain.end(), at); it != chain.end(); ++it) opaque_[*it] = true;
    }
    for (size_t c : chain) state[c] = 2;
  }
  for (size_t i = 0; i < n; i++)
    if (opaque_[i]) edges[i].clear();
  cycle_ = components(edges);
}

void Writer::structOf(int depth, const Schema& s, int owner, At fields) {
  if (!s.Properties.empty()) {
    const auto required = s.RequiredSet();
    const auto names = fieldNames(s);
    out_ += "struct {\n";
    for (size_t i = 0; i < s.Properties.size(); i++) {
      const auto& [key, prop, _] = s.Properties[i];
      if (!prop.Description.empty()) goDoc(out_, "", prop.Description, depth + 1);
      const bool tagged = taggable(key);
      if (!tagged) {
        out_.append(static_cast<size_t>(depth + 1), '\t');
        out_ += "// The key " + quote(key) + " cannot be named in a struct tag, so encoding/json skips this field.\n";
      }
      out_.append(static_cast<size_t>(depth + 1), '\t');
      out_ += names[i];
      out_ += ' ';
      type(depth + 1, prop, owner, fields);
      out_ += " `json:\"";
      if (!tagged) {
        out_ += '-';
      } else {
        out_ += key;
        if (key == "-") out_ += ',';  // a bare "-" would mean: skip the field
        if (!required.contains(key)) out_ += key == "-" ? "omitempty" : ",omitempty";
      }
      out_ += "\"`\n";
    }
    out_.append(static_cast<size_t>(depth), '\t');
    out_ += '}';
    return;
  }
  if (s.AdditionalProperties && s.AdditionalProperties->schema) {
    out_ += "map[string]";
    type(depth, *s.AdditionalProperties->schema, owner, At::Indirect);
    return;
  }
  out_ += "map[string]any";
}

void Writer::type(int depth, const Schema& s, int owner, At at) {
  if (s.Boolean) {
    out_ += "any";
    return;
  }
  if (openapi::RefName(s.Ref)) {
    const auto t = ids_.target(doc_, s.Ref);
    if (!t) {
      out_ += deepRef(s.Ref) ? "any" : exported(*openapi::RefName(s.Ref));  // a schema the document lacks
      return;
    }
    if (at == At::Value && owner >= 0 && cycle_[static_cast<size_t>(owner)] == cycle_[*t]) out_ += '*';
    out_ += ids_.schemas[*t];
    return;
  }
  if (!s.OneOf.empty()) {
    out_ += "any";
    return;
  }
  if (!s.AllOf.empty()) {
    if (s.AllOf.size() == 1) return type(depth, s.AllOf[0], owner, at);
    out_ += "map[string]any";
    return;
  }
  const std::string_view pointer = s.IsNullable() ? "*" : "";
  const std::string_view name = s.Type.Primary();
  if (name == "string") {
    out_ += pointer;
    out_ += "string";
  } else if (name == "integer") {
    out_ += pointer;
    out_ += s.Format == "int32" ? "int32" : "int64";
  } else if (name == "number") {
    out_ += pointer;
    out_ += "float64";
  } else if (name == "boolean") {
    out_ += pointer;
    out_ += "bool";
  } else if (name == "array") {
    out_ += "[]";
    if (s.Items) type(depth, *s.Items, owner, At::Indirect);
    else out_ += "any";
  } else if (name == "object" || name.empty()) {
    out_ += pointer;
    structOf(depth, s, owner, at == At::Indirect || s.IsNullable() ? At::Indirect : At::Value);
  } else {
    out_ += "any";
  }
}

// Go refuses a source with a NUL, a byte order mark after the start, or bytes that are
// not UTF-8, even inside a comment: each of them, which only text from the document
// can bring, becomes U+FFFD.
void sourceSafe(std::string& out) {
  // Whether the rune at `i` must go, and its width.
  const auto bad = [&out](size_t i, size_t& w) {
    w = 1;
    const auto c = static_cast<unsigned char>(out[i]);
    if (c == 0) return true;
    if (c < 0x80) return false;
    const char32_t r = decodeRune(std::string_view(out).substr(i), w);
    return r == 0xFEFF || (r == 0xFFFD && w == 1);
  };
  size_t i = 0, w = 1;
  while (i < out.size() && !bad(i, w)) i += w;
  if (i == out.size()) return;
  std::string safe = out.substr(0, i);
  for (; i < out.size(); i += w) {
    if (bad(i, w)) safe += "\uFFFD";
    else safe.append(out, i, w);
  }
  out = std::move(safe);
}

}  // namespace

Result<std::string> Go(const openapi::Document& doc, std::string_view packageName, std::string_view prefix) {
  return GoIn({}, doc, packageName, prefix);
}

Result<std::string> GoIn(std::string buffer, const openapi::Document& doc, std::string_view packageName,
                         std::string_view prefix) {
  std::string out = std::move(buffer);
  out.clear();
  const auto ops = filtered(doc, prefix);
  if (ops.empty() && doc.Schemas.empty())
    return fail(errorf("nothing to generate: no schemas, and no operation matched %q", prefix));
  const Identifiers ids = identifiers(doc, ops);
  Writer w(out, doc, ids);
  writeHeader(out, doc, "//");
  out += sprintf("package %s\n\n", packageName.empty() ? std::string_view("tamborel") : packageName);
  for (size_t i = 0; i < doc.Schemas.size(); i++) {
    goDoc(out, ids.schemas[i], doc.Schemas[i].second.Description, 0);
    out += "type " + ids.schemas[i] + " ";
    w.named(i);
    out += "\n\n";
  }
  for (size_t i = 0; i < ops.size(); i++) {
    if (const std::string& name = ids.ops[i].request; !name.empty()) {
      goDoc(out, name, opDoc("request body", ops[i]), 0);
      out += "type " + name + " ";
      w.anonymous(*openapi::RequestSchema(ops[i]));
      out += "\n\n";
    }
    if (const std::string& name = ids.ops[i].response; !name.empty()) {
      goDoc(out, name, opDoc("response", ops[i]), 0);
      out += "type " + name + " ";
      w.anonymous(*openapi::SuccessSchema(ops[i]));
      out += "\n\n";
    }
  }
  sourceSafe(out);
  return out;
}

}  // namespace tb::gen
