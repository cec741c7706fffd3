// The documentation index built into the tool: the pages the docs site lists, with
// their titles and addresses, and the search `docs search` runs over them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tb {

struct docsPage {
  std::string Title;  // the last segment of the path
  std::string Path;
  std::string URL;    // base + "/" + Path
};

// Every page of the embedded index, in its order, addressed under `base` (the docs
// site). Failure: "the embedded docs index is unreadable".
Result<std::vector<docsPage>> fetchDocsPages(std::string_view base);

// The pages whose path or title holds `query`, compared without regard to ASCII case,
// sorted by path.
std::vector<docsPage> searchDocs(const std::vector<docsPage>& pages, std::string_view query);

}  // namespace tb
