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

void goType(std::string& out, int depth, const Schema& s);

void goStruct(std::string& out, int depth, const Schema& s) {
  if (!s.Properties.empty()) {
    const auto required = s.RequiredSet();
    out += "struct {\n";
    for (const auto& [name, prop] : s.Properties) {
      if (!prop.Description.empty()) goDoc(out, "", prop.Description, depth + 1);
      out.append(static_cast<size_t>(depth + 1), '\t');
      out += exported(name);
      out += ' ';
      goType(out, depth + 1, prop);
      out += " `json:\"";
      out += name;
      if (!required.contains(name)) out += ",omitempty";
      out += "\"`\n";
    }
    out.append(static_cast<size_t>(depth), '\t');
    out += '}';
    return;
  }
  if (s.AdditionalProperties && s.AdditionalProperties->schema) {
    out += "map[string]";
    goType(out, depth, *s.AdditionalProperties->schema);
    return;
  }
  out += "map[string]any";
}

void goType(std::string& out, int depth, const Schema& s) {
  if (auto ref = openapi::RefName(s.Ref)) {
    out += exported(*ref);
    return;
  }
  if (!s.OneOf.empty()) {
    out += "any";
    return;
  }
  if (!s.AllOf.empty()) {
    if (s.AllOf.size() == 1) return goType(out, depth, s.AllOf[0]);
    out += "map[string]any";
    return;
  }
  const std::string_view pointer = s.IsNullable() ? "*" : "";
  const std::string_view type = s.Type.Primary();
  if (type == "string") {
    out += pointer;
    out += "string";
  } else if (type == "integer") {
    out += pointer;
    out += s.Format == "int32" ? "int32" : "int64";
  } else if (type == "number") {
    out += pointer;
    out += "float64";
  } else if (type == "boolean") {
    out += pointer;
    out += "bool";
  } else if (type == "array") {
    out += "[]";
    if (s.Items) goType(out, depth, *s.Items);
    else out += "any";
  } else if (type == "object" || type.empty()) {
    out += pointer;
    goStruct(out, depth, s);
  } else {
    out += "any";
  }
}

}  // namespace

Result<std::string> Go(const openapi::Document& doc, std::string_view packageName, std::string_view prefix) {
  return GoIn({}, doc, packageName, prefix);
}

Result<std::string> GoIn(std::string buffer, const openapi::Document& doc, std::string_view packageName,
                         std::string_view prefix) {
  std::string out = std::move(buffer);
  out.clear();
  writeHeader(out, doc, "//");
  out += sprintf("package %s\n\n", packageName.empty() ? std::string_view("tamborel") : packageName);
  for (const auto& [name, schema] : doc.Schemas) {
    const std::string type = exported(name);
    goDoc(out, type, schema.Description, 0);
    out += "type " + type + " ";
    goType(out, 0, schema);
    out += "\n\n";
  }
  const auto ops = filtered(doc, prefix);
  if (ops.empty() && doc.Schemas.empty())
    return fail(errorf("nothing to generate: no schemas, and no operation matched %q", prefix));
  for (const auto& op : ops) {
    if (!nameable(op.Op->OperationID)) continue;
    const std::string name = exported(op.Op->OperationID);
    if (const Schema* req = openapi::RequestSchema(op)) {
      goDoc(out, name + "Request", opDoc("request body", op), 0);
      out += "type " + name + "Request ";
      goType(out, 0, *req);
      out += "\n\n";
    }
    if (const Schema* resp = openapi::SuccessSchema(op)) {
      goDoc(out, name + "Response", opDoc("response", op), 0);
      out += "type " + name + "Response ";
      goType(out, 0, *resp);
      out += "\n\n";
    }
  }
  return out;
}

}  // namespace tb::gen
