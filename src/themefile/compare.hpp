// How a checkout's templates compare with the ones the server holds: by content, for
// `theme diff`, and by version, for the check a push makes before its first write.
#pragma once

#include <string>
#include <vector>

#include "api/templates.hpp"

namespace tb::themefile {

// Template names, each list in ascending byte order.
struct TemplateDiff {
  std::vector<std::string> changed;       // on both sides, the draft markup differs
  std::vector<std::string> added;         // only here; a push creates it
  std::vector<std::string> onlyOnServer;  // only on the server; a push leaves it
};

TemplateDiff diffTemplates(const std::vector<api::Template>& local, const std::vector<api::Template>& server);

// The local templates that no longer match what the server holds under their names,
// in ascending order: deleted or rewritten there since the recorded version, or
// created there while new here (no recorded version).
std::vector<std::string> movedTemplates(const std::vector<api::Template>& local,
                                        const std::vector<api::Template>& server);

}  // namespace tb::themefile
