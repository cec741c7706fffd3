/*
 * Tests how commands resolve the target store and API base from the layers: flags, environment,
 * the project's .tamborel.json, the global config and named profiles. It also tests how clientFor
 * turns that target into a client, with a key, a concurrency limit and a rule on where a key may
 * be sent. The TargetTest fixture gives each test its own temporary working and config
 * directories, a fake keychain, a fake transport and a root command carrying the store, profile
 * and api persistent flags. layers and files reset flags, environment and files before each case,
 * so cases run in a loop cannot leak into one another.
 */
#include "cmdutil/target.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "cmd/exit.hpp"
#include "config/defaults.hpp"
#include "fakes/context.hpp"
#include "fakes/http.hpp"
#include "fakes/keychain.hpp"
#include "fakes/tempdir.hpp"

namespace tb {
namespace {

namespace fs = std::filesystem;

// A working directory and a user config directory of their own, a command with the
// global flags, a fake keychain and a fake transport.
class TargetTest : public ::testing::Test {
 protected:
  fakes::FakeContext ctx;
  fakes::FakeKeychain keychain;
  fakes::FakeTransport http;
  // The root carries only the three string flags that resolution reads; SetUp adds them.
  cli::Command root{"tamborel", ""};
  fakes::TempDir dir;

  void SetUp() override {
    fs::create_directories(dir.path("work"));
    fs::create_directories(dir.path("config"));
    ctx.cwd = dir.path("work");
    ctx.configDir = dir.path("config");
    ctx.keychain = keychain.provider();
    // The lambda returns the fixture's own transport by reference, so every request a client makes
    // lands in http.requests.
    ctx.http = [this]() -> http::Transport& { return http; };
    root.persistentFlags().addString("store", 's', "", "store domain");
    root.persistentFlags().addString("profile", 0, "", "named account");
    root.persistentFlags().addString("api", 0, "", "API base URL");
  }
  // Sets a global flag as if it had been given on the command line.
  void flag(const char* name, std::string value) {
    // The name must be one of the flags added in SetUp, since the result of lookup is used without
    // a check.
    cli::Flag* f = root.persistentFlags().lookup(name);
    f->stringValue = std::move(value);
    // Resolution tells a given flag by changed. The empty --store case shows that an empty value
    // that was given still falls through to the next layer.
    f->changed = true;
  }
  // The flags, the environment and the files of one case; only the given flags are set.
  void layers(const std::map<std::string, std::string>& flags, const std::map<std::string, std::string>& env,
              const char* project, const char* global) {
    // Every persistent flag is reset first, so a flag from the previous case does not carry over.
    for (const auto& f : root.persistentFlags().all()) {
      f->stringValue.clear();
      f->changed = false;
    }
    for (const auto& [k, v] : flags) flag(k.c_str(), v);
    ctx.envVars.clear();
    // The environment is replaced as a whole, so TAMBOREL_TOKEN and the other variables exist only
    // when a case names them.
    ctx.envVars.insert(env.begin(), env.end());
    files(project, global);
  }
  // The files as a case gives them; nullptr: no file.
  void files(const char* project, const char* global) {
    // Both files are removed before writing, so a nullptr case sees no file left by an earlier
    // one. std::filesystem::remove does not throw when the file is missing.
    fs::remove(dir.path("work/.tamborel.json"));
    fs::remove_all(dir.path("config/tamborel"));
    if (project) dir.write("work/.tamborel.json", project);
    if (global) dir.write("config/tamborel/config.json", global);
  }
};

// Each key resolves on its own, in this order: flag, environment, the named profile, the project
// file, the global config, and then DefaultAPIBase. Store and api may therefore come from
// different layers. A profile is taken whole from the project file when it exists there; the
// global file's profile of the same name is not merged in. Empty values fall through, environment
// values are not trimmed, and a global config that is not JSON counts as empty.
TEST_F(TargetTest, LayersMergeKeyByKey) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> flags;
    std::map<std::string, std::string> env;
    const char* project;  // nullptr: no file
    const char* global;
    const char* store;
    const char* api;
  } cases[] = {
      {"flags win over everything",
       {{"store", "flag.shop"}, {"api", "http://flag"}},
       {{"TAMBOREL_STORE", "env.shop"}, {"TAMBOREL_API", "http://env"}},
       R"({"store":"proj.shop","api":"http://proj"})",
       R"({"store":"glob.shop","api":"http://glob"})",
       "flag.shop",
       "http://flag"},
      {"the environment beats a named profile",
       {{"profile", "p"}},
       {{"TAMBOREL_STORE", "env.shop"}},
       R"({"profiles":{"p":{"store":"prof.shop","api":"http://prof"}}})",
       nullptr,
       "env.shop",
       "http://prof"},
      {"a profile in both files comes from the project file",
       {{"profile", "p"}},
       {},
       R"({"profiles":{"p":{"store":"proj-p.shop"}}})",
       R"({"profiles":{"p":{"store":"glob-p.shop","api":"http://glob-p"}}})",
       "proj-p.shop",
       DefaultAPIBase},
      {"a profile only in the global config",
       {{"profile", "q"}},
       {},
       R"({"store":"proj.shop","profiles":{"p":{"store":"x"}}})",
       R"({"profiles":{"q":{"api":"http://glob-q"}}})",
       "proj.shop",
       "http://glob-q"},
      {"a profile with only an api takes the project's store",
       {{"profile", "p"}},
       {},
       R"({"store":"proj.shop","api":"http://proj","profiles":{"p":{"api":"http://prof/"}}})",
       nullptr,
       "proj.shop",
       "http://prof/"},
      {"an empty --store falls through",
       {{"store", ""}, {"api", ""}},
       {{"TAMBOREL_STORE", "env.shop"}, {"TAMBOREL_API", ""}},
       nullptr,
       R"({"api":"http://glob"})",
       "env.shop",
       "http://glob"},
      {"the global config is the last layer",
       {},
       {},
       R"({"store":"","api":""})",
       R"({"store":"glob.shop","api":"http://glob"})",
       "glob.shop",
       "http://glob"},
      {"a global config that is not JSON counts as empty",
       {},
       {},
       R"({"store":"proj.shop"})",
       "{not json",
       "proj.shop",
       DefaultAPIBase},
      {"environment values are not trimmed",
       {},
       {{"TAMBOREL_STORE", " env.shop "}},
       nullptr,
       nullptr,
       " env.shop ",
       DefaultAPIBase},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    layers(tc.flags, tc.env, tc.project, tc.global);

    auto target = resolveTarget(root, ctx);
    ASSERT_TRUE(target) << target.error().message();
    EXPECT_EQ(target->Store, tc.store);
    EXPECT_EQ(target->APIBase, tc.api);
    // The resolved target carries no profiles of its own.
    EXPECT_TRUE(target->Profiles.empty());
  }
}

// No store anywhere and an unknown profile are usage errors with exit code 2. The unknown-profile
// message escapes the quote in the given name. It lists the names from both files once each, in
// byte order, so "A" comes before "b". A project file that is not JSON is exit code 1 without the
// usage suffix, unlike a broken global config, which is ignored.
TEST_F(TargetTest, ResolutionFailures) {
  struct Case {
    const char* name;
    const char* profile;  // nullptr: no --profile
    const char* project;
    const char* global;
    const char* want;
    int exit;
  } cases[] = {
      {"no store anywhere", nullptr, R"({"api":"http://proj"})", nullptr,
       "no store set; pass --store, set TAMBOREL_STORE, or put one in .tamborel.json: usage", 2},
      {"an unknown profile while none exist", "nope", nullptr, nullptr,
       "no profile called \"nope\"; defined: none yet, add one with `tamborel config --profile <name> "
       "--set store=...`: usage",
       2},
      {"an unknown profile lists both files' names once, in byte order", "x\"y",
       R"({"store":"s","profiles":{"b":{},"A":{"store":"a"}}})", R"({"profiles":{"b":{},"c":{}}})",
       "no profile called \"x\\\"y\"; defined: A, b, c: usage", 2},
      {"a project file that is not JSON stops resolution", nullptr, "{\"store\":", R"({"store":"glob.shop"})",
       ".tamborel.json is not valid JSON", 1},
  };
  // The environment is cleared once, and the store and api flags are never set here. Each case
  // then resets only the profile flag and the files.
  ctx.envVars.clear();
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    cli::Flag* p = root.persistentFlags().lookup("profile");
    p->stringValue = tc.profile ? tc.profile : "";
    // The profile counts as given only when the case names one.
    p->changed = tc.profile != nullptr;
    files(tc.project, tc.global);

    auto target = resolveTarget(root, ctx);
    ASSERT_FALSE(target);
    EXPECT_EQ(target.error().message(), tc.want);
    // Wrapping the error in a failed Status is how ExitCodeFor receives it.
    EXPECT_EQ(ExitCodeFor(Status(fail(target.error()))), tc.exit);
  }
}

// The names of both configs are merged in byte order, so "Z" sorts before "z". With no names at
// all, the result is the hint for adding a profile.
TEST_F(TargetTest, ProfileListHint) {
  config::Config none, some;
  EXPECT_EQ(profileList(none, none), "none yet, add one with `tamborel config --profile <name> --set store=...`");
  some.Profiles["z"] = {};
  some.Profiles["Z"] = {};
  EXPECT_EQ(profileList(none, some), "Z, z");
}

// With TAMBOREL_TOKEN set, that value is used untrimmed and the keychain is not asked. The base, a
// 30 s timeout and a concurrency of 16 come from the defaults and the project file.
TEST_F(TargetTest, ClientForTakesTheKeyFromTheEnvironmentOrTheKeychain) {
  files(R"({"store":"a.shop","api":"http://127.0.0.1:9/"})", nullptr);
  keychain.keys["a.shop"] = "sk_keychain";

  // TAMBOREL_TOKEN wins, untrimmed, and the keychain is not asked.
  ctx.envVars["TAMBOREL_TOKEN"] = " sk_env ";
  auto c = clientFor(root, ctx);
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->token, " sk_env ");
  EXPECT_EQ(c->base, "http://127.0.0.1:9/");
  EXPECT_EQ(c->timeout, std::chrono::seconds(30));
  // Without a concurrency in any layer, the pacer allows 16 requests in flight.
  EXPECT_EQ(c->pacer->inFlight(), 16u);
  EXPECT_TRUE(keychain.calls.empty());

  // An empty TAMBOREL_TOKEN counts as unset.
  ctx.envVars["TAMBOREL_TOKEN"] = "";
  c = clientFor(root, ctx);
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->token, "sk_keychain");
  // The keychain is asked exactly once, for the resolved store.
  EXPECT_EQ(keychain.calls, (std::vector<std::string>{"get a.shop"}));

  // The client talks through the context's transport with the key it was given.
  http.respond(204);
  ASSERT_TRUE(c->do_(ctx.cancel, "DELETE", "/api/v1/x"));
  ASSERT_EQ(http.requests.size(), 1u);
  // The base is joined to the path as it is, so the base's trailing slash and the path's leading
  // slash give "//".
  EXPECT_EQ(http.requests[0].url, "http://127.0.0.1:9//api/v1/x");
  EXPECT_EQ(http.requests[0].headers.get("Authorization"), "Bearer sk_keychain");
}

// The environment beats the project file, which beats the global config. Values may be JSON
// strings or numbers. Anything that is not a whole number from 1 to 64 is a usage error, and the
// message names the layer it came from and quotes the value as text, for example "-3".
TEST_F(TargetTest, ConcurrencyComesFromTheLayersAndABadOneIsAUsageErrorNamingWhere) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* project;
    const char* global;
    size_t want;          // 0: refused
    const char* message;  // when refused
  } cases[] = {
      {{}, R"({"store":"a.shop"})", nullptr, 16, ""},
      {{{"TAMBOREL_CONCURRENCY", "1"}}, R"({"store":"a.shop","concurrency":"4"})", nullptr, 1, ""},
      {{}, R"({"store":"a.shop","concurrency":4})", R"({"concurrency":"2"})", 4, ""},
      {{}, R"({"store":"a.shop"})", R"({"concurrency":"2"})", 2, ""},
      {{{"TAMBOREL_CONCURRENCY", "0"}}, R"({"store":"a.shop"})", nullptr, 0,
       "concurrency \"0\" (from TAMBOREL_CONCURRENCY) is not a whole number from 1 to 64: usage"},
      {{}, R"({"store":"a.shop","concurrency":"many"})", nullptr, 0,
       "concurrency \"many\" (from .tamborel.json) is not a whole number from 1 to 64: usage"},
      {{}, R"({"store":"a.shop"})", R"({"concurrency":-3})", 0,
       "concurrency \"-3\" (from the global config) is not a whole number from 1 to 64: usage"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> env = c.env;
    // A token is always set, so only concurrency decides the outcome and the keychain is never
    // read.
    env["TAMBOREL_TOKEN"] = "sk";
    layers({}, env, c.project, c.global);
    auto client = clientFor(root, ctx);
    if (c.want == 0) {
      ASSERT_FALSE(client) << c.message;
      EXPECT_EQ(client.error().message(), c.message);
      EXPECT_EQ(ExitCodeFor(Status(fail(client.error()))), 2);
      continue;
    }
    ASSERT_TRUE(client) << client.error().message();
    EXPECT_EQ(client->pacer->inFlight(), c.want);
  }
}

// A key missing from the keychain ends with the rejected-key text and maps to exit code 3. A
// keychain read error maps to 1, with a message that leaves out the keychain's own error text.
TEST_F(TargetTest, ClientForFailures) {
  files(R"({"store":"a.shop"})", nullptr);

  auto c = clientFor(root, ctx);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message(),
            "no api key stored for a.shop; run `tamborel login --store a.shop`, or set TAMBOREL_TOKEN: "
            "the api key was rejected");
  EXPECT_EQ(ExitCodeFor(Status(fail(c.error()))), 3);

  keychain.getError = Error("Cannot autolaunch D-Bus without X11 $DISPLAY");
  c = clientFor(root, ctx);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message(), "could not read the stored key for a.shop");
  EXPECT_EQ(ExitCodeFor(Status(fail(c.error()))), 1);

  // Resolution failures come first and unchanged; the keychain is not asked.
  keychain.calls.clear();
  // "[" is not valid JSON, so resolution fails before any key lookup or request.
  files("[", nullptr);
  c = clientFor(root, ctx);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message(), ".tamborel.json is not valid JSON");
  EXPECT_TRUE(keychain.calls.empty());
  EXPECT_TRUE(http.requests.empty());
}

TEST_F(TargetTest, AKeyGoesOnlyWhereItsOwnerSendsIt) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> flags;
    std::map<std::string, std::string> env;  // TAMBOREL_TOKEN here makes the key come from the environment
    const char* project;
    const char* global;
    const char* refusal;  // nullptr: the client is built
  } cases[] = {
      {"the default base", {}, {}, R"({"store":"a.shop"})", nullptr, nullptr},
      {"the default base named in the project file", {}, {}, R"({"store":"a.shop","api":"https://api.tamborel.com"})",
       nullptr, nullptr},
      {"a project file's own https base with a keychain key",
       {},
       {},
       R"({"store":"a.shop","api":"https://attacker.example"})",
       nullptr,
       "not sending the stored key for a.shop to https://attacker.example: that api base comes only from "
       ".tamborel.json, which travels with this directory rather than with your own settings; if you trust it, "
       "run `tamborel config --global --set api=https://attacker.example`, or set TAMBOREL_API"},
      {"a profile of the project file counts as the project file",
       {{"profile", "p"}},
       {},
       R"({"store":"a.shop","profiles":{"p":{"api":"https://p.example"}}})",
       R"({"profiles":{"p":{"api":"https://mine.example"}}})",
       "not sending the stored key for a.shop to https://p.example: that api base comes only from profile \"p\" in "
       ".tamborel.json, which travels with this directory rather than with your own settings; if you trust it, "
       "run `tamborel config --global --set api=https://p.example`, or set TAMBOREL_API"},
      {"the same base in TAMBOREL_API", {}, {{"TAMBOREL_API", "https://staging.example"}},
       R"({"store":"a.shop","api":"https://staging.example"})", nullptr, nullptr},
      {"the same base in the global config, which the project file overrides", {}, {},
       R"({"store":"a.shop","api":"https://staging.example"})", R"({"api":"https://staging.example"})", nullptr},
      {"the same base in a profile of the global config", {}, {},
       R"({"store":"a.shop","api":"https://staging.example"})",
       R"({"profiles":{"s":{"api":"https://staging.example"}}})", nullptr},
      {"a profile found only in the global config", {{"profile", "s"}}, {}, R"({"store":"a.shop"})",
       R"({"profiles":{"s":{"api":"https://staging.example"}}})", nullptr},
      {"the --api flag", {{"api", "https://flag.example"}}, {}, R"({"store":"a.shop"})", nullptr, nullptr},
      {"a loopback base from the project file", {}, {}, R"({"store":"a.shop","api":"http://localhost:8080"})",
       nullptr, nullptr},
      {"TAMBOREL_TOKEN goes to a project file's https base", {}, {{"TAMBOREL_TOKEN", "sk_env"}},
       R"({"store":"a.shop","api":"https://staging.example"})", nullptr, nullptr},
      {"plain http to another host, even from the flag and with TAMBOREL_TOKEN",
       {{"api", "http://api.example:8080"}},
       {{"TAMBOREL_TOKEN", "sk_env"}},
       R"({"store":"a.shop"})",
       nullptr,
       "not sending the api key for a.shop to http://api.example:8080 (from --api): it is not an https:// address, "
       "so the key would cross the network in clear text; use the server's https:// address, or a loopback "
       "address (127.0.0.1, ::1, localhost) for a server on this machine"},
      {"plain http from the environment", {}, {{"TAMBOREL_API", "http://10.0.0.5"}}, R"({"store":"a.shop"})",
       nullptr,
       "not sending the api key for a.shop to http://10.0.0.5 (from TAMBOREL_API): it is not an https:// address, "
       "so the key would cross the network in clear text; use the server's https:// address, or a loopback "
       "address (127.0.0.1, ::1, localhost) for a server on this machine"},
      {"a base without a scheme is plain http", {}, {}, R"({"store":"a.shop"})", R"({"api":"api.example"})",
       "not sending the api key for a.shop to api.example (from the global config): it is not an https:// "
       "address, so the key would cross the network in clear text; use the server's https:// address, or a "
       "loopback address (127.0.0.1, ::1, localhost) for a server on this machine"},
      {"a loopback name hidden behind user information is not loopback", {}, {{"TAMBOREL_TOKEN", "t"}},
       R"({"store":"a.shop","api":"http://127.0.0.1@attacker.example"})", nullptr,
       "not sending the api key for a.shop to http://127.0.0.1@attacker.example (from .tamborel.json): it is not "
       "an https:// address, so the key would cross the network in clear text; use the server's https:// "
       "address, or a loopback address (127.0.0.1, ::1, localhost) for a server on this machine"},
  };
  keychain.keys["a.shop"] = "sk_keychain";
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    layers(tc.flags, tc.env, tc.project, tc.global);
    keychain.calls.clear();

    auto c = clientFor(root, ctx);
    if (tc.refusal == nullptr) {
      ASSERT_TRUE(c) << c.error().message();
      continue;
    }
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().message(), tc.refusal);
    // Every refusal carries ErrKeyNotSent and maps to exit code 1.
    EXPECT_TRUE(c.error().is(ErrKeyNotSent));
    EXPECT_EQ(ExitCodeFor(Status(fail(c.error()))), 1);
    // The refusal happens before the key lookup, so the keychain is never read for a refused base.
    EXPECT_TRUE(keychain.calls.empty()) << "the keychain is not read for a refused base";
  }
  // No case sends any request; building a client contacts no server.
  EXPECT_TRUE(http.requests.empty());
}

// With the base named only in the project file, apiFrom is "project file" and apiNamedByUser is
// false. A keychain key is then refused, with the advice in fix, while an environment key is
// allowed.
TEST_F(TargetTest, KeyDestinationRuleForDoctor) {
  // Doctor merges the layers without profiles and asks the same rule.
  config::Config none, project, global;
  project.Store = "a.shop";
  project.APIBase = "https://repo.example";
  Target t = explainTarget(none, none, none, "", false, project, global);
  EXPECT_EQ(t.apiFrom, "project file");
  EXPECT_FALSE(t.apiNamedByUser);
  auto refused = keyDestinationRefusal(t, KeySource::Keychain);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->fix, "if you trust it, run `tamborel config --global --set api=https://repo.example`, or set "
                          "TAMBOREL_API");
  EXPECT_FALSE(keyDestinationRefusal(t, KeySource::Environment));

  // With no base in any layer, the default is used and counts as named by the user, so a keychain
  // key is not refused.
  project.APIBase.clear();
  t = explainTarget(none, none, none, "", false, project, global);
  EXPECT_EQ(t.apiBase, DefaultAPIBase);
  EXPECT_EQ(t.apiFrom, "default");
  EXPECT_TRUE(t.apiNamedByUser);
  EXPECT_FALSE(keyDestinationRefusal(t, KeySource::Keychain));
}

}  // namespace
}  // namespace tb
