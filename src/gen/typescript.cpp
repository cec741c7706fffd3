#include "base/format.hpp"
#include "gen/gen.hpp"

namespace tb::gen {
namespace {

using openapi::Schema;

void indentTo(std::string& out, int depth) { out.append(static_cast<size_t>(depth) * 2, ' '); }

// A line of a comment block. A "*/" in the text would end the comment early and leave
// the rest as code (a description such as "release/*/*" does): it is written "*\/",
// which reads the same in the editor's hover.
void appendCommentLine(std::string& out, std::string_view line) {
  for (size_t at; (at = line.find("*/")) != std::string_view::npos;) {
    out += line.substr(0, at);
    out += "*\\/";
    line.remove_prefix(at + 2);
  }
  out += line;
}

// A comment block, one " * " line per line of the text; nothing for a blank text.
void tsDoc(std::string& out, std::string_view text, int depth) {
  if (isBlank(text)) return;
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  indentTo(out, depth);
  out += "/**\n";
  for (;;) {
    const size_t nl = text.find('\n');
    indentTo(out, depth);
    out += " * ";
    appendCommentLine(out, text.substr(0, nl));
    out += '\n';
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  indentTo(out, depth);
  out += " */\n";
}

bool plainKey(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); i++) {
    const char c = name[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_' ||
                    (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// A text from the document as a string literal: a quote, a backslash or a line break
// in it would end the literal early, so each is written as its escape.
void tsString(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  out += '"';
}

void tsKey(std::string& out, std::string_view name) {
  if (plainKey(name)) out += name;
  else tsString(out, name);
}

// Where a type stands, which decides whether TypeScript resolves a reference there at
// once: the whole of a declaration or a member of a union or an intersection (Eager),
// the value type of a Record (Map: Record is itself an alias), or inside an object
// literal or an array (Deferred, resolved when needed).
enum class At { Eager, Map, Deferred };

// One output: the document, the identifiers of its declarations, and what keeps them
// valid TypeScript. A declaration named Record hides TypeScript's own, so maps are then
// written as index signatures, which name no type. An alias that reaches itself through
// references resolved at once is refused ("circularly references itself"): a map on
// such a cycle is written as an index signature, whose value is resolved when needed,
// and a reference that still closes a cycle is `unknown`.
class Writer {
 public:
  Writer(std::string& out, const openapi::Document& doc, const Identifiers& ids)
      : out_(out), doc_(doc), ids_(ids), recordHidden_(ids.taken.contains("Record")) {
    findCycles();
  }

  // The type of component schema `i`, or of an operation's schema (owner -1).
  void declaration(const Schema& s, int owner) {
    owner_ = owner;
    type(0, s, nullptr, At::Eager);
  }

 private:
  // Appends the type of `s`; `compound` tells whether the text is a union or an
  // intersection of several members, which an array suffix must not split.
  void type(int depth, const Schema& s, bool* compound, At at);
  void object(int depth, const Schema& s, At at);
  void join(int depth, const std::vector<Schema>& members, std::string_view sep, bool* compound, At at);
  void map(int depth, const Schema* values, At at);
  void findCycles();
  // Calls edge(target, underMap) for each reference of `s` resolved at once.
  template <class F>
  void references(const Schema& s, At at, const F& edge) const;
  bool indexForm() const { return recordHidden_ || (owner_ >= 0 && indexForm_[static_cast<size_t>(owner_)]); }

  std::string& out_;
  const openapi::Document& doc_;
  const Identifiers& ids_;
  const bool recordHidden_;
  int owner_ = -1;
  std::vector<bool> indexForm_;  // by schema: its maps are written as index signatures
  std::vector<size_t> cycle_;    // by schema: its component over references resolved at once
};

template <class F>
void Writer::references(const Schema& s, At at, const F& edge) const {
  if (s.Boolean) return;
  if (openapi::RefName(s.Ref)) {
    if (auto t = ids_.target(doc_, s.Ref)) edge(*t, at == At::Map);
    return;
  }
  if (!s.OneOf.empty() || !s.AllOf.empty()) {
    for (const Schema& m : s.OneOf.empty() ? s.AllOf : s.OneOf) references(m, at, edge);
    return;
  }
  const std::string_view name = s.Type.Primary();
  if ((name == "object" || name.empty()) && s.Properties.empty() && s.AdditionalProperties &&
      s.AdditionalProperties->schema)
    references(*s.AdditionalProperties->schema, At::Map, edge);
}

void Writer::findCycles() {
  const size_t n = doc_.Schemas.size();
  std::vector<std::vector<size_t>> eager(n), plain(n);
  std::vector<std::vector<std::pair<size_t, bool>>> refs(n);
  for (size_t i = 0; i < n; i++)
    references(doc_.Schemas[i].second, At::Eager, [&](size_t t, bool underMap) { refs[i].push_back({t, underMap}); });
  for (size_t i = 0; i < n; i++)
    for (auto [t, _] : refs[i]) eager[i].push_back(t);
  const auto first = components(eager);
  indexForm_.assign(n, false);
  for (size_t i = 0; i < n; i++)
    for (size_t t : eager[i])
      if (first[i] == first[t]) indexForm_[i] = true;
  for (size_t i = 0; i < n; i++)
    for (auto [t, underMap] : refs[i])
      if (!underMap || !indexForm_[i]) plain[i].push_back(t);
  cycle_ = components(plain);
}

void Writer::map(int depth, const Schema* values, At at) {
  const bool index = indexForm();
  out_ += index ? "{ [key: string]: " : "Record<string, ";
  if (values) type(depth, *values, nullptr, index || at == At::Deferred ? At::Deferred : At::Map);
  else out_ += "unknown";
  out_ += index ? " }" : ">";
}

void Writer::object(int depth, const Schema& s, At at) {
  if (!s.Properties.empty()) {
    const auto required = s.RequiredSet();
    out_ += "{\n";
    for (const auto& [name, prop, _] : s.Properties) {
      tsDoc(out_, prop.Description, depth + 1);
      indentTo(out_, depth + 1);
      tsKey(out_, name);
      if (!required.contains(name)) out_ += '?';
      out_ += ": ";
      type(depth + 1, prop, nullptr, At::Deferred);
      out_ += ";\n";
    }
    indentTo(out_, depth);
    out_ += '}';
    return;
  }
  map(depth, s.AdditionalProperties ? s.AdditionalProperties->schema.get() : nullptr, at);
}

void Writer::join(int depth, const std::vector<Schema>& members, std::string_view sep, bool* compound, At at) {
  for (size_t i = 0; i < members.size(); i++) {
    if (i) out_ += sep;
    type(depth, members[i], nullptr, at);
  }
  if (compound) *compound = members.size() > 1;
}

void Writer::type(int depth, const Schema& s, bool* compound, At at) {
  if (compound) *compound = false;
  if (s.Boolean) {
    out_ += *s.Boolean ? "unknown" : "never";
    return;
  }
  if (openapi::RefName(s.Ref)) {
    const auto t = ids_.target(doc_, s.Ref);
    const bool closesCycle = t && at != At::Deferred && owner_ >= 0 && cycle_[static_cast<size_t>(owner_)] == cycle_[*t];
    if (t && !closesCycle) out_ += ids_.schemas[*t];
    else if (t || deepRef(s.Ref)) out_ += "unknown";
    else out_ += exported(*openapi::RefName(s.Ref));  // a schema the document lacks
    return;
  }
  if (!s.OneOf.empty()) return join(depth, s.OneOf, " | ", compound, at);
  if (!s.AllOf.empty()) return join(depth, s.AllOf, " & ", compound, at);
  const size_t start = out_.size();
  const std::string_view name = s.Type.Primary();
  if (name == "string") {
    if (s.Enum.empty()) {
      out_ += "string";
    } else {
      for (size_t i = 0; i < s.Enum.size(); i++) {
        if (i) out_ += " | ";
        tsString(out_, s.Enum[i]);
      }
      if (compound) *compound = s.Enum.size() > 1;
    }
  } else if (name == "integer" || name == "number") {
    out_ += "number";
  } else if (name == "boolean") {
    out_ += "boolean";
  } else if (name == "array") {
    if (s.Items) {
      // An item type that is a union or an intersection keeps its meaning in
      // parentheses: (A | B)[] is a list of either, A | B[] would not be.
      std::string item;
      bool itemCompound = false;
      std::swap(item, out_);
      type(depth, *s.Items, &itemCompound, At::Deferred);
      std::swap(item, out_);
      if (itemCompound) {
        out_ += '(';
        out_ += item;
        out_ += ')';
      } else {
        out_ += item;
      }
      out_ += "[]";
    } else {
      out_ += "unknown[]";
    }
  } else if (name == "object" || name.empty()) {
    object(depth, s, at);
  } else {
    out_ += "unknown";
  }
  if (s.IsNullable() && std::string_view(out_).substr(start) != "unknown") {
    out_ += " | null";
    if (compound) *compound = true;
  }
}

}  // namespace

Result<std::string> TypeScript(const openapi::Document& doc, std::string_view packageName, std::string_view prefix) {
  return TypeScriptIn({}, doc, packageName, prefix);
}

Result<std::string> TypeScriptIn(std::string buffer, const openapi::Document& doc, std::string_view,
                                 std::string_view prefix) {
  std::string out = std::move(buffer);
  out.clear();
  const auto ops = filtered(doc, prefix);
  if (ops.empty() && doc.Schemas.empty())
    return fail(errorf("nothing to generate: no schemas, and no operation matched %q", prefix));
  const Identifiers ids = identifiers(doc, ops);
  Writer w(out, doc, ids);
  writeHeader(out, doc, "//");
  for (size_t i = 0; i < doc.Schemas.size(); i++) {
    const Schema& schema = doc.Schemas[i].second;
    tsDoc(out, schema.Description, 0);
    out += "export type ";
    out += ids.schemas[i];
    out += " = ";
    w.declaration(schema, static_cast<int>(i));
    out += ";\n\n";
  }
  for (size_t i = 0; i < ops.size(); i++) {
    if (!ids.ops[i].request.empty()) {
      tsDoc(out, opDoc("request body", ops[i]), 0);
      out += "export type " + ids.ops[i].request + " = ";
      w.declaration(*openapi::RequestSchema(ops[i]), -1);
      out += ";\n\n";
    }
    if (!ids.ops[i].response.empty()) {
      tsDoc(out, opDoc("response", ops[i]), 0);
      out += "export type " + ids.ops[i].response + " = ";
      w.declaration(*openapi::SuccessSchema(ops[i]), -1);
      out += ";\n\n";
    }
  }
  return out;
}

}  // namespace tb::gen
