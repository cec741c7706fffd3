#include "cmd/root.hpp"

#include <gtest/gtest.h>

#include "cmd/exit.hpp"
#include "config/build_commit.hpp"
#include "fakes/context.hpp"

namespace tb {
namespace {

struct Ran {
  Status st;
  std::string out;
};

Ran run(const cli::Args& argv) {
  fakes::FakeContext ctx;
  Status st = Execute(ctx, argv);
  EXPECT_EQ(ctx.errText(), "");
  return {st, ctx.outText()};
}

TEST(Root, VersionInEveryForm) {
  struct Case {
    cli::Args argv;
    std::string out;
  };
  // The commit is the build's own (git's short id); a build without one names none.
  const std::string commit = BuildCommit;
  const std::string line = commit.empty() ? "tamborel 0.3.0\n" : "tamborel 0.3.0 (commit " + commit + ")\n";
  const std::string doc =
      commit.empty() ? "{\"version\":\"0.3.0\"}\n" : "{\"commit\":\"" + commit + "\",\"version\":\"0.3.0\"}\n";
  const Case cases[] = {
      {{"version"}, line}, {{"version", "--json"}, doc}, {{"-j", "version"}, doc}, {{"--version"}, line}, {{"-v"}, line},
  };
  for (const Case& c : cases) {
    Ran r = run(c.argv);
    ASSERT_TRUE(r.st) << r.st.error().message();
    EXPECT_EQ(r.out, c.out);
  }
  Ran r = run({"version", "extra"});
  ASSERT_FALSE(r.st);
  EXPECT_EQ(r.st.error().message(), "unknown command \"extra\" for \"tamborel version\"");
  EXPECT_EQ(ExitCodeFor(r.st), 1);
}

// Ctrl-C handling costs a thread, so it starts only when a command that can wind down
// is about to run: never for version, help, completion or a command line refused.
TEST(Root, InterruptsAreWatchedOnlyWhenACommandThatCanWindDownRuns) {
  struct Case {
    cli::Args argv;
    int watched;
  };
  const Case cases[] = {
      {{"version"}, 0},           {{"--version"}, 0},         {{"--help"}, 0},
      {{"theme", "--help"}, 0},   {{"completion", "bash"}, 0}, {{"__complete", "th"}, 0},
      {{"theme", "--bogus"}, 0},  {{"theme", "pull"}, 1},     {{"logs", "list"}, 1},
  };
  for (const Case& c : cases) {
    fakes::FakeContext ctx;
    int watched = 0;
    ctx.watchInterrupts = [&watched] { ++watched; };
    (void)Execute(ctx, c.argv);
    EXPECT_EQ(watched, c.watched) << c.argv[0] << " " << (c.argv.size() > 1 ? c.argv[1] : "");
  }
}

TEST(Root, GlobalFlagsWithTheirHelpTexts) {
  Ran r = run({"--help"});
  ASSERT_TRUE(r.st);
  EXPECT_TRUE(r.out.starts_with("Work with your Tamborel store from the command line\n\nUsage:\n  tamborel [command]\n"));
  for (const char* line : {"      --api string       API base URL (default https://api.tamborel.com)\n",
                           "  -j, --json             emit machine-readable JSON\n",
                           "      --profile string   named account from your config to act as\n",
                           "  -s, --store string     store domain, for example my-store.tamborel.shop\n",
                           "  -v, --version          version for tamborel\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
  // A subcommand sees them as inherited.
  fakes::FakeContext ctx;
  auto root = NewRoot(ctx);
  const cli::Command& version = *root->children().front();
  EXPECT_EQ(version.name(), "version");
  for (const char* name : {"store", "profile", "json", "api"}) EXPECT_TRUE(version.hasFlag(name)) << name;
  EXPECT_EQ(version.findFlag("store")->shorthand, 's');
  EXPECT_EQ(version.findFlag("json")->shorthand, 'j');
}

TEST(Root, FinishPrintsTheErrorOnceAndPicksTheExitCode) {
  struct Case {
    Status st;
    std::string err;
    int code;
  };
  const Error conflict = errorf("saving %s: %w", "t.liquid", errorf("PUT /x: moved (%w)", ErrConflict));
  const Case cases[] = {
      {Status(), "", 0},
      {fail(conflict), "tamborel: saving t.liquid: PUT /x: moved (the resource changed since you read it)\n", 4},
      {fail(errorf("doctor: %w", ErrReported)), "", 1},
      {fail(ErrReported), "", 1},
      {fail(errorf("no store: %w", ErrUsage)), "tamborel: no store: usage\n", 2},
      {fail(Error("unknown command \"x\" for \"tamborel\"")), "tamborel: unknown command \"x\" for \"tamborel\"\n", 1},
      // A text from a file or a server cannot drive the terminal; the line breaks of a
      // message that has lines of its own stay, and any other is escaped.
      {fail(Error("reading a.json: \x1b]0;owned\x07\nDid you mean this?", {ErrMultiLine})),
       "tamborel: reading a.json: \\x1b]0;owned\\x07\nDid you mean this?\n", 1},
      {fail(errorf("cannot read %s: %w", "a\nb.csv", ErrNotFound)), "tamborel: cannot read a\\nb.csv: not found\n", 5},
  };
  for (const Case& c : cases) {
    std::ostringstream err;
    EXPECT_EQ(finish(c.st, err), c.code);
    EXPECT_EQ(err.str(), c.err);
  }
}

}  // namespace
}  // namespace tb
