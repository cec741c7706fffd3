#include "seoaudit/seoaudit.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

#include "base/format.hpp"
#include "base/unicode_text.hpp"

namespace tb {
namespace {

constexpr size_t kTitleMax = 60;
constexpr size_t kDescriptionMax = 155;
constexpr size_t kDescriptionMin = 50;

// `text` when n is at least its length in bytes, else its first n bytes and "..." (the
// command kit's truncate, which this layer cannot reach).
std::string truncated(std::string_view text, size_t n) {
  if (n >= text.size()) return std::string(text);
  return std::string(text.substr(0, n)) + "...";
}

seoFinding finding(const api::SEORecord& r, std::string severity, std::string rule, std::string message) {
  return seoFinding{r.ResourceType, r.ResourceID, std::move(severity), std::move(rule), std::move(message)};
}

}  // namespace

std::vector<seoFinding> auditSEO(const std::vector<api::SEORecord>& records) {
  std::vector<seoFinding> out;
  std::map<std::string, std::vector<const api::SEORecord*>> groups;  // by lower-cased title
  std::vector<std::string> order;                                     // group keys as first seen
  for (const api::SEORecord& r : records) {
    const std::string title(trimUnicodeSpace(r.Title ? std::string_view(*r.Title) : std::string_view()));
    const std::string description(
        trimUnicodeSpace(r.Description ? std::string_view(*r.Description) : std::string_view()));
    if (!title.empty()) {
      const std::string key = toLowerUnicode(title);
      auto& group = groups[key];
      if (group.empty()) order.push_back(key);
      group.push_back(&r);
      const size_t n = runeCount(title);
      if (n > kTitleMax) {
        out.push_back(finding(r, "warning", "title-too-long",
                              sprintf("title is %d characters; search results truncate around %d", n, kTitleMax)));
      }
    }
    if (!description.empty()) {
      const size_t n = runeCount(description);
      if (n > kDescriptionMax) {
        out.push_back(finding(r, "warning", "description-too-long",
                              sprintf("description is %d characters; search results truncate around %d", n,
                                      kDescriptionMax)));
      } else if (n < kDescriptionMin) {
        out.push_back(finding(r, "warning", "description-too-short",
                              sprintf("description is %d characters, which is too short to say anything useful", n)));
      }
    }
  }
  for (const std::string& key : order) {
    std::vector<const api::SEORecord*> group = groups[key];
    if (group.size() < 2) continue;
    std::stable_sort(group.begin(), group.end(),
                     [](const api::SEORecord* a, const api::SEORecord* b) { return a->ResourceID < b->ResourceID; });
    std::string others;
    for (size_t i = 1; i < group.size(); i++) {
      if (i > 1) others += ", ";
      others += group[i]->ResourceID;
    }
    const std::string message = sprintf("title %q is used by %d resources (%s)", truncated(key, 34),
                                        static_cast<int64_t>(group.size()), truncated(others, 40));
    for (const api::SEORecord* r : group) out.push_back(finding(*r, "error", "duplicate-title", message));
  }
  return out;
}

}  // namespace tb
