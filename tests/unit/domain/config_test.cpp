/*
 * Checks the project's configuration. The tests cover Encode's exact file bytes, LoadFile's
 * reading and error messages, and the Set, Get and SetProfile settings. They also cover how
 * Explain merges the flag, environment, profile, project and global layers, naming where each
 * value came from. FromEnv and GlobalPath build the environment and global layers, and SaveFile
 * writes a private file, creating missing directories and leaving no temporary file. Concurrency
 * is a third setting, kept as text and checked by concurrencyOf.
 */
#include "config/config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/format.hpp"
#include "fakes/tempdir.hpp"

namespace tb::config {
namespace {

TEST(Encode, WritesTheFileFormatByteForByte) {
  struct Case {
    const char* name;
    // A Config is written as {store, api, profiles} and each profile as {store, api}.
    Config config;
    const char* want;
  };
  // store and api are always written, even when empty. profiles appears only when there are some,
  // sorted by bytes so "Prod" precedes "blank", each leaving out empty values, with an empty
  // profile written as {}.
  const Case cases[] = {
      {"empty", {}, "{\n  \"store\": \"\",\n  \"api\": \"\"\n}\n"},
      {"top level only",
       {"a.tamborel.shop", "https://api.example", {}},
       "{\n  \"store\": \"a.tamborel.shop\",\n  \"api\": \"https://api.example\"\n}\n"},
      {"profiles in byte order, empty values left out, an empty profile as {}",
       {"",
        "",
        {{"staging", {"", "https://staging.example"}},
         {"Prod", {"p.tamborel.shop", ""}},
         {"blank", {}},
         {"both", {"b.shop", "https://b.example"}}}},
       "{\n  \"store\": \"\",\n  \"api\": \"\",\n  \"profiles\": {\n"
       "    \"Prod\": {\n      \"store\": \"p.tamborel.shop\"\n    },\n"
       "    \"blank\": {},\n"
       "    \"both\": {\n      \"store\": \"b.shop\",\n      \"api\": \"https://b.example\"\n    },\n"
       "    \"staging\": {\n      \"api\": \"https://staging.example\"\n    }\n  }\n}\n"},
      {"text escaped as the JSON writer does",
       {"a\"b<c>&\\", "é", {}},
       "{\n  \"store\": \"a\\\"b\\u003cc\\u003e\\u0026\\\\\",\n  \"api\": \"é\"\n}\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Encode(c.config), c.want) << c.name;
}

TEST(LoadFileTest, ReadsWhatGoesAndNamesTheFileOtherwise) {
  fakes::TempDir tmp;
  struct Case {
    const char* name;
    const char* text;
    Config want;
    const char* error;  // empty: no error
  };
  // Unknown keys are skipped, null reads as empty, repeated keys keep the last, and a bare null
  // document is an empty config. A wrong type anywhere gives the same error as a syntax error.
  const Case cases[] = {
      {"full", R"({"store":"s","api":"u","profiles":{"p":{"store":"ps","api":"pu"}}})",
       {"s", "u", {{"p", {"ps", "pu"}}}}, ""},
      {"unknown keys ignored", R"({"store":"s","token":"x","profiles":{"p":{"api":"pu","key":"k"}},"x":[1]})",
       {"s", "", {{"p", {"", "pu"}}}}, ""},
      {"null values read as empty", R"({"store":null,"api":"u","profiles":{"p":null}})", {"", "u", {{"p", {}}}},
       ""},
      {"the document null", "null", {}, ""},
      {"the last of repeated keys", R"({"store":"one","store":"two","profiles":{"p":{"store":"a"},"p":{"api":"b"}}})",
       {"two", "", {{"p", {"", "b"}}}}, ""},
      {"empty file", "", {}, "cfg.json is not valid JSON"},
      {"truncated", R"({"store":"s")", {}, "cfg.json is not valid JSON"},
      {"not an object", "[]", {}, "cfg.json is not valid JSON"},
      {"a number for a text", R"({"store":5})", {}, "cfg.json is not valid JSON"},
      {"profiles not an object", R"({"profiles":["p"]})", {}, "cfg.json is not valid JSON"},
      {"a profile not an object", R"({"profiles":{"p":"s"}})", {}, "cfg.json is not valid JSON"},
  };
  // The same file is rewritten for each case and read by its relative name against tmp.root();
  // errors name the file as given.
  for (const Case& c : cases) {
    tmp.write("cfg.json", c.text);
    Result<Config> got = LoadFile("cfg.json", tmp.root());
    if (*c.error) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.error) << c.name;
    } else {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << c.name;
    }
  }
}

TEST(LoadFileTest, MissingFileIsEmptyButAnUnreadableOneIsAnError) {
  fakes::TempDir tmp;
  // A missing file, even in a missing directory, is an empty config and no error.
  Result<Config> missing = LoadFile(tmp.path("nope/.tamborel.json"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, Config{});

  std::filesystem::create_directory(tmp.path("adir"));
  // A directory at the path is a read error that names the path as given.
  Result<Config> dirAsFile = LoadFile("adir", tmp.root());
  ASSERT_FALSE(dirAsFile);
  EXPECT_TRUE(dirAsFile.error().message().starts_with("read adir: ")) << dirAsFile.error().message();
}

TEST(Settings, GetAndSetKnowOnlyStoreAndApi) {
  Config c;
  ASSERT_TRUE(c.Set("store", "s"));
  ASSERT_TRUE(c.Set("api", "u"));
  EXPECT_EQ(c.Get("store").value_or("?"), "s");
  EXPECT_EQ(c.Get("api").value_or("?"), "u");
  // Setting store to "" empties it without error.
  ASSERT_TRUE(c.Set("store", ""));
  EXPECT_EQ(c.Store, "");

  // Keys match exactly, so "Store" is unknown; Get reports the same message as Set.
  for (const char* key : {"token", "Store", "", "api_key"}) {
    Status st = c.Set(key, "x");
    ASSERT_FALSE(st) << key;
    EXPECT_EQ(st.error().message(), "unknown setting " + quote(key) + "; valid settings are store, api and concurrency");
    EXPECT_EQ(c.Get(key).error().message(), st.error().message());
  }
  // The failed Sets changed nothing: only the api set above remains.
  EXPECT_EQ(c, (Config{"", "u", {}}));
}

TEST(Settings, SetProfileChangesOneKeyAndRefusesBeforeAnyChange) {
  const Config start{"top", "", {{"p", {"ps", ""}}}};
  struct Case {
    const char* name;
    const char* profile;
    const char* key;
    const char* value;
    Config want;      // when it succeeds
    const char* error;  // empty: succeeds
  };
  const Case cases[] = {
      {"api keeps the store", "p", "api", "pu", {"top", "", {{"p", {"ps", "pu"}}}}, ""},
      {"store keeps the api", "p", "store", "new", {"top", "", {{"p", {"new", ""}}}}, ""},
      {"a new profile with only an api", "q", "api", "qu", {"top", "", {{"p", {"ps", ""}}, {"q", {"", "qu"}}}}, ""},
      {"emptied profile stays", "p", "store", "", {"top", "", {{"p", {}}}}, ""},
      {"empty name", "", "store", "x", start, "a profile name is required"},
      {"unknown key creates nothing", "q", "token", "x", start,
       "unknown setting \"token\"; valid settings are store, api and concurrency"},
  };
  for (const Case& c : cases) {
    Config cfg = start;
    // Errors come before any change, so each failing case must leave cfg equal to start, which is
    // its want.
    Status st = cfg.SetProfile(c.profile, c.key, c.value);
    if (*c.error) {
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error().message(), c.error) << c.name;
    }
    EXPECT_EQ(cfg, c.want) << c.name;
  }

  Config none;
  // The same holds on an empty config: an empty name creates no profile.
  EXPECT_FALSE(none.SetProfile("", "store", "x"));
  EXPECT_TRUE(none.Profiles.empty());
  ASSERT_TRUE(none.SetProfile("p", "store", "s"));
  EXPECT_EQ(none.Profiles.at("p"), (Profile{"s", ""}));
}

TEST(Settings, ProfileAndProfileNames) {
  const Config c{"top", "tu", {{"b", {"bs", "bu"}}, {"B", {}}, {"a", {"as", ""}}, {"Z", {}}}};
  // Names sort by bytes, so uppercase comes before lowercase.
  EXPECT_EQ(c.ProfileNames(), (std::vector<std::string>{"B", "Z", "a", "b"}));
  EXPECT_EQ(Config{}.ProfileNames(), std::vector<std::string>{});

  // Profile returns the profile's values as a top-level Config with no profiles. "" gives an empty
  // Config rather than the top level, and lookup is case-sensitive.
  EXPECT_EQ(c.Profile("b"), (Config{"bs", "bu", {}}));
  EXPECT_EQ(c.Profile(""), Config{});
  EXPECT_EQ(c.Profile("c"), std::nullopt);
  EXPECT_EQ(c.Profile("A"), std::nullopt);
}

TEST(Explain, TakesTheFirstNonEmptyValueOfEachKeyAndNamesItsLayer) {
  const Config none;
  struct Case {
    const char* name;
    Config flag, env, profile, project, global;
    const char *store, *storeFrom, *api, *apiFrom;
  };
  // Layers are searched flag, environment, profile, project file, then global config. store and
  // api are chosen independently, each reporting its layer, or "unset".
  const Case cases[] = {
      {"nothing anywhere", none, none, none, none, none, "", "unset", "", "unset"},
      {"store from global, api from environment", none, {"", "e-api", {}}, none, none, {"g-store", "g-api", {}},
       "g-store", "global config", "e-api", "environment"},
      {"flag beats everything", {"f", "fa", {}}, {"e", "ea", {}}, {"p", "pa", {}}, {"pr", "pra", {}},
       {"g", "ga", {}}, "f", "flag", "fa", "flag"},
      {"environment beats a profile", none, {"e", "", {}}, {"p", "pa", {}}, {"pr", "", {}}, none, "e",
       "environment", "pa", "profile"},
      {"profile setting only api combines with the project store", none, none, {"", "pa", {}},
       {"pr", "pra", {}}, none, "pr", "project file", "pa", "profile"},
      {"profile maps do not take part", none, none, none, {"", "", {{"x", {"xs", "xa"}}}}, none, "", "unset", "",
       "unset"},
  };
  for (const Case& c : cases) {
    Explained e = Explain(c.flag, c.env, c.profile, c.project, c.global);
    // merged never carries profiles, even when a layer has some.
    EXPECT_EQ(e.merged, (Config{c.store, c.api, {}})) << c.name;
    EXPECT_EQ(e.storeFrom, c.storeFrom) << c.name;
    EXPECT_EQ(e.apiFrom, c.apiFrom) << c.name;
  }
}

TEST(FromEnv, TakesTheVariablesAsTheyStand) {
  auto env = [](std::string_view name) -> std::optional<std::string> {
    if (name == "TAMBOREL_STORE") return " s.tamborel.shop ";
    if (name == "TAMBOREL_API") return "";
    return std::nullopt;
  };
  // Values are taken untrimmed, and an empty variable reads as empty. A null getter gives an empty
  // Config.
  EXPECT_EQ(FromEnv(env), (Config{" s.tamborel.shop ", "", {}}));
  EXPECT_EQ(FromEnv(nullptr), Config{});
}

TEST(GlobalPath, UnderTheUserConfigDirectoryOrAnError) {
  // The user config directory is extended with tamborel/config.json.
  EXPECT_EQ(GlobalPath([] { return Result<std::string>("/home/u/.config"); }).value_or("?"),
            "/home/u/.config/tamborel/config.json");
  Result<std::string> none = GlobalPath([] { return Result<std::string>(fail("$HOME is not defined")); });
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no user config directory on this system: $HOME is not defined");

  // When that directory cannot be found, LoadGlobal reports it in status and leaves path empty.
  GlobalFile g = LoadGlobal([] { return Result<std::string>(fail("$HOME is not defined")); });
  EXPECT_FALSE(g.status);
  EXPECT_EQ(g.path, "");
}

TEST(SaveFileTest, CreatesTheDirectoryAndWritesAPrivateFile) {
  fakes::TempDir tmp;
  const Config c{"s", "", {{"p", {}}}};
  ASSERT_TRUE(SaveFile(tmp.path("a/b/config.json"), c));
  EXPECT_EQ(tmp.read("a/b/config.json"), Encode(c));
  // The file is 0600 whatever the umask.
  EXPECT_EQ(tmp.mode("a/b/config.json"), 0600u);
  // The umask can only be read by setting it, so it is set to 0 and put straight back.
  const mode_t mask = umask(0);
  umask(mask);
  // New directories are 0750 less the process umask; a mask of 077 would give 0700.
  EXPECT_EQ(tmp.mode("a"), 0750u & ~mask);
  EXPECT_EQ(tmp.mode("a/b"), 0750u & ~mask);
  // Only the target remains in the directory, so no temporary file is left.
  EXPECT_EQ(tmp.list("a/b"), std::vector<std::string>{"config.json"});
  EXPECT_EQ(LoadFile(tmp.path("a/b/config.json")).value_or(Config{"?"}), c);

  // Through the global path, as `config --global` does.
  std::string cfgHome = tmp.root();
  // A missing global file still loads, as an empty config with its path, so SaveFile can write to
  // that path directly.
  GlobalFile before = LoadGlobal([&] { return Result<std::string>(cfgHome); });
  ASSERT_TRUE(before.status);
  EXPECT_EQ(before.config, Config{});
  ASSERT_TRUE(SaveFile(before.path, c));
  GlobalFile after = LoadGlobal([&] { return Result<std::string>(cfgHome); });
  EXPECT_EQ(after.config, c);
  EXPECT_EQ(after.path, tmp.path("tamborel/config.json"));
}

TEST(SaveFileTest, RelativePathIsTakenAgainstTheGivenDirectoryAndReplacesTheOldFile) {
  fakes::TempDir tmp;
  tmp.write(ProjectFile, "old bytes");
  // The relative path is taken against tmp.root(), and the old bytes are replaced whole.
  ASSERT_TRUE(SaveFile(ProjectFile, Config{"s", "u", {}}, tmp.root()));
  EXPECT_EQ(tmp.read(ProjectFile), Encode(Config{"s", "u", {}}));
  EXPECT_EQ(tmp.mode(ProjectFile), 0600u);
  EXPECT_EQ(tmp.list(), std::vector<std::string>{".tamborel.json"});
}

TEST(SaveFileTest, AFailedRenameLeavesNoTemporaryFileAndTheTargetUntouched) {
  fakes::TempDir tmp;
  // A non-empty directory where the file should go: the rename over it fails.
  tmp.write("cfg/keep", "mine");
  // Renaming onto a non-empty directory fails. Afterwards the root lists only "cfg" and its
  // content is unchanged.
  Status st = SaveFile("cfg", Config{"s", "", {}}, tmp.root());
  ASSERT_FALSE(st);
  EXPECT_EQ(tmp.list(), std::vector<std::string>{"cfg"});
  EXPECT_EQ(tmp.read("cfg/keep"), "mine");
}

TEST(SaveFileTest, ADirectoryThatCannotBeMadeIsNamed) {
  fakes::TempDir tmp;
  tmp.write("file", "x");
  // "file" is a regular file, so "file/sub" cannot be made. The message names it as given, and the
  // file is untouched.
  Status st = SaveFile("file/sub/config.json", Config{}, tmp.root());
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("could not create file/sub: ")) << st.error().message();
  EXPECT_EQ(tmp.read("file"), "x");
}

}  // namespace
}  // namespace tb::config

namespace tb::config {
namespace {

TEST(Concurrency, IsASettingOfEveryLayerWrittenOnlyWhenSet) {
  Config c;
  ASSERT_TRUE(c.Set("concurrency", "8"));
  ASSERT_TRUE(c.SetProfile("ci", "concurrency", "2"));
  EXPECT_EQ(c.Get("concurrency").value_or("?"), "8");
  EXPECT_EQ(c.Profile("ci")->Concurrency, "2");
  // concurrency is written only when set, after api; a profile writes only its set keys.
  EXPECT_EQ(Encode(c), "{\n  \"store\": \"\",\n  \"api\": \"\",\n  \"concurrency\": \"8\",\n  \"profiles\": {\n"
                       "    \"ci\": {\n      \"concurrency\": \"2\"\n    }\n  }\n}\n");

  // Written by hand as a number, it reads back as the same text.
  fakes::TempDir tmp;
  // A JSON number is read back as its text, 4 as "4", while a boolean is refused.
  tmp.write("cfg.json", R"({"store":"s","concurrency":4,"profiles":{"p":{"concurrency":"1"}}})");
  auto loaded = LoadFile(tmp.path("cfg.json"));
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->Concurrency, "4");
  EXPECT_EQ(loaded->Profiles["p"].Concurrency, "1");
  tmp.write("cfg.json", R"({"concurrency":true})");
  EXPECT_FALSE(LoadFile(tmp.path("cfg.json")));

  auto env = [](std::string_view n) -> std::optional<std::string> {
    if (n == "TAMBOREL_CONCURRENCY") return " 3";
    return std::nullopt;
  };
  // FromEnv keeps the leading space. Checking is left to concurrencyOf, which refuses a leading
  // space, as with " 8".
  EXPECT_EQ(FromEnv(env).Concurrency, " 3");
  Config project;
  project.Concurrency = "6";
  // The project layer's "6" wins over the global "8", and concurrencyFrom names the project file.
  Explained e = Explain({}, {}, {}, project, c);
  EXPECT_EQ(e.merged.Concurrency, "6");
  EXPECT_EQ(e.concurrencyFrom, OriginProjectFile);
}

TEST(Concurrency, OnlyAWholeNumberFromOneTo64) {
  // Leading zeros are accepted, so "008" is 8. The second argument names the value's source for
  // the message.
  for (const char* good : {"1", "16", "64", "008"}) EXPECT_TRUE(concurrencyOf(good, "x")) << good;
  // Refused: out of range, a sign, a space, a fraction, an exponent, empty text and a number too
  // large to read.
  for (const char* bad : {"0", "-1", "65", "abc", "", " 8", "8.0", "1e1", "99999999999"}) {
    auto n = concurrencyOf(bad, "TAMBOREL_CONCURRENCY");
    ASSERT_FALSE(n) << bad;
    EXPECT_EQ(n.error().message(), sprintf("concurrency %q (from TAMBOREL_CONCURRENCY) is not a whole number from 1 "
                                           "to 64",
                                           bad));
  }
}

}  // namespace
}  // namespace tb::config
