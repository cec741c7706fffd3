// The contract rules: roots, paths and amounts checked against the binding contract,
// and the suggestions offered for a path the contract lacks.
#include <algorithm>

#include "base/format.hpp"
#include "themelint/bindings.hpp"
#include "themelint/themelint.hpp"

namespace tb::themelint {
namespace {

using detail::Binding;

std::vector<Finding> checkPaths(std::string_view name, std::string_view kind,
                                std::string_view source, const Resolver* resolver, bool typing) {
  std::vector<Finding> out;
  if (resolver == nullptr) return out;
  int64_t lineNo = 0;
  auto add = [&](std::string_view rule, std::string message, std::string fix) {
    out.push_back(Finding{std::string(name), lineNo, Severity::Error, std::string(rule),
                          std::move(message), std::move(fix)});
  };
  auto onBinding = [&](const Binding& b) {
    auto [path, filter] = detail::splitFilter(b.value);
    if (path.empty()) return;                      // the text rules report it
    if (typing && path.back() == '.') return;      // still being typed
    std::string_view root = path.substr(0, path.find('.'));
    if (!resolver->RootAvailable(kind, root)) {
      add("unbound-object",
          tb::sprintf("%q is not bound on a %s template, so this renders empty", root, kind),
          "bind " + humanList(resolver->BoundObjects(kind)) +
              ", or move this to a template that carries it");
      return;
    }
    Resolution r = resolver->Resolve(kind, path);
    if (!r.found) {
      add("unknown-path", tb::sprintf("%q is not in the contract, so it renders empty with no error", path),
          suggestFor(*resolver, kind, path));
    } else if (r.money && filter.empty() && !b.each) {
      add("money-without-filter",
          tb::sprintf("%q is an amount in minor units, so this renders 1999 where 19.99 is meant", path),
          tb::sprintf(detail::MoneyFixFormat, path));
    }
  };
  auto onLine = [&](int64_t line, std::string_view text) {
    lineNo = line;
    detail::forEachBinding(text, onBinding);
  };
  detail::forEachCandidateLine(source, onLine);
  return out;
}

size_t min3(size_t a, size_t b, size_t c) { return std::min(a, std::min(b, c)); }

}  // namespace

std::vector<Finding> CheckPaths(std::string_view name, std::string_view kind,
                                std::string_view source, const Resolver* resolver) {
  return checkPaths(name, kind, source, resolver, false);
}

std::vector<Finding> CheckPathsWhileTyping(std::string_view name, std::string_view kind,
                                           std::string_view source, const Resolver* resolver) {
  return checkPaths(name, kind, source, resolver, true);
}

std::string suggestFor(const Resolver& resolver, std::string_view kind, std::string_view path) {
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return "bindable objects here: " + humanList(resolver.BoundObjects(kind));
  std::string_view parent = path.substr(0, dot);
  std::string_view leaf = path.substr(dot + 1);
  auto object = resolver.ObjectAt(kind, parent);
  if (!object) return "";
  std::vector<std::string> names = resolver.PropertyNames(*object);
  if (auto near = nearest(leaf, names)) return tb::sprintf("did you mean %s.%s?", parent, *near);
  return std::string(parent) + " has: " + humanList(names);
}

std::optional<std::string> nearest(std::string_view word, const std::vector<std::string>& candidates) {
  size_t best = 3;
  const std::string* choice = nullptr;
  for (const std::string& c : candidates) {
    // The distance is at least the difference in length; skipping those that cannot
    // win keeps a huge word from costing len(word) x len(candidate) each time.
    size_t gap = c.size() > word.size() ? c.size() - word.size() : word.size() - c.size();
    if (gap >= best) continue;
    size_t d = editDistance(word, c);
    if (d < best) {
      best = d;
      choice = &c;
    }
  }
  if (choice == nullptr) return std::nullopt;
  return *choice;
}

size_t editDistance(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  // Two rows of len(b)+1, on the stack for the short names that are the rule.
  constexpr size_t onStack = 64;
  size_t local[2 * onStack];
  std::vector<size_t> heap;
  size_t* prev = local;
  if (b.size() + 1 > onStack) {
    heap.resize(2 * (b.size() + 1));
    prev = heap.data();
  }
  size_t* cur = prev + b.size() + 1;
  for (size_t j = 0; j <= b.size(); j++) prev[j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); j++) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      cur[j] = min3(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost);
    }
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

std::string humanList(const std::vector<std::string>& names) {
  if (names.empty()) return "nothing";
  constexpr size_t shown = 8;
  std::string out;
  for (size_t i = 0; i < names.size() && i < shown; i++) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  if (names.size() > shown) out += tb::sprintf(" and %d more", names.size() - shown);
  return out;
}

}  // namespace tb::themelint
