// The SEO audit's rules on their own: Unicode-aware grouping and lengths.
#include "seoaudit/seoaudit.hpp"

#include <gtest/gtest.h>

namespace tb {
namespace {

// Builds a product record. Description defaults to no value, so title-only tests pass two
// arguments.
api::SEORecord rec(std::string id, std::optional<std::string> title, std::optional<std::string> description = {}) {
  api::SEORecord r;
  r.ResourceType = "product";
  r.ResourceID = std::move(id);
  r.Title = std::move(title);
  r.Description = std::move(description);
  return r;
}

TEST(AuditSEO, GroupsTitlesLowerCasedAcrossScripts) {
  // Surrounding ideographic and no-break spaces are trimmed and case is folded, so a and b collide
  // while the Lyon title stays alone. Both findings carry the same message and come in resource-id
  // order.
  auto findings = auditSEO({rec("b", "\u3000ÉTÉ À PARIS\u00a0"), rec("a", "été à paris"), rec("c", "Été à Lyon")});
  ASSERT_EQ(findings.size(), 2u);
  for (const seoFinding& f : findings) {
    EXPECT_EQ(f.rule, "duplicate-title");
    EXPECT_EQ(f.severity, "error");
    EXPECT_EQ(f.message, "title \"été à paris\" is used by 2 resources (b)");
  }
  EXPECT_EQ(findings[0].resource_id, "a");
  EXPECT_EQ(findings[1].resource_id, "b");
}

TEST(AuditSEO, CountsCodePointsAndQuotesWithEscapes) {
  std::string accented;
  // 61 two-byte é characters make 122 bytes but 61 code points, so the length rule must count code
  // points to report 61.
  for (int i = 0; i < 61; i++) accented += "é";
  // The tab titles differ only in case, which gives one duplicate pair plus the length finding,
  // three in all.
  auto findings = auditSEO({rec("x", accented), rec("y", "Tab\there"), rec("z", "tab\tHERE")});
  ASSERT_EQ(findings.size(), 3u);
  EXPECT_EQ(findings[0].message, "title is 61 characters; search results truncate around 60");
  // The tab inside the quoted title is written as a backslash-t escape.
  EXPECT_EQ(findings[1].message, "title \"tab\\there\" is used by 2 resources (z)");
}

}  // namespace
}  // namespace tb
