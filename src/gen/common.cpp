#include <algorithm>
#include <numeric>

#include "base/format.hpp"
#include "base/url.hpp"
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

std::string oneLine(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); i++) {
    if (out[i] == '\n' || out[i] == '\r') {
      out[i] = ' ';
    } else if (out.compare(i, 3, "\u2028") == 0 || out.compare(i, 3, "\u2029") == 0) {
      out.replace(i, 3, " ");
    }
  }
  return out;
}

void writeHeader(std::string& out, const openapi::Document& doc, std::string_view marker) {
  out += sprintf("%s Code generated from the %s OpenAPI spec. DO NOT EDIT.\n", marker,
                 doc.info.Title.empty() ? std::string("API") : oneLine(doc.info.Title));
  if (!doc.info.Version.empty()) out += sprintf("%s Spec version: %s\n", marker, oneLine(doc.info.Version));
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

std::string claim(std::unordered_set<std::string>& taken, std::string id) {
  if (taken.insert(id).second) return id;
  for (size_t n = 2;; n++) {
    std::string next = id + "_" + std::to_string(n);
    if (taken.insert(next).second) return next;
  }
}

namespace {

// The positions 0..n-1 ordered by where each entry stood in the document.
template <class Entries>
std::vector<size_t> documentOrder(const Entries& entries) {
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return entries[a].Position < entries[b].Position; });
  return order;
}

// A reference's name with its JSON pointer and URI escapes undone.
std::string unescapeRefName(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); i++) {
    if (name[i] == '~' && i + 1 < name.size() && (name[i + 1] == '0' || name[i + 1] == '1')) {
      out += name[++i] == '0' ? '~' : '/';
    } else if (name[i] == '%' && i + 2 < name.size() && hexValue(name[i + 1]) >= 0 && hexValue(name[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(name[i + 1]) * 16 + hexValue(name[i + 2]));
      i += 2;
    } else {
      out += name[i];
    }
  }
  return out;
}

std::optional<size_t> indexOf(const openapi::Document& doc, std::string_view name) {
  auto it = std::lower_bound(doc.Schemas.begin(), doc.Schemas.end(), name,
                             [](const openapi::NamedSchema& s, std::string_view n) { return s.first < n; });
  if (it == doc.Schemas.end() || it->first != name) return std::nullopt;
  return static_cast<size_t>(it - doc.Schemas.begin());
}

}  // namespace

std::optional<size_t> Identifiers::target(const openapi::Document& doc, std::string_view ref) const {
  const auto name = openapi::RefName(ref);
  if (!name) return std::nullopt;
  if (auto i = indexOf(doc, *name)) return i;
  if (name->find_first_of("~%") == std::string_view::npos) return std::nullopt;
  return indexOf(doc, unescapeRefName(*name));
}

bool deepRef(std::string_view ref) {
  const auto name = openapi::RefName(ref);
  return name && name->find('/') != std::string_view::npos;
}

Identifiers identifiers(const openapi::Document& doc, const std::vector<openapi::PathOperation>& ops) {
  Identifiers ids;
  ids.schemas.resize(doc.Schemas.size());
  for (size_t i : documentOrder(doc.Schemas)) ids.schemas[i] = claim(ids.taken, exported(doc.Schemas[i].first));
  ids.ops.resize(ops.size());
  for (size_t i = 0; i < ops.size(); i++) {
    if (!nameable(ops[i].Op->OperationID)) continue;
    const std::string name = exported(ops[i].Op->OperationID);
    if (openapi::RequestSchema(ops[i])) ids.ops[i].request = claim(ids.taken, name + "Request");
    if (openapi::SuccessSchema(ops[i])) ids.ops[i].response = claim(ids.taken, name + "Response");
  }
  return ids;
}

std::vector<std::string> fieldNames(const openapi::Schema& s) {
  std::vector<std::string> names(s.Properties.size());
  for (size_t i = 0; i < names.size(); i++) names[i] = exported(s.Properties[i].first);
  // Mostly every name differs from the others: nothing more to do then.
  std::vector<std::string_view> sorted(names.begin(), names.end());
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) return names;
  std::unordered_set<std::string> taken;
  for (size_t i : documentOrder(s.Properties)) names[i] = claim(taken, std::move(names[i]));
  return names;
}

std::vector<size_t> components(const std::vector<std::vector<size_t>>& edges) {
  // Tarjan's algorithm, with an explicit stack of frames instead of recursion.
  const size_t n = edges.size();
  std::vector<size_t> component(n, SIZE_MAX), index(n, SIZE_MAX), low(n), stack;
  std::vector<bool> onStack(n, false);
  size_t next = 0, count = 0;
  for (size_t root = 0; root < n; root++) {
    if (index[root] != SIZE_MAX) continue;
    std::vector<std::pair<size_t, size_t>> frames{{root, 0}};  // node, its next edge
    index[root] = low[root] = next++;
    stack.push_back(root);
    onStack[root] = true;
    while (!frames.empty()) {
      auto& [v, e] = frames.back();
      if (e < edges[v].size()) {
        const size_t w = edges[v][e++];
        if (index[w] == SIZE_MAX) {
          index[w] = low[w] = next++;
          stack.push_back(w);
          onStack[w] = true;
          frames.push_back({w, 0});
        } else if (onStack[w]) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      const size_t done = v;
      if (low[done] == index[done]) {
        size_t w;
        do {
          w = stack.back();
          stack.pop_back();
          onStack[w] = false;
          component[w] = count;
        } while (w != done);
        count++;
      }
      frames.pop_back();
      if (!frames.empty()) low[frames.back().first] = std::min(low[frames.back().first], low[done]);
    }
  }
  return component;
}

}  // namespace tb::gen
