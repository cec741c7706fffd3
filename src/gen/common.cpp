#include "base/format.hpp"
#include "gen/gen.hpp"

namespace tb::gen {
namespace {

bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string exported(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 1);
  bool start = true;
  for (char c : name) {
    if (!alnum(c)) {
      start = true;
      continue;
    }
    out += start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    start = false;
  }
  if (out.empty()) return "Field";
  if (out[0] >= '0' && out[0] <= '9') out.insert(0, "N");
  return out;
}

bool isBlank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return false;
  return true;
}

bool nameable(std::string_view operationId) {
  for (char c : operationId)
    if (alnum(c)) return true;
  return false;
}

void writeHeader(std::string& out, const openapi::Document& doc, std::string_view marker) {
  out += sprintf("%s Code generated from the %s OpenAPI spec. DO NOT EDIT.\n", marker,
                 doc.info.Title.empty() ? std::string_view("API") : std::string_view(doc.info.Title));
  if (!doc.info.Version.empty()) out += sprintf("%s Spec version: %s\n", marker, doc.info.Version);
  out += sprintf("%s Regenerate with: tamborel types\n\n", marker);
}

std::vector<openapi::PathOperation> filtered(const openapi::Document& doc, std::string_view prefix) {
  std::vector<openapi::PathOperation> ops = doc.Operations();
  if (prefix.empty()) return ops;
  std::erase_if(ops, [prefix](const openapi::PathOperation& op) { return !op.Path.starts_with(prefix); });
  return ops;
}

std::string opDoc(std::string_view label, const openapi::PathOperation& op) {
  std::string out;
  if (!op.Op->Summary.empty()) {
    out += op.Op->Summary;
    out += '\n';
  }
  out += op.Method;
  out += ' ';
  out += op.Path;
  if (!op.Op->Scopes.empty()) {
    out += "\nScopes: ";
    for (size_t i = 0; i < op.Op->Scopes.size(); i++) {
      if (i) out += ", ";
      out += op.Op->Scopes[i];
    }
  }
  out += "\n(";
  out += label;
  out += ')';
  return out;
}

}  // namespace tb::gen
