#include <gtest/gtest.h>

#include "unit/cli/tree.hpp"

namespace tb::cli {
namespace {

using testing::Tree;

std::string complete(Args words) {
  Tree t;
  words.insert(words.begin(), "__complete");
  auto st = t.run(words);
  EXPECT_TRUE(st.has_value());
  EXPECT_EQ(t.ran, nullptr);
  return t.out.str();
}

TEST(Complete, OffersCommandsFlagsOrFilesForTheWordsTyped) {
  struct Case {
    Args words;
    std::string answer;
  };
  const Case cases[] = {
      // Commands: available ones and help, by prefix, hidden ones never.
      {{"t"}, "theme\tWork with the theme\n:4\n"},
      {{"th", ""}, "pull\tPull the theme\npush\tPush the theme\n:4\n"},
      {{"--store", "x", "theme", "pu"}, "pull\tPull the theme\npush\tPush the theme\n:4\n"},
      {{"s"}, ":4\n"},
      {{"help", "theme", "pul"}, "pull\tPull the theme\n:4\n"},
      // Flags: own and inherited, long and short, not those already given unless repeatable.
      {{"theme", "push", "--f"}, "--force\tpush even when the server moved\n:4\n"},
      {{"theme", "push", "-f", "--only", "x", "--"},
       "--help\thelp for push\n--interval\thow often to poll\n--json\temit JSON\n--limit\tat most this many\n"
       "--only\tpush only this `glob`\n--profile\tnamed account\n--store\tstore domain\n--tags\ttags to set\n:4\n"},
      {{"version", "-"}, "--help\thelp for version\n-h\thelp for version\n--json\temit JSON\n-j\temit JSON\n"
                         "--profile\tnamed account\n--store\tstore domain\n-s\tstore domain\n:4\n"},
      // A flag's value, and arguments: leave it to the shell, unless no argument fits.
      {{"theme", "push", "--store", ""}, ":0\n"},
      {{"theme", "push", "-js", ""}, ":0\n"},
      {{"theme", "push", "--store=a"}, ":0\n"},
      {{"theme", "push", ""}, ":0\n"},
      {{"theme", "push", "dir", ""}, ":4\n"},
      {{"version", ""}, ":4\n"},
      {{"theme", "push", "--", "-"}, ":0\n"},  // after "--" a dash starts no flag
      {{}, "api\tSend a request\ncompletion\tGenerate the autocompletion script for the specified shell\n"
           "help\tHelp about any command\ntheme\tWork with the theme\nversion\tPrint the version\n:4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    EXPECT_EQ(complete(c.words), c.answer);
  }
}

TEST(Complete, ScriptsCallTheProgramBack) {
  for (const char* shell : {"bash", "zsh", "fish"}) {
    SCOPED_TRACE(shell);
    Tree t;
    ASSERT_TRUE(t.run({"completion", shell}));
    EXPECT_NE(t.out.str().find("__complete"), std::string::npos);
    EXPECT_EQ(t.out.str().find("@NAME@"), std::string::npos);
    EXPECT_NE(t.out.str().find("app"), std::string::npos);
  }
  Tree t;
  auto st = t.run({"completion", "tcsh"});
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().message().starts_with("unknown command \"tcsh\" for \"app completion\""));
}

}  // namespace
}  // namespace tb::cli
