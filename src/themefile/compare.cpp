#include "themefile/compare.hpp"

#include <algorithm>
#include <functional>
#include <map>

namespace tb::themefile {

TemplateDiff diffTemplates(const std::vector<api::Template>& local, const std::vector<api::Template>& server) {
  std::map<std::string, const api::Template*, std::less<>> drafts;
  for (const api::Template& t : server) drafts[t.Name] = &t;
  TemplateDiff d;
  for (const api::Template& t : local) {
    auto it = drafts.find(t.Name);
    if (it == drafts.end()) {
      d.added.push_back(t.Name);
    } else {
      if (it->second->DraftMarkup != t.DraftMarkup) d.changed.push_back(t.Name);
      drafts.erase(it);
    }
  }
  for (const auto& [name, _] : drafts) d.onlyOnServer.push_back(name);
  std::sort(d.changed.begin(), d.changed.end());
  std::sort(d.added.begin(), d.added.end());
  return d;
}

std::vector<std::string> movedTemplates(const std::vector<api::Template>& local,
                                        const std::vector<api::Template>& server) {
  std::map<std::string, Time, std::less<>> versions;
  for (const api::Template& t : server) versions[t.Name] = t.UpdatedAt;
  std::vector<std::string> moved;
  for (const api::Template& t : local) {
    auto it = versions.find(t.Name);
    const bool onServer = it != versions.end();
    if (t.UpdatedAt.isZero() ? onServer : !onServer || !(it->second == t.UpdatedAt)) moved.push_back(t.Name);
  }
  std::sort(moved.begin(), moved.end());
  return moved;
}

}  // namespace tb::themefile
