#include <gtest/gtest.h>

#include <map>

#include "unit/cli/tree.hpp"

namespace tb::cli {
namespace {

using testing::Tree;

// The pages of the test tree, written from within a run as the tool's hidden command
// does; `longHelp` goes to `app theme push`.
std::map<std::string, std::string> pages(const std::string& longHelp = "") {
  Tree t;
  Command* push = t.root->children()[0]->children()[0].get();
  push->longHelp = longHelp;
  std::map<std::string, std::string> out;
  auto gen = std::make_unique<Command>("man", "Write the pages");
  gen->hidden = true;
  gen->run = [&](Command&, const Args&) -> Status {
    ManInfo info{"app 1.2.3", "App Manual", {{"EXIT STATUS", {{"2", "used wrongly"}}}}};
    for (ManPage& p : manPages(*t.root, info)) out[p.file] = std::move(p.text);
    return {};
  };
  t.root->add(std::move(gen));
  EXPECT_TRUE(t.run({"man"}).has_value());
  return out;
}

TEST(ManPages, OnePagePerListedCommandNoneForHiddenOnesOrHelp) {
  std::vector<std::string> files;
  for (const auto& [file, text] : pages()) files.push_back(file);
  EXPECT_EQ(files, (std::vector<std::string>{"app-api.1", "app-completion-bash.1", "app-completion-fish.1",
                                             "app-completion-zsh.1", "app-completion.1", "app-theme-pull.1",
                                             "app-theme-push.1", "app-theme.1", "app-version.1", "app.1"}));
}

TEST(ManPages, APageCarriesTheHelpOfItsCommand) {
  std::string page = pages()["app-theme-push.1"];
  for (const char* part : {
           ".TH \"APP\\-THEME\\-PUSH\" \"1\" \"\" \"app 1.2.3\" \"App Manual\"\n",
           ".SH NAME\napp\\-theme\\-push \\- Push the theme\n",
           ".SH SYNOPSIS\n\\fBapp theme push\\fR [dir] [flags]\n",
           ".SH DESCRIPTION\n.PP\nPush the theme\n",
           // flags sorted by name, a back-quoted name naming the value, defaults as help shows them
           ".SH OPTIONS\n.TP\n\\fB\\-f\\fR, \\fB\\-\\-force\\fR\npush even when the server moved\n",
           ".TP\n\\fB\\-\\-interval\\fR \\fIduration\\fR\nhow often to poll (default 2s)\n",
           ".TP\n\\fB\\-\\-only\\fR \\fIglob\\fR\npush only this glob\n",
           ".SH GLOBAL OPTIONS\n.TP\n\\fB\\-j\\fR, \\fB\\-\\-json\\fR\nemit JSON\n",
           ".SH EXIT STATUS\n.TP\n\\fB2\\fR\nused wrongly\n",
           ".SH SEE ALSO\n\\fBapp\\-theme\\fR(1)\n",
       }) {
    EXPECT_NE(page.find(part), std::string::npos) << part << "\n---\n" << page;
  }
  std::string group = pages()["app-theme.1"];
  EXPECT_NE(group.find(".SH COMMANDS\n.TP\n\\fBapp\\-theme\\-pull\\fR(1)\nPull the theme\n"), std::string::npos) << group;
  EXPECT_NE(group.find("Also called: th."), std::string::npos) << group;
  EXPECT_NE(group.find(".SH SEE ALSO\n\\fBapp\\fR(1),\n\\fBapp\\-theme\\-pull\\fR(1),\n\\fBapp\\-theme\\-push\\fR(1)\n"),
            std::string::npos)
      << group;
}

// Text that roff would read as markup comes out as the characters it is.
TEST(ManPages, HelpTextIsEscapedForRoff) {
  struct Case {
    const char* help;
    const char* roff;
  };
  const Case cases[] = {
      {".tamborel.json is read first", ".PP\n\\&.tamborel.json is read first\n"},
      {"'quoted' at the start", ".PP\n\\&'quoted' at the start\n"},
      {"C:\\themes and \\fB", ".PP\nC:\\ethemes and \\efB\n"},
      {"--dry-run lists", ".PP\n\\-\\-dry\\-run lists\n"},
      {"old \xE2\x86\x92 new, bad \xFF byte", ".PP\nold \\[u2192] new, bad \\[uFFFD] byte\n"},
      {"Filled\n  across lines", ".PP\n.nf\nFilled\n  across lines\n.fi\n"},
      {"one\ntwo\n\nthree", ".PP\none\ntwo\n.PP\nthree\n"},
      {"Run:\n\n\t.hidden -x", ".PP\nRun:\n.PP\n.nf\n\t.hidden \\-x\n.fi\n"},
  };
  for (const Case& c : cases) {
    std::string page = pages(c.help)["app-theme-push.1"];
    EXPECT_NE(page.find(std::string(".SH DESCRIPTION\n") + c.roff + ".SH"), std::string::npos)
        << c.help << "\n---\n" << page;
  }
}

}  // namespace
}  // namespace tb::cli
