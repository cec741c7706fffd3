/*
 * Builds the docs page list from a JSON array compiled into the binary, and searches that list.
 * Each title is the path's last segment, and each URL is the given base joined to the path. Search
 * is a case-insensitive substring match.
 */
#include "docsindex/docsindex.hpp"

#include <algorithm>

#include "base/json.hpp"

namespace tb {
namespace {

// The documentation pages, as the docs site lists them.
constexpr std::string_view kDocsIndex = R"([
  "api-reference/introduction", "authentication/api-keys", "authentication/scopes", "cli/api", "cli/media",
  "cli/overview", "cli/theme", "cli/webhooks", "errors/codes", "errors/envelope", "errors/retries",
  "essentials/overview", "essentials/rate-limits", "essentials/versioning", "index", "mcp/assistants",
  "mcp/catalog", "mcp/content", "mcp/design", "mcp/media", "mcp/overview", "quickstart",
  "requests/idempotency", "requests/money", "requests/pagination", "requests/query-parameters"
])";

// Only A to Z are lowered; other bytes, multi-byte UTF-8 included, pass through, so matching
// ignores case for ASCII letters alone.
std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

}  // namespace

Result<std::vector<docsPage>> fetchDocsPages(std::string_view base) {
  auto doc = json::parse(kDocsIndex);
  if (!doc || !doc->isArray()) return fail("the embedded docs index is unreadable");
  std::vector<docsPage> pages;
  for (const json::Value& v : doc->items()) {
    if (!v.isString()) return fail("the embedded docs index is unreadable");
    const std::string& path = v.text();
    // A path without "/" is its own title: "index" gives "index", while "cli/api" gives "api".
    size_t slash = path.rfind('/');
    pages.push_back({slash == std::string::npos ? path : path.substr(slash + 1), path, std::string(base) + "/" + path});
  }
  return pages;
}

std::vector<docsPage> searchDocs(const std::vector<docsPage>& pages, std::string_view query) {
  // An empty query occurs in every string, so it matches every page.
  const std::string needle = lower(query);
  std::vector<docsPage> matches;
  for (const docsPage& p : pages) {
    if (lower(p.Path).find(needle) != std::string::npos || lower(p.Title).find(needle) != std::string::npos)
      matches.push_back(p);
  }
  // The sort is stable, so pages with equal paths keep their index order.
  std::stable_sort(matches.begin(), matches.end(), [](const docsPage& a, const docsPage& b) { return a.Path < b.Path; });
  return matches;
}

}  // namespace tb
