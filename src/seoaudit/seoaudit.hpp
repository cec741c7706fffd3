// The SEO audit's rules: what a search result makes visible in a store's meta
// overrides (a title shared by two resources, a title or description too long, a
// description too short), as findings.
#pragma once

#include <string>
#include <vector>

#include "api/activity.hpp"

namespace tb {

struct seoFinding {
  std::string resource_type;
  std::string resource_id;
  std::string severity;  // "error" or "warning"
  std::string rule;
  std::string message;
};

// The findings of every override, in the order of the rules: per override its length
// findings, then the duplicate-title groups.
std::vector<seoFinding> auditSEO(const std::vector<api::SEORecord>& records);

}  // namespace tb
