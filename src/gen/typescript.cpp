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

void tsKey(std::string& out, std::string_view name) {
  if (plainKey(name)) {
    out += name;
  } else {
    out += '"';
    out += name;
    out += '"';
  }
}

// Appends the type of `s`; `compound` tells whether the text is a union or an
// intersection of several members, which an array suffix must not split.
void tsType(std::string& out, int depth, const Schema& s, bool* compound);

void tsObject(std::string& out, int depth, const Schema& s) {
  if (!s.Properties.empty()) {
    const auto required = s.RequiredSet();
    out += "{\n";
    for (const auto& [name, prop] : s.Properties) {
      tsDoc(out, prop.Description, depth + 1);
      indentTo(out, depth + 1);
      tsKey(out, name);
      if (!required.contains(name)) out += '?';
      out += ": ";
      tsType(out, depth + 1, prop, nullptr);
      out += ";\n";
    }
    indentTo(out, depth);
    out += '}';
    return;
  }
  if (s.AdditionalProperties && s.AdditionalProperties->schema) {
    out += "Record<string, ";
    tsType(out, depth, *s.AdditionalProperties->schema, nullptr);
    out += '>';
    return;
  }
  out += "Record<string, unknown>";
}

void tsJoin(std::string& out, int depth, const std::vector<Schema>& members, std::string_view sep, bool* compound) {
  for (size_t i = 0; i < members.size(); i++) {
    if (i) out += sep;
    tsType(out, depth, members[i], nullptr);
  }
  if (compound) *compound = members.size() > 1;
}

void tsType(std::string& out, int depth, const Schema& s, bool* compound) {
  if (compound) *compound = false;
  if (auto ref = openapi::RefName(s.Ref)) {
    out += exported(*ref);
    return;
  }
  if (!s.OneOf.empty()) return tsJoin(out, depth, s.OneOf, " | ", compound);
  if (!s.AllOf.empty()) return tsJoin(out, depth, s.AllOf, " & ", compound);
  const size_t start = out.size();
  const std::string_view type = s.Type.Primary();
  if (type == "string") {
    if (s.Enum.empty()) {
      out += "string";
    } else {
      for (size_t i = 0; i < s.Enum.size(); i++) {
        if (i) out += " | ";
        out += '"';
        out += s.Enum[i];
        out += '"';
      }
      if (compound) *compound = s.Enum.size() > 1;
    }
  } else if (type == "integer" || type == "number") {
    out += "number";
  } else if (type == "boolean") {
    out += "boolean";
  } else if (type == "array") {
    if (s.Items) {
      // An item type that is a union or an intersection keeps its meaning in
      // parentheses: (A | B)[] is a list of either, A | B[] would not be.
      std::string item;
      bool itemCompound = false;
      tsType(item, depth, *s.Items, &itemCompound);
      if (itemCompound) {
        out += '(';
        out += item;
        out += ')';
      } else {
        out += item;
      }
      out += "[]";
    } else {
      out += "unknown[]";
    }
  } else if (type == "object" || type.empty()) {
    tsObject(out, depth, s);
  } else {
    out += "unknown";
  }
  if (s.IsNullable() && std::string_view(out).substr(start) != "unknown") {
    out += " | null";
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
  writeHeader(out, doc, "//");
  for (const auto& [name, schema] : doc.Schemas) {
    tsDoc(out, schema.Description, 0);
    out += "export type ";
    out += exported(name);
    out += " = ";
    tsType(out, 0, schema, nullptr);
    out += ";\n\n";
  }
  const auto ops = filtered(doc, prefix);
  if (ops.empty() && doc.Schemas.empty())
    return fail(errorf("nothing to generate: no schemas, and no operation matched %q", prefix));
  for (const auto& op : ops) {
    if (!nameable(op.Op->OperationID)) continue;
    const std::string name = exported(op.Op->OperationID);
    if (const Schema* req = openapi::RequestSchema(op)) {
      tsDoc(out, opDoc("request body", op), 0);
      out += "export type " + name + "Request = ";
      tsType(out, 0, *req, nullptr);
      out += ";\n\n";
    }
    if (const Schema* resp = openapi::SuccessSchema(op)) {
      tsDoc(out, opDoc("response", op), 0);
      out += "export type " + name + "Response = ";
      tsType(out, 0, *resp, nullptr);
      out += ";\n\n";
    }
  }
  return out;
}

}  // namespace tb::gen
