// Which templates a diff reports and which ones stop a push before its first write.
#include "themefile/compare.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/templates.hpp"
#include "base/time.hpp"

namespace tb::themefile {
namespace {

using Names = std::vector<std::string>;

api::Template tpl(std::string name, std::string markup, int64_t version = 0) {
  api::Template t;
  t.Name = std::move(name);
  t.DraftMarkup = std::move(markup);
  if (version) t.UpdatedAt = Time{version, 0, 0};
  return t;
}

TEST(DiffTemplates, SortsEachNameIntoItsListInByteOrder) {
  const std::vector<api::Template> local = {tpl("b", "same"), tpl("z", "new"), tpl("a", "mine"), tpl("Y", "new")};
  const std::vector<api::Template> server = {tpl("x", "theirs"), tpl("b", "same"), tpl("a", "theirs"),
                                             tpl("C", "theirs")};
  const TemplateDiff d = diffTemplates(local, server);
  EXPECT_EQ(d.changed, Names{"a"});
  EXPECT_EQ(d.added, (Names{"Y", "z"}));
  EXPECT_EQ(d.onlyOnServer, (Names{"C", "x"}));

  const TemplateDiff same = diffTemplates({tpl("a", "x")}, {tpl("a", "x")});
  EXPECT_TRUE(same.changed.empty() && same.added.empty() && same.onlyOnServer.empty());
}

TEST(MovedTemplates, FindsEveryTemplateWhoseRecordedVersionNoLongerHolds) {
  const std::vector<api::Template> server = {tpl("kept", "", 100), tpl("rewritten", "", 200),
                                             tpl("raced", "", 300)};
  const std::vector<api::Template> local = {
      tpl("rewritten", "", 150),  // the server moved past the recorded version
      tpl("kept", "", 100),       // unchanged since the pull
      tpl("deleted", "", 100),    // gone from the server
      tpl("raced", ""),           // new here, yet created there meanwhile
      tpl("fresh", ""),           // new here and still absent there
  };
  EXPECT_EQ(movedTemplates(local, server), (Names{"deleted", "raced", "rewritten"}));
  EXPECT_TRUE(movedTemplates({tpl("kept", "", 100)}, server).empty());
}

}  // namespace
}  // namespace tb::themefile
