// The text rules: what can be told from the source alone.
#include "themelint/themelint.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>

#include "base/format.hpp"
#include "themelint/bindings.hpp"

namespace tb::themelint {
namespace {

using detail::Binding;

constexpr std::array<std::string_view, 1> Filters = {"money"};

constexpr std::array<std::string_view, 12> BooleanAttributes = {
    "hidden",   "inert",    "disabled", "checked",   "selected",   "readonly",
    "required", "multiple", "open",     "autofocus", "novalidate", "formnovalidate"};

constexpr std::array<std::string_view, 13> AmountWords = {
    "price", "total", "subtotal", "amount", "cost",   "fee", "discount",
    "tax",   "shipping", "balance", "credit", "refund", "due"};

constexpr std::array<std::string_view, 15> NonAmountWords = {
    "note", "label", "text", "description", "class",    "id", "url",  "html",
    "code", "name",  "type", "currency",    "at",       "date", "count"};

template <size_t N>
bool inTable(const std::array<std::string_view, N>& table, std::string_view word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Lower-cases each character by its simple Unicode mapping; bytes that are not
// valid UTF-8 are kept as they are.
std::string unicodeLower(std::string_view s) {
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return asciiLower(s);
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      out.push_back(static_cast<char>(*p));
      n = 1;
    } else {
      utf8proc_uint8_t buf[4];
      utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_tolower(cp), buf);
      out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(m));
    }
    p += n;
    left -= n;
  }
  return out;
}

std::vector<Finding> check(std::string_view name, std::string_view source, bool heuristic) {
  std::vector<Finding> out;
  int64_t lineNo = 0;
  auto add = [&](Severity sev, std::string_view rule, std::string message, std::string fix) {
    out.push_back(Finding{std::string(name), lineNo, sev, std::string(rule), std::move(message),
                          std::move(fix)});
  };
  auto onBinding = [&](const Binding& b) {
    auto [path, filter] = detail::splitFilter(b.value);
    if (path.empty()) {
      add(Severity::Error, "empty-binding", "a binding with no path renders as nothing, always",
          "give it a path, or remove the attribute");
      return;
    }
    if (!filter.empty() && !inTable(Filters, filter)) {
      add(Severity::Error, "unknown-filter",
          tb::sprintf("%q is not a filter; the only filter is money", filter),
          "use \"| money\" or drop the filter");
    }
    if (!b.attr.empty() && inTable(BooleanAttributes, asciiLower(b.attr))) {
      add(Severity::Error, "boolean-attribute",
          tb::sprintf("binding to %q makes false behave exactly like true, because any value counts",
                      b.attr),
          "bind to a class or an aria-* attribute and style the false case in CSS");
    }
    if (heuristic && !b.each && filter.empty() && isAmountPath(path)) {
      add(Severity::Warning, "money-without-filter",
          tb::sprintf("%q looks like an amount and every amount is in minor units, so this renders "
                      "1999 where 19.99 is meant",
                      path),
          tb::sprintf(detail::MoneyFixFormat, path));
    }
    if (b.each && !filter.empty()) {
      add(Severity::Error, "filter-on-each",
          "data-tb-each takes a list, so a filter has nothing to apply to",
          "move the filter to the binding inside the block");
    }
  };
  auto onSingle = [&](std::string_view value) {
    add(Severity::Warning, "single-quoted-binding",
        tb::sprintf("the binding %q uses single quotes; the contract documents double", value),
        "use double quotes");
  };
  auto onLine = [&](int64_t line, std::string_view text) {
    lineNo = line;
    detail::forEachBinding(text, onBinding);
    detail::forEachSingleQuoted(text, onSingle);
  };
  detail::forEachCandidateLine(source, onLine);
  return out;  // already in line order: lines are visited in order
}

}  // namespace

std::string_view severityText(Severity s) { return s == Severity::Warning ? "warning" : "error"; }

json::Value toJSON(const Finding& f) {
  json::Value v = json::Value::object();
  v.set("template", f.Template);
  v.set("line", json::Value::integer(f.Line));
  v.set("severity", severityText(f.Severity));
  v.set("rule", f.Rule);
  v.set("message", f.Message);
  if (!f.Fix.empty()) v.set("fix", f.Fix);
  return v;
}

std::vector<Finding> Check(std::string_view name, std::string_view source) {
  return check(name, source, true);
}

std::vector<Finding> CheckSyntaxOnly(std::string_view name, std::string_view source) {
  return check(name, source, false);
}

bool isAmountPath(std::string_view path) {
  size_t dot = path.rfind('.');
  std::string leaf = unicodeLower(dot == std::string_view::npos ? path : path.substr(dot + 1));
  bool amount = false;
  std::string_view rest = leaf;
  while (true) {
    size_t cut = rest.find('_');
    std::string_view word = rest.substr(0, cut);
    if (inTable(NonAmountWords, word)) return false;
    if (inTable(AmountWords, word)) amount = true;
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return amount;
}

}  // namespace tb::themelint
