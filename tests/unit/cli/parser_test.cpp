#include <gtest/gtest.h>

#include "cmd/exit.hpp"
#include "unit/cli/tree.hpp"

namespace tb::cli {
namespace {

using testing::Tree;
using namespace std::chrono_literals;

// argv → the command that ran, its arguments, and the flags as that command sees them.
struct Pick {
  Args argv;
  std::string command;
  Args args;
  std::string store = "";
  bool json = false;
  bool force = false;
};

TEST(Parser, PicksTheCommandAndReadsFlagsWhereverTheyStand) {
  const Pick cases[] = {
      {{"theme", "push"}, "app theme push", {}},
      {{"th", "push", "dir"}, "app theme push", {"dir"}},
      {{"--store", "a", "theme", "push"}, "app theme push", {}, "a"},
      {{"theme", "push", "--store=b"}, "app theme push", {}, "b"},
      {{"theme", "-s", "c", "push"}, "app theme push", {}, "c"},
      {{"-s", "push", "theme", "push"}, "app theme push", {}, "push"},
      {{"theme", "push", "-sd"}, "app theme push", {}, "d"},
      {{"theme", "push", "-s=e"}, "app theme push", {}, "e"},
      {{"theme", "push", "-jf"}, "app theme push", {}, "", true, true},
      {{"theme", "push", "-fjs", "g"}, "app theme push", {}, "g", true, true},
      {{"--json", "theme", "push", "--json=false"}, "app theme push", {}, "", false},
      {{"theme", "push", "--force=t"}, "app theme push", {}, "", false, true},
      {{"theme", "push", "dir", "--json"}, "app theme push", {"dir"}, "", true},
      {{"theme", "push", "--", "-f"}, "app theme push", {"-f"}},
      {{"theme", "push", "-"}, "app theme push", {"-"}},
      {{"api", "GET", "/x", "-F", "a=1"}, "app api", {"GET", "/x"}},
      {{"api", "theme"}, "app api", {"theme"}},
      {{"secret"}, "app secret", {}},
  };
  for (const Pick& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    Tree t;
    auto st = t.run(c.argv);
    ASSERT_TRUE(st.has_value()) << st.error().message();
    ASSERT_NE(t.ran, nullptr);
    EXPECT_EQ(t.ran->commandPath(), c.command);
    EXPECT_EQ(t.args, c.args);
    EXPECT_EQ(t.ran->getString("store"), c.store);
    EXPECT_EQ(t.ran->getBool("json"), c.json);
    EXPECT_EQ(t.ran->getBool("force"), c.force);
    EXPECT_EQ(t.out.str(), "");
  }
}

TEST(Parser, ChangedMeansGivenOnTheCommandLineEvenEmpty) {
  Tree t;
  ASSERT_TRUE(t.run({"theme", "push", "--store", "", "--json=false"}));
  EXPECT_TRUE(t.ran->changed("store"));
  EXPECT_EQ(t.ran->getString("store"), "");
  EXPECT_TRUE(t.ran->changed("json"));
  EXPECT_FALSE(t.ran->changed("profile"));
  EXPECT_FALSE(t.ran->changed("interval"));
  EXPECT_EQ(t.ran->getDuration("interval"), 2s);  // the default stays
  EXPECT_FALSE(t.ran->changed("nonexistent"));
}

TEST(Parser, ValueFlagsOfEveryKind) {
  struct Case {
    Args argv;
    std::vector<std::string> only, tags;
    Duration interval;
    int64_t limit;
  };
  const Case cases[] = {
      {{"--only", "a,b", "--only", "c"}, {"a,b", "c"}, {}, 2s, 0},
      {{"-t", "a,b", "--tags=c", "-t", ""}, {}, {"a", "b", "c"}, 2s, 0},
      {{"--tags", "\"x,y\",z,\"q\"\"r\""}, {}, {"x,y", "z", "q\"r"}, 2s, 0},
      {{"--interval", "1m30s", "-n", "12"}, {}, {}, 90s, 12},
      {{"--interval=250ms", "-n0x10"}, {}, {}, 250ms, 16},
      {{"-n", "-7"}, {}, {}, 2s, -7},
      {{"--limit=010"}, {}, {}, 2s, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    Tree t;
    Args argv = {"theme", "push"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    auto st = t.run(argv);
    ASSERT_TRUE(st.has_value()) << st.error().message();
    EXPECT_EQ(t.ran->getStrings("only"), c.only);
    EXPECT_EQ(t.ran->getStrings("tags"), c.tags);
    EXPECT_EQ(t.ran->getDuration("interval"), c.interval);
    EXPECT_EQ(t.ran->getInt("limit"), c.limit);
  }
}

TEST(Parser, ErrorsCarryCobraAndPflagTextsAndNoSentinel) {
  struct Case {
    Args argv;
    std::string message;
  };
  const Case cases[] = {
      {{"bogus"}, "unknown command \"bogus\" for \"app\""},
      {{"--json", "bogus"}, "unknown command \"bogus\" for \"app\""},
      {{"thme", "push"}, "unknown command \"thme\" for \"app\"\n\nDid you mean this?\n\ttheme\n"},
      {{"theme", "bogus"}, "unknown command \"bogus\" for \"app theme\""},
      {{"theme", "push", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"theme", "pull", "x"}, "unknown command \"x\" for \"app theme pull\""},
      {{"api"}, "accepts between 1 and 2 arg(s), received 0"},
      {{"--nope"}, "unknown flag: --nope"},
      {{"version", "--force"}, "unknown flag: --force"},
      {{"theme", "push", "--version"}, "unknown flag: --version"},
      {{"theme", "push", "-fx"}, "unknown shorthand flag: 'x' in -x"},
      {{"theme", "push", "---x"}, "bad flag syntax: ---x"},
      {{"theme", "push", "--store"}, "flag needs an argument: --store"},
      {{"theme", "push", "-fs"}, "flag needs an argument: 's' in -s"},
      {{"theme", "push", "--json=maybe"},
       "invalid argument \"maybe\" for \"-j, --json\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax"},
      {{"theme", "push", "--interval", "soon"},
       "invalid argument \"soon\" for \"--interval\" flag: time: invalid duration \"soon\""},
      {{"theme", "push", "-n", "ten"},
       "invalid argument \"ten\" for \"-n, --limit\" flag: strconv.ParseInt: parsing \"ten\": invalid syntax"},
      {{"theme", "push", "-n", "99999999999999999999"},
       "invalid argument \"99999999999999999999\" for \"-n, --limit\" flag: strconv.ParseInt: parsing "
       "\"99999999999999999999\": value out of range"},
      {{"theme", "push", "--tags", "a\"b"},
       "invalid argument \"a\\\"b\" for \"-t, --tags\" flag: parse error on line 1, column 2: bare \" in "
       "non-quoted-field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    Tree t;
    auto st = t.run(c.argv);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message(), c.message);
    EXPECT_EQ(ExitCodeFor(st), 1);
    EXPECT_EQ(t.ran, nullptr);
    EXPECT_EQ(t.out.str(), "");
  }
}

TEST(Parser, HelpAndVersionPrintInsteadOfRunning) {
  struct Case {
    Args argv;
    std::string startsWith;
  };
  const Case cases[] = {
      {{"--version"}, "app 1.2.3\n"},
      {{"-v"}, "app 1.2.3\n"},
      {{"-jv"}, "app 1.2.3\n"},
      {{}, "Work with an app\n\nUsage:\n  app [command]\n"},
      {{"theme"}, "Work with the theme\n\nUsage:\n  app theme [command]\n"},
      {{"theme", "push", "--help"}, "Push the theme\n\nUsage:\n  app theme push [dir] [flags]\n"},
      {{"theme", "push", "-fh", "too", "many", "args"}, "Push the theme\n\nUsage:"},
      {{"--help", "theme"}, "Work with the theme\n\n"},
      {{"help", "th", "push"}, "Push the theme\n\nUsage:"},
      {{"help"}, "Work with an app\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    Tree t;
    auto st = t.run(c.argv);
    ASSERT_TRUE(st.has_value()) << st.error().message();
    EXPECT_EQ(t.ran, nullptr);
    EXPECT_TRUE(t.out.str().starts_with(c.startsWith)) << t.out.str();
  }
  Tree t;
  auto st = t.run({"help", "theme", "bogus"});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "unknown command \"bogus\" for \"app theme\"");
}

TEST(Parser, ExecuteTwiceOnOneTreeAddsTheBuiltInsOnce) {
  Tree t;
  ASSERT_TRUE(t.run({"version"}));
  ASSERT_TRUE(t.run({"version"}));
  int helps = 0;
  for (const auto& c : t.root->children()) helps += c->name() == "help" || c->name() == "completion";
  EXPECT_EQ(helps, 2);
}

// Children registered by constant texts: the command line builds only the one it
// names, and listing the children later shows each in its place, the built one as
// built and the others as placeholders that build on demand.
TEST(Parser, RegisteredChildrenAreBuiltWhenReachedAndListedInTheirPlace) {
  static const Command::Registration kList[] = {
      {"alpha", {"al"}, "Alpha things"},
      {"beta [x]", {}, "Beta things"},
  };
  std::vector<size_t> built;
  auto root = std::make_unique<Command>("app", "An app");
  root->add(std::make_unique<Command>("first", "First"));
  root->addRegistered(kList, [&built](size_t i) {
    built.push_back(i);
    std::string_view use = kList[i].use;
    auto c = std::make_unique<Command>(std::string(use), kList[i].shortHelp);
    c->aliases.assign(kList[i].aliases.begin(), kList[i].aliases.end());
    c->run = [](Command&, const Args&) -> Status { return {}; };
    return c;
  });
  root->add(std::make_unique<Command>("last", "Last"));
  EXPECT_TRUE(root->hasChildren());

  std::ostringstream out;
  ASSERT_TRUE(execute(*root, {"al", "--help"}, out));
  EXPECT_NE(out.str().find("Usage:\n  app alpha [flags]"), std::string::npos) << out.str();
  EXPECT_EQ(built, std::vector<size_t>{0});
  for (const auto& c : root->builtChildren()) EXPECT_NE(c->name(), "beta");
  Command* alpha = root->registeredChild("alpha");

  std::vector<std::string> names;
  for (const auto& c : root->children()) names.push_back(c->name());
  EXPECT_EQ(names, (std::vector<std::string>{"first", "alpha", "beta", "last", "help", "completion"}));
  EXPECT_EQ(root->children()[1].get(), alpha);
  const Command& beta = *root->children()[2];
  EXPECT_TRUE(beta.lazy());
  EXPECT_EQ(beta.use, "beta [x]");
  EXPECT_EQ(beta.shortHelp, "Beta things");
  EXPECT_EQ(built, std::vector<size_t>{0});

  Status typo = execute(*root, {"bta"}, out);
  ASSERT_FALSE(typo);
  EXPECT_NE(typo.error().message().find("Did you mean this?\n\tbeta\n"), std::string::npos) << typo.error().message();
  ASSERT_TRUE(execute(*root, {"beta"}, out));
  EXPECT_EQ(built, (std::vector<size_t>{0, 1}));
}

}  // namespace
}  // namespace tb::cli
