#include <gtest/gtest.h>

#include "cmd/exit.hpp"
#include "cmd/root.hpp"
#include "fakes/context.hpp"
#include "fakes/tempdir.hpp"

namespace tb {
namespace {

// A working directory and a user config directory of their own.
class ConfigCmdTest : public ::testing::Test {
 protected:
  fakes::TempDir tmp;
  fakes::FakeContext ctx;

  void SetUp() override {
    tmp.write("work/.keep", "");
    ctx.cwd = tmp.path("work");
    ctx.configDir = tmp.path("cfg");
  }
  Status run(const cli::Args& args) {
    ctx.clearOutput();
    auto root = NewRoot(ctx);
    return cli::execute(*root, args, ctx.output);
  }
  static std::string text(const Status& st) { return st ? "" : st.error().message(); }
  void project(const std::string& json) { tmp.write("work/.tamborel.json", json); }
  void global(const std::string& json) { tmp.write("cfg/tamborel/config.json", json); }
  std::string globalPath() const { return tmp.path("cfg/tamborel/config.json"); }
};

TEST_F(ConfigCmdTest, ListsTheResolvedSettingsAndTheirOrigins) {
  ASSERT_TRUE(run({"config"}));
  EXPECT_EQ(ctx.outText(),
            "  store  (not set)                          (unset)\n"
            "  api    https://api.tamborel.com           (default)\n"
            "\n  project  .tamborel.json\n  global   " +
                globalPath() + "\n");

  ASSERT_TRUE(run({"config", "--json"}));
  EXPECT_EQ(ctx.outText(), R"({"api":"https://api.tamborel.com","api_from":"default","global_path":")" + globalPath() +
                               R"(","profiles":[],"project_path":".tamborel.json","store":"","store_from":"unset"})"
                               "\n");

  // Environment over project file over global config; --store and --api do not count.
  ctx.envVars["TAMBOREL_STORE"] = "env.tamborel.shop";
  project(R"({"store":"proj.tamborel.shop","api":"https://proj.example"})");
  global(R"({"store":"glob","api":"https://glob.example","profiles":{"a":{},"b":{}}})");
  ASSERT_TRUE(run({"config", "--list", "--store", "flag.shop", "--api", "https://flag.example"}));
  EXPECT_EQ(ctx.outText(),
            "  store  env.tamborel.shop                  (environment)\n"
            "  api    https://proj.example               (project file)\n"
            "\n  project  .tamborel.json\n  global   " +
                globalPath() + "\n\n  profiles a, b\n");
}

TEST_F(ConfigCmdTest, ListsProfilesOfOneFileAndResolvesTheNamedOne) {
  global(R"({"api":"https://glob.example","profiles":{"a":{"store":"a.shop"},"b":{}}})");
  project(R"({"store":"proj.shop","profiles":{"c":{"api":"https://c.example"}}})");
  ASSERT_TRUE(run({"config", "-j"}));
  EXPECT_NE(ctx.outText().find(R"("profiles":["c"])"), std::string::npos) << ctx.outText();

  // A profile only the global config defines; it sets the store only.
  ASSERT_TRUE(run({"config", "--profile", "a"}));
  EXPECT_TRUE(ctx.outText().starts_with("  store  a.shop                             (profile)\n"
                                        "  api    https://glob.example               (global config)\n"))
      << ctx.outText();

  Status st = run({"config", "--profile", "nope"});
  EXPECT_EQ(text(st), "no profile called \"nope\": usage");
  EXPECT_EQ(ExitCodeFor(st), 2);
}

TEST_F(ConfigCmdTest, ListingToleratesABrokenGlobalConfigButNotABrokenProjectFile) {
  global("{broken");
  ASSERT_TRUE(run({"config"}));
  EXPECT_NE(ctx.outText().find("  global   " + globalPath() + "\n"), std::string::npos);

  project("{broken");
  Status st = run({"config"});
  EXPECT_EQ(text(st), ".tamborel.json is not valid JSON");
  EXPECT_EQ(ExitCodeFor(st), 1);
  st = run({"config", "--set", "store=s"});
  EXPECT_EQ(text(st), ".tamborel.json is not valid JSON");
  EXPECT_EQ(tmp.read("work/.tamborel.json"), "{broken");

  // Without a user config directory the project file alone is listed.
  project(R"({"store":"p"})");
  ctx.configDir.reset();
  ASSERT_TRUE(run({"config", "--json"}));
  EXPECT_EQ(ctx.outText(), R"({"api":"https://api.tamborel.com","api_from":"default","global_path":"",)"
                           R"("profiles":[],"project_path":".tamborel.json","store":"p","store_from":"project file"})"
                           "\n");
}

TEST_F(ConfigCmdTest, SetsAndUnsetsKeysAtTheTopLevel) {
  ASSERT_TRUE(run({"config", "--set", "store=s.tamborel.shop", "--set", "api=https://a.example/x?y=z"}));
  EXPECT_EQ(ctx.outText(), "Wrote .tamborel.json\n");
  EXPECT_EQ(tmp.read("work/.tamborel.json"),
            "{\n  \"store\": \"s.tamborel.shop\",\n  \"api\": \"https://a.example/x?y=z\"\n}\n");

  ASSERT_TRUE(run({"config", "--unset", "api", "--json"}));
  EXPECT_EQ(ctx.outText(), R"({"api":"","path":".tamborel.json","store":"s.tamborel.shop"})"
                           "\n");
  // Later entries win; --unset comes after every --set; --list does not stop a change.
  ASSERT_TRUE(run({"config", "--list", "--unset", "store", "--set", "store=x", "--set", "api=1", "--set", "api=2"}));
  EXPECT_EQ(tmp.read("work/.tamborel.json"), "{\n  \"store\": \"\",\n  \"api\": \"2\"\n}\n");
  EXPECT_EQ(tmp.list("work"), (std::vector<std::string>{".keep", ".tamborel.json"}));
}

TEST_F(ConfigCmdTest, SetsKeysInsideAProfile) {
  project(R"({"store":"top","profiles":{"keep":{"store":"k"}}})");
  ASSERT_TRUE(run({"config", "--profile", "p", "--set", "store=s"}));
  ASSERT_TRUE(run({"config", "--profile", "p", "--set", "api=u"}));
  ASSERT_TRUE(run({"config", "--profile", "p", "--unset", "store", "--json"}));
  EXPECT_EQ(ctx.outText(), R"({"api":"","path":".tamborel.json","store":"top"})"
                           "\n");
  ASSERT_TRUE(run({"config", "--profile", "p", "--unset", "api"}));
  EXPECT_EQ(tmp.read("work/.tamborel.json"),
            "{\n  \"store\": \"top\",\n  \"api\": \"\",\n  \"profiles\": {\n"
            "    \"keep\": {\n      \"store\": \"k\"\n    },\n    \"p\": {}\n  }\n}\n");
}

TEST_F(ConfigCmdTest, RefusedEntriesWriteNothing) {
  const std::string before = R"({"store":"old"})";
  struct Case {
    const char* name;
    cli::Args args;
    const char* error;
  };
  const Case cases[] = {
      {"unknown key", {"config", "--set", "store=new", "--set", "token=x"},
       "unknown setting \"token\"; valid settings are store, api and concurrency: usage"},
      {"no equals sign", {"config", "--set", "store"}, "--set \"store\" is not key=value: usage"},
      {"empty key", {"config", "--set", "=x"}, "--set \"=x\" is not key=value: usage"},
      {"unknown key to unset", {"config", "--set", "store=new", "--unset", "Store"},
       "unknown setting \"Store\"; valid settings are store, api and concurrency: usage"},
      {"unknown key in a profile", {"config", "--profile", "p", "--set", "key=x"},
       "unknown setting \"key\"; valid settings are store, api and concurrency: usage"},
      {"an empty profile name", {"config", "--profile", "", "--set", "store=new"}, "a profile name is required: usage"},
  };
  for (const Case& c : cases) {
    project(before);
    Status st = run(c.args);
    EXPECT_EQ(text(st), c.error) << c.name;
    EXPECT_EQ(ExitCodeFor(st), 2) << c.name;
    EXPECT_EQ(tmp.read("work/.tamborel.json"), before) << c.name;
    EXPECT_EQ(ctx.outText(), "") << c.name;
  }
}

TEST_F(ConfigCmdTest, GlobalWritesTheUserConfigAndNeedsItsDirectory) {
  ASSERT_TRUE(run({"config", "--global", "--set", "store=g=1"}));
  EXPECT_EQ(ctx.outText(), "Wrote " + globalPath() + "\n");
  EXPECT_EQ(tmp.read("cfg/tamborel/config.json"), "{\n  \"store\": \"g=1\",\n  \"api\": \"\"\n}\n");
  EXPECT_FALSE(tmp.exists("work/.tamborel.json"));

  global("[1]");
  Status st = run({"config", "--global", "--unset", "store"});
  EXPECT_EQ(text(st), globalPath() + " is not valid JSON");

  ctx.configDir.reset();
  st = run({"config", "--global", "--set", "store=s"});
  EXPECT_EQ(text(st), "no user config directory on this system: neither $XDG_CONFIG_HOME nor $HOME are defined");
  EXPECT_EQ(ExitCodeFor(st), 1);
}

TEST_F(ConfigCmdTest, EditOpensTheFileInTheEditorCreatingItFirst) {
  Status st = run({"config", "--edit"});
  EXPECT_EQ(text(st), "no EDITOR or VISUAL set, so there is nothing to open .tamborel.json with: usage");
  EXPECT_EQ(ExitCodeFor(st), 2);
  EXPECT_FALSE(tmp.exists("work/.tamborel.json"));

  ctx.envVars["EDITOR"] = " \t";
  ctx.envVars["VISUAL"] = "  /opt/my editor/bin/ed --wait ";
  ASSERT_TRUE(run({"config", "-e", "--set", "store=ignored"}));
  ASSERT_EQ(ctx.programRuns.size(), 1u);
  EXPECT_EQ(ctx.programRuns[0].program, "/opt/my editor/bin/ed --wait");
  EXPECT_EQ(ctx.programRuns[0].args, std::vector<std::string>{".tamborel.json"});
  EXPECT_TRUE(ctx.programRuns[0].inheritStdin);
  EXPECT_FALSE(ctx.programRuns[0].captureStdout);
  EXPECT_EQ(tmp.read("work/.tamborel.json"), "{\n  \"store\": \"\",\n  \"api\": \"\"\n}\n");

  // An existing file is opened as it is; the editor's failure comes back unchanged.
  project("{ \"store\": \"mine\" }");
  ctx.envVars["EDITOR"] = "vi";
  const Error exited("exit status 3");
  ctx.programHandler = [&](const ProgramRun&) -> ProgramResult { return fail(exited); };
  st = run({"config", "--edit"});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().sameAs(exited));
  EXPECT_EQ(ctx.programRuns.back().program, "vi");
  EXPECT_EQ(tmp.read("work/.tamborel.json"), "{ \"store\": \"mine\" }");

  ctx.programHandler = nullptr;
  ASSERT_TRUE(run({"config", "--edit", "--global"}));
  EXPECT_EQ(ctx.programRuns.back().args, std::vector<std::string>{globalPath()});
  EXPECT_EQ(tmp.read("cfg/tamborel/config.json"), "{\n  \"store\": \"\",\n  \"api\": \"\"\n}\n");
  EXPECT_EQ(tmp.read("work/.tamborel.json"), "{ \"store\": \"mine\" }");
}

}  // namespace
}  // namespace tb
