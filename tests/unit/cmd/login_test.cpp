#include <gtest/gtest.h>

#include "cmd/exit.hpp"
#include "cmd/root.hpp"
#include "fakes/context.hpp"
#include "fakes/keychain.hpp"

namespace tb {
namespace {

class LoginTest : public ::testing::Test {
 protected:
  fakes::FakeContext ctx;
  fakes::FakeKeychain keychain;

  void SetUp() override { ctx.keychain = keychain.provider(); }

  Status run(const cli::Args& args) {
    auto root = NewRoot(ctx);
    return cli::execute(*root, args, ctx.output);
  }
  static std::string text(const Status& st) { return st ? "" : st.error().message(); }
};

TEST_F(LoginTest, FilesThePipedKeyTrimmed) {
  struct Case {
    const char* name;
    std::string input;
    std::string key;
  };
  const Case cases[] = {
      {"line", "sk_live_1\n", "sk_live_1"},
      {"spaces and no newline", "  sk_live_2 \t", "sk_live_2"},
      {"crlf", "sk_live_3\r\n", "sk_live_3"},
      {"only the first line", "first\nsecond\n", "first"},
      {"cut at 4096 bytes", std::string(5000, 'k') + "\n", std::string(4096, 'k')},
  };
  for (const Case& c : cases) {
    ctx.clearOutput();
    ctx.setInput(c.input);
    Status st = run({"login", "--store", "a.tamborel.shop"});
    ASSERT_TRUE(st) << c.name << ": " << text(st);
    EXPECT_EQ(keychain.keys["a.tamborel.shop"], c.key) << c.name;
    EXPECT_EQ(ctx.outText(), "Saved an API key for a.tamborel.shop in the system keychain.\n") << c.name;
  }
}

TEST_F(LoginTest, RefusesWithoutAStoreOrAKey) {
  struct Case {
    const char* name;
    cli::Args args;
    std::string input;
    const char* error;
    int code;
  };
  const Case cases[] = {
      {"no --store", {"login"}, "k\n", "--store is required, for example --store my-store.tamborel.shop: usage", 2},
      {"blank --store", {"login", "--store", "  "}, "k\n",
       "--store is required, for example --store my-store.tamborel.shop: usage", 2},
      {"nothing on stdin", {"login", "-s", "s"}, "", "could not read the api key from stdin", 1},
      {"only a newline", {"login", "-s", "s"}, "\n", "no api key was provided: usage", 2},
      {"only blanks", {"login", "-s", "s"}, " \t \n", "no api key was provided: usage", 2},
      {"a positional argument", {"login", "-s", "s", "extra"}, "k\n", "", 1},
  };
  for (const Case& c : cases) {
    ctx.setInput(c.input);
    ctx.clearOutput();
    Status st = run(c.args);
    ASSERT_FALSE(st) << c.name;
    if (*c.error) {
      EXPECT_EQ(text(st), c.error) << c.name;
    }
    EXPECT_EQ(ExitCodeFor(st), c.code) << c.name;
    EXPECT_EQ(ctx.outText(), "") << c.name;
  }
  EXPECT_TRUE(keychain.keys.empty());
  for (const std::string& call : keychain.calls) EXPECT_FALSE(call.starts_with("set")) << call;
}

TEST_F(LoginTest, ReadsOnlyTheStoreFlagAndKeepsItAsTyped) {
  ctx.envVars["TAMBOREL_STORE"] = "env.tamborel.shop";
  ctx.setInput("k\n");
  Status st = run({"login"});
  EXPECT_TRUE(!st && st.error().is(ErrUsage)) << text(st);

  ctx.setInput("k\n");
  ASSERT_TRUE(run({"login", "--store", " A.tamborel.shop "}));
  EXPECT_EQ(keychain.calls.back(), "set  A.tamborel.shop ");
  EXPECT_EQ(keychain.keys.count(" A.tamborel.shop "), 1u);
}

TEST_F(LoginTest, PromptsOnATerminalWithoutEchoingTheKey) {
  ctx.stdinIsTerminal = true;
  ctx.setInput("piped-key-must-not-be-read\n");
  ctx.hiddenLines.push_back(std::string("  typed-key  "));
  ASSERT_TRUE(run({"login", "--store", "s"}));
  EXPECT_EQ(keychain.keys["s"], "typed-key");
  EXPECT_EQ(ctx.outText(), "API key (input hidden): \nSaved an API key for s in the system keychain.\n");

  ctx.clearOutput();
  ctx.hiddenLines.push_back(Result<std::string>(fail("read /dev/tty: input/output error")));
  Status st = run({"login", "--store", "s"});
  ASSERT_FALSE(st);
  EXPECT_EQ(text(st), "could not read the api key");
  EXPECT_EQ(ExitCodeFor(st), 1);
  EXPECT_EQ(ctx.outText(), "API key (input hidden): \n");
}

TEST_F(LoginTest, JSONAndKeychainFailures) {
  ctx.setInput("k\n");
  ASSERT_TRUE(run({"login", "--store", "s", "--json"}));
  EXPECT_EQ(ctx.outText(), "{\"saved\":true,\"store\":\"s\"}\n");

  const Error locked("the keychain is locked");
  keychain.setError = locked;
  ctx.clearOutput();
  ctx.setInput("k2\n");
  Status st = run({"login", "--store", "s"});
  ASSERT_FALSE(st);
  EXPECT_EQ(text(st), "could not save the key for s: the keychain is locked");
  EXPECT_TRUE(st.error().is(locked));
  EXPECT_EQ(ExitCodeFor(st), 1);
  EXPECT_EQ(keychain.keys["s"], "k");
  EXPECT_EQ(ctx.outText(), "");
}

TEST_F(LoginTest, LogoutRemovesTheKeyAndSucceedsWhenThereIsNone) {
  keychain.keys["s"] = "k";
  keychain.keys["t"] = "other";
  ASSERT_TRUE(run({"logout", "--store", "s"}));
  EXPECT_EQ(ctx.outText(), "Removed the stored API key for s.\n");
  EXPECT_EQ(keychain.keys.count("s"), 0u);
  EXPECT_EQ(keychain.keys["t"], "other");

  ctx.clearOutput();
  ASSERT_TRUE(run({"logout", "--store", "never-filed", "-j"}));
  EXPECT_EQ(ctx.outText(), "{\"removed\":true,\"store\":\"never-filed\"}\n");

  ctx.clearOutput();
  ctx.envVars["TAMBOREL_STORE"] = "t";
  Status missing = run({"logout"});
  EXPECT_EQ(text(missing), "--store is required, for example --store my-store.tamborel.shop: usage");
  EXPECT_EQ(ExitCodeFor(missing), 2);

  keychain.deleteError = Error("the Secret Service failed: Access denied");
  Status st = run({"logout", "--store", "t"});
  EXPECT_EQ(text(st), "could not remove the key for t: the Secret Service failed: Access denied");
  EXPECT_EQ(ExitCodeFor(st), 1);
  EXPECT_EQ(keychain.keys["t"], "other");
  EXPECT_EQ(ctx.outText(), "");
}

}  // namespace
}  // namespace tb
