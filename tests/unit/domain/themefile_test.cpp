#include "themefile/themefile.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "api/templates.hpp"
#include "base/json.hpp"
#include "base/time.hpp"

namespace tb::themefile {
namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards.
class ThemeDir : public ::testing::Test {
 protected:
  // mkdtemp rewrites the XXXXXX suffix in place, so it needs the writable buffer from
  // pattern.data(). If it fails, the ASSERT ends the test before base is set.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "themefile-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base = pattern;
  }
  // remove_all takes the whole tree, including the symlinks and the FIFO that later tests create.
  void TearDown() override { fs::remove_all(base); }

  // Every helper resolves its relative path through here, so tests never touch anything outside
  // base.
  fs::path at(const std::string& rel) const { return fs::path(base) / rel; }
  // Reads in binary mode, so the comparisons below see the exact bytes, including any CR or NUL.
  std::string slurp(const std::string& rel) const {
    std::ifstream in(at(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Creates parent directories first, so a test can seed a nested path in one call. The temporary
  // stream flushes and closes at the end of the statement.
  void put(const std::string& rel, const std::string& bytes) const {
    fs::create_directories(at(rel).parent_path());
    std::ofstream(at(rel), std::ios::binary) << bytes;
  }
  // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits. If stat fails, st stays zeroed and this returns 0.
  unsigned mode(const std::string& rel) const {
    struct stat st {};
    stat(at(rel).c_str(), &st);
    return st.st_mode & 07777;
  }

  std::string base;
};

// A parse failure is reported as a non-fatal expectation that shows the text. A default Time is
// returned so the test can go on.
Time moment(std::string_view text) {
  auto t = parseRFC3339(text);
  EXPECT_TRUE(t.has_value()) << text;
  return t.value_or(Time{});
}

// An empty version leaves UpdatedAt at its default zero time, which Write treats as "no entry in
// the state file".
Template tpl(std::string name, std::string markup, std::string_view version = {}) {
  Template t;
  t.Name = std::move(name);
  t.DraftMarkup = std::move(markup);
  if (!version.empty()) t.UpdatedAt = moment(version);
  return t;
}

// Same convention as tpl: without a version, the document's UpdatedAt stays zero.
OnlineStore store(std::string draft, int64_t schema, std::string_view version = {}) {
  OnlineStore s;
  s.Draft = std::move(draft);
  s.SchemaVersion = schema;
  if (!version.empty()) s.UpdatedAt = moment(version);
  return s;
}

// A std::string copy, so it can be concatenated into the expected state-file text.
const std::string kNote = std::string(kStateNote);

TEST(SafeName, AcceptsOrRefusesWithTheReason) {
  struct Case {
    std::string name;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"header", ""},
      {"product.alt", ""},
      {".hidden", ""},
      {"with space ü", ""},
      {"", "template name \"\" is not a usable filename"},
      {".", "template name \".\" is not a usable filename"},
      {"..", "template name \"..\" is not a usable filename"},
      {std::string("x\0y", 3), "template name \"x\\x00y\" is not a usable filename"},
      {"esc\x1b[2J", "template name \"esc\\x1b[2J\" is not a usable filename"},
      {"tab\tname", "template name \"tab\\tname\" is not a usable filename"},
      {"fake\r\nline", "template name \"fake\\r\\nline\" is not a usable filename"},
      {"del\x7f", "template name \"del\\x7f\" is not a usable filename"},
      {"c1\u0085", "template name \"c1\\u0085\" is not a usable filename"},
      {"bidi\u202e ok as a file name", ""},
      {"a/b", "template name \"a/b\" would write outside the theme directory"},
      {"a\\b", "template name \"a\\\\b\" would write outside the theme directory"},
      {"a..b", "template name \"a..b\" would write outside the theme directory"},
      {"...", "template name \"...\" would write outside the theme directory"},
  };
  // The ASSERT comes before error(), so error() is only read on a result that holds one.
  for (const Case& c : cases) {
    auto st = safeName(c.name);
    if (c.error.empty()) {
      EXPECT_TRUE(st.has_value()) << c.name;
    } else {
      ASSERT_FALSE(st.has_value()) << c.name;
      EXPECT_EQ(st.error().message(), c.error);
    }
  }
}

// Both an absolute and a relative path are accepted. The state file, editor swap files, dotfiles,
// backup suffixes and non-.liquid files do not count as edits.
TEST(IsThemeEdit, OnlyTemplatesAndTheBuilderDocumentCount) {
  const struct {
    const char* path;
    bool edit;
  } cases[] = {
      {"/t/theme/templates/home.liquid", true},
      {"theme/online-store.json", true},
      {"/t/theme/.tamborel-state.json", false},  // the push itself rewrites it
      {"/t/theme/templates/.home.liquid.swp", false},
      {"/t/theme/templates/.hidden.liquid", false},
      {"/t/theme/templates/home.liquid~", false},
      {"/t/theme/templates/notes.txt", false},
      {"/t/theme/online-store.json.bak", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isThemeEdit(c.path), c.edit) << c.path;
}

TEST_F(ThemeDir, WriteLaysOutTheDirectoryByteForByte) {
  // The document holds 1.50, an unescaped "<" and an empty object. The expected output keeps all
  // three as written and only re-indents them two levels under "config".
  const std::string draft =
      R"({"sections":{"hero":{"type":"banner","ratio":1.50,"html":"a<b","blocks":[1,2]}},)"
      R"("order":["hero"],"empty":{}})";
  // Name case is kept in the file name. A template with empty markup still gets a file, and one
  // with no version gets no state entry.
  std::vector<Template> templates = {
      tpl("footer", "<footer/>\n", "2024-05-01T10:00:00.500+02:00"),
      tpl("Header", "<h1>{{ shop.name }}</h1>", "2024-05-02T00:00:00Z"),
      tpl("unversioned", ""),
  };
  // The directory "shop/theme" is created, parents included, under base.
  ASSERT_TRUE(Write("shop/theme", templates, store(draft, 3, "2024-05-01T10:00:00.500+02:00"), base));

  EXPECT_EQ(slurp("shop/theme/templates/footer.liquid"), "<footer/>\n");
  EXPECT_EQ(slurp("shop/theme/templates/Header.liquid"), "<h1>{{ shop.name }}</h1>");
  EXPECT_TRUE(fs::is_regular_file(at("shop/theme/templates/unversioned.liquid")));
  // schema_version comes first, then the draft as "config", and the file ends with a newline.
  EXPECT_EQ(slurp("shop/theme/online-store.json"),
            "{\n"
            "  \"schema_version\": 3,\n"
            "  \"config\": {\n"
            "    \"sections\": {\n"
            "      \"hero\": {\n"
            "        \"type\": \"banner\",\n"
            "        \"ratio\": 1.50,\n"
            "        \"html\": \"a<b\",\n"
            "        \"blocks\": [\n"
            "          1,\n"
            "          2\n"
            "        ]\n"
            "      }\n"
            "    },\n"
            "    \"order\": [\n"
            "      \"hero\"\n"
            "    ],\n"
            "    \"empty\": {}\n"
            "  }\n"
            "}\n");
  // The builder document keeps the server's offset; templates are converted to UTC, in
  // byte order of their names; a template without a version has no entry.
  EXPECT_EQ(slurp("shop/theme/.tamborel-state.json"),
            "{\n"
            "  \"_note\": \"" + kNote + "\",\n"
            "  \"online_store_updated_at\": \"2024-05-01T10:00:00.5+02:00\",\n"
            "  \"templates\": {\n"
            "    \"Header\": \"2024-05-02T00:00:00Z\",\n"
            "    \"footer\": \"2024-05-01T08:00:00.5Z\"\n"
            "  }\n"
            "}\n");
  // The test expects these exact modes: 0755 for directories and 0644 for each written file.
  EXPECT_EQ(mode("shop/theme/templates"), 0755u);
  EXPECT_EQ(mode("shop/theme/templates/footer.liquid"), 0644u);
  EXPECT_EQ(mode("shop/theme/online-store.json"), 0644u);
  EXPECT_EQ(mode("shop/theme/.tamborel-state.json"), 0644u);
}

// A default OnlineStore has an empty Draft and schema 0. These are written as "config": null and
// "schema_version": 0, and the zero time is written as 0001-01-01T00:00:00Z.
TEST_F(ThemeDir, WriteWithoutDocumentOrVersionsWritesNullAndTheZeroTime) {
  ASSERT_TRUE(Write("t", {}, OnlineStore{}, base));
  EXPECT_EQ(slurp("t/online-store.json"), "{\n  \"schema_version\": 0,\n  \"config\": null\n}\n");
  EXPECT_EQ(slurp("t/.tamborel-state.json"),
            "{\n"
            "  \"_note\": \"" + kNote + "\",\n"
            "  \"online_store_updated_at\": \"0001-01-01T00:00:00Z\",\n"
            "  \"templates\": {}\n"
            "}\n");
  // And it reads back as no version at all.
  auto [state, found] = readState("t", base);
  // readState returns the parsed state and whether the file existed. The zero-time text parses
  // back to a time for which isZero holds.
  EXPECT_TRUE(found);
  EXPECT_TRUE(state.onlineStoreUpdatedAt.isZero());
}

TEST_F(ThemeDir, SecondWriteTouchesOnlyWhatChangedAndAlwaysTheState) {
  std::vector<Template> templates = {tpl("a", "one", "2024-05-01T08:00:00Z"),
                                     tpl("b", "two", "2024-05-01T08:00:00Z")};
  const OnlineStore doc = store(R"({"x":1})", 1, "2024-05-01T08:00:00Z");
  ASSERT_TRUE(Write("t", templates, doc, base));
  const std::string state = slurp("t/.tamborel-state.json");

  // Backdating all four files by a day makes any rewrite visible as a changed modification time.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const char* f : {"t/templates/a.liquid", "t/templates/b.liquid", "t/online-store.json",
                        "t/.tamborel-state.json"})
    fs::last_write_time(at(f), old);

  // Only b changes, so a and the document must keep the old time while b gets new bytes.
  templates[1].DraftMarkup = "two, edited";
  ASSERT_TRUE(Write("t", templates, doc, base));

  EXPECT_EQ(fs::last_write_time(at("t/templates/a.liquid")), old);
  EXPECT_EQ(fs::last_write_time(at("t/online-store.json")), old);
  EXPECT_NE(fs::last_write_time(at("t/templates/b.liquid")), old);
  EXPECT_EQ(slurp("t/templates/b.liquid"), "two, edited");
  // The same versions, yet the state file is written again.
  EXPECT_NE(fs::last_write_time(at("t/.tamborel-state.json")), old);
  // The bytes are identical even though the file was rewritten.
  EXPECT_EQ(slurp("t/.tamborel-state.json"), state);
}

// The new content is shorter than the old, so the file must be truncated. Otherwise bytes of the
// old draft would remain after "short".
TEST_F(ThemeDir, WriteShrinksAFileThatHeldMore) {
  put("t/templates/a.liquid", "a much longer old draft");
  ASSERT_TRUE(Write("t", {tpl("a", "short")}, store("{}", 1), base));
  EXPECT_EQ(slurp("t/templates/a.liquid"), "short");
}

TEST_F(ThemeDir, RefusedNameStopsWriteBeforeAnyFileIsTouched) {
  // Each bad name sits after an acceptable one. "t" must not exist afterwards, which shows that
  // validation covers the whole list before any directory or file is created.
  for (const char* bad : {"../escape", "a\\b", "..", "x..y"}) {
    auto st = Write("t", {tpl("fine", "ok"), tpl(bad, "evil")}, store("{}", 1), base);
    ASSERT_FALSE(st.has_value()) << bad;
    // The message contains the name in the same quoted, escaped form that quote produces.
    EXPECT_NE(st.error().message().find(quote(bad)), std::string::npos) << st.error().message();
    EXPECT_FALSE(fs::exists(at("t"))) << bad;
    EXPECT_FALSE(fs::exists(at("escape.liquid")));
  }
}

// The templates are written before the document fails to format, so a.liquid exists. The state
// file keeps its old bytes and online-store.json is never created, which shows the state is
// written only after the document succeeds.
TEST_F(ThemeDir, InvalidDocumentFailsAfterTemplatesAndKeepsTheOldState) {
  put("t/.tamborel-state.json", "old state");
  auto st = Write("t", {tpl("a", "x", "2024-05-01T08:00:00Z")}, store("{not json", 1), base);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "format online-store.json");
  EXPECT_EQ(slurp("t/templates/a.liquid"), "x");
  EXPECT_EQ(slurp("t/.tamborel-state.json"), "old state");
  EXPECT_FALSE(fs::exists(at("t/online-store.json")));
}

// A regular file where templates/ belongs makes directory creation fail. The message starts with
// the failed step, followed by the system's detail.
TEST_F(ThemeDir, WriteReportsFilesystemFailuresWithTheirPlace) {
  put("blocked/templates", "a file where the directory belongs");
  auto st = Write("blocked", {}, store("{}", 1), base);
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().message().starts_with("create templates dir: ")) << st.error().message();

  // A directory at the template's file path makes the write itself fail, and the message names the
  // template.
  fs::create_directories(at("t/templates/a.liquid"));  // a directory where the file belongs
  st = Write("t", {tpl("a", "x")}, store("{}", 1), base);
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().message().starts_with("write template a: ")) << st.error().message();
}

// The three templates cover a nanosecond version, a +02:00 version and no version.
TEST_F(ThemeDir, ReadReturnsWhatWriteWrote) {
  const std::string draft = R"({"a":{"b":[true,null]}})";
  ASSERT_TRUE(Write("t",
                    {tpl("zeta", "z", "2024-05-03T00:00:00.000000001Z"),
                     tpl("footer", "f", "2024-05-01T10:00:00.500+02:00"), tpl("Header", "h")},
                    store(draft, 7, "2024-05-01T10:00:00.500+02:00"), base));
  // Read must ignore a non-.liquid file, an uppercase extension and a .liquid file nested in a
  // subdirectory.
  put("t/templates/notes.txt", "not a template");
  put("t/templates/UPPER.LIQUID", "wrong case");
  put("t/templates/partials.liquid/inner.liquid", "in a subdirectory");

  auto theme = Read("t", base);
  ASSERT_TRUE(theme.has_value()) << theme.error().message();
  EXPECT_TRUE(theme->hasState);
  // The templates come back sorted by bytes, so "Header" comes first because uppercase letters
  // sort before lowercase.
  ASSERT_EQ(theme->templates.size(), 3u);
  EXPECT_EQ(theme->templates[0].Name, "Header");
  EXPECT_EQ(theme->templates[1].Name, "footer");
  EXPECT_EQ(theme->templates[2].Name, "zeta");
  EXPECT_EQ(theme->templates[0].DraftMarkup, "h");
  EXPECT_TRUE(theme->templates[0].UpdatedAt.isZero());
  // The +02:00 version comes back as the same instant, equal to 08:00:00.5Z.
  EXPECT_EQ(theme->templates[1].UpdatedAt, moment("2024-05-01T08:00:00.5Z"));
  EXPECT_EQ(theme->templates[2].UpdatedAt, moment("2024-05-03T00:00:00.000000001Z"));

  const OnlineStore& doc = theme->onlineStore;
  EXPECT_EQ(doc.SchemaVersion, 7);
  EXPECT_EQ(json::parse(doc.Draft).value(), json::parse(draft).value());
  // Draft is the config member exactly as it appears in the file, re-indented, not the compact
  // text that was written.
  EXPECT_EQ(doc.Draft, json::reindent(draft, "  ", "  ").value());  // exactly as in the file
  // versionText gives the UTC form, while the offset-keeping formatter still yields +02:00. So
  // Read carries the server's offset through to a later Write.
  EXPECT_EQ(api::versionText(doc.UpdatedAt), "2024-05-01T08:00:00.5Z");
  EXPECT_EQ(formatRFC3339NanoKeepOffset(doc.UpdatedAt), "2024-05-01T10:00:00.5+02:00");

  // Writing back what was read (as a push does) reproduces the files byte for byte.
  const std::string config = slurp("t/online-store.json"), state = slurp("t/.tamborel-state.json");
  ASSERT_TRUE(Write("t", theme->templates, doc, base));
  EXPECT_EQ(slurp("t/online-store.json"), config);
  EXPECT_EQ(slurp("t/.tamborel-state.json"), state);
}

// The config is stored compact on one line, so each case can check that Draft is the config member
// exactly as written: {"k": 1}.
TEST_F(ThemeDir, ReadWithoutAUsableStateHasNoVersions) {
  const std::string config = "{\"schema_version\": 2, \"config\": {\"k\": 1}}\n";
  const std::string goodState =
      R"({"online_store_updated_at":"2024-05-01T08:00:00Z","templates":{"a":"2024-05-01T08:00:00Z"}})";
  struct Case {
    const char* what;
    std::optional<std::string> state;  // nothing: no state file
    bool usable;
  };
  // A state that is missing, not JSON, has the wrong types, or has an unparsable builder version
  // is unusable. A null templates member or an unparsable template version still leaves the state
  // usable.
  const Case cases[] = {
      {"missing", std::nullopt, false},
      {"not JSON", "{\"templates\":", false},
      {"templates not an object", R"({"templates":["a"]})", false},
      {"version not a string", R"({"templates":{"a":5}})", false},
      {"unparsable builder version", R"({"online_store_updated_at":"yesterday"})", false},
      {"templates null", R"({"online_store_updated_at":"2024-05-01T08:00:00Z","templates":null})", true},
      {"unparsable template version", R"({"templates":{"a":"soon"}})", true},
  };
  // Each case resets the files and deletes the state first, so the "missing" case really has none.
  for (const Case& c : cases) {
    put("t/online-store.json", config);
    put("t/templates/a.liquid", "A");
    fs::remove(at("t/.tamborel-state.json"));
    if (c.state) put("t/.tamborel-state.json", *c.state);

    auto theme = Read("t", base);
    ASSERT_TRUE(theme.has_value()) << c.what << ": " << theme.error().message();
    EXPECT_EQ(theme->hasState, c.usable) << c.what;
    ASSERT_EQ(theme->templates.size(), 1u) << c.what;
    // None of these states gives "a" a usable version, so its version stays zero in every case.
    EXPECT_TRUE(theme->templates[0].UpdatedAt.isZero()) << c.what;
    // The builder version is checked only for unusable states. A usable state may carry a real
    // one.
    if (!c.usable) {
      EXPECT_TRUE(theme->onlineStore.UpdatedAt.isZero()) << c.what;
    }
    EXPECT_EQ(theme->onlineStore.Draft, "{\"k\": 1}") << c.what;
  }

  put("t/.tamborel-state.json", goodState);
  // readState keeps template versions as their raw strings.
  auto [state, found] = readState("t", base);
  EXPECT_TRUE(found);
  EXPECT_EQ(state.templates.at("a"), "2024-05-01T08:00:00Z");
}

TEST_F(ThemeDir, ReadFailuresNameTheMissingOrBrokenFile) {
  struct Case {
    const char* what;
    std::optional<std::string> config;  // nothing: no online-store.json
    bool templatesDir;
    std::string error;
  };
  // Only a missing file or directory gets the hint to pull first. Malformed JSON does not.
  const std::string pull = "; run `tamborel theme pull` first";
  // The directory name "my theme" appears verbatim in the messages. Wrong JSON shapes all give one
  // message, and a schema_version of 0 is reported the same way as a missing one.
  const Case cases[] = {
      {"no document", std::nullopt, true, "no online-store.json in my theme" + pull},
      {"not JSON", "{\"schema_version\": 1,", true, "online-store.json is not valid JSON"},
      {"not an object", "[1]", true, "online-store.json is not valid JSON"},
      {"schema_version not a number", R"({"schema_version":"1"})", true,
       "online-store.json is not valid JSON"},
      {"schema_version 0", R"({"schema_version":0,"config":{}})", true,
       "online-store.json has no schema_version; pull again to restore it"},
      {"schema_version missing", R"({"config":{}})", true,
       "online-store.json has no schema_version; pull again to restore it"},
      {"no templates dir", R"({"schema_version":1,"config":{}})", false,
       "no templates/ directory in my theme" + pull},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty directory, so no file from an earlier case leaks in.
    fs::remove_all(at("my theme"));
    fs::create_directories(at("my theme"));
    if (c.config) put("my theme/online-store.json", *c.config);
    if (c.templatesDir) fs::create_directories(at("my theme/templates"));
    auto theme = Read("my theme", base);
    ASSERT_FALSE(theme.has_value()) << c.what;
    EXPECT_EQ(theme.error().message(), c.error) << c.what;
  }
}

// The walk sees what Read returns, in the same order, one template at a time in one
// buffer; a link to a template file is read like the file.
TEST_F(ThemeDir, ForEachTemplateVisitsWhatReadReturns) {
  put("t/online-store.json", R"({"schema_version":1,"config":null})");
  // The fixture mixes a large file, a short one, an empty one, a non-template file, a directory
  // named like a template, and a symlink to b.
  put("t/templates/a.liquid", std::string(100000, 'a'));
  put("t/templates/b.liquid", "b\n");
  put("t/templates/c.liquid", "");
  put("t/templates/notes.txt", "not a template");
  fs::create_directories(at("t/templates/dir.liquid"));
  fs::create_symlink(at("t/templates/b.liquid"), at("t/templates/linked.liquid"));

  auto theme = Read("t", base);
  ASSERT_TRUE(theme.has_value()) << theme.error().message();
  std::vector<std::pair<std::string, std::string>> want, got;
  for (const Template& t : theme->templates) want.emplace_back(t.Name, t.DraftMarkup);
  auto count = ForEachTemplate("t", base, [&](std::string_view name, std::string_view markup) {
    got.emplace_back(std::string(name), std::string(markup));
  });
  ASSERT_TRUE(count.has_value()) << count.error().message();
  // Four are visited: a, b, c and linked. notes.txt and the directory are skipped, and the count
  // matches what Read returned.
  EXPECT_EQ(*count, 4u);
  EXPECT_EQ(got, want);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[3], (std::pair<std::string, std::string>{"linked", "b\n"}));

  fs::remove(at("t/online-store.json"));
  // With the document gone, the walk fails before visiting anything. The FAIL in the callback
  // would flag any visit.
  count = ForEachTemplate("t", base, [](std::string_view, std::string_view) { FAIL() << "visited"; });
  ASSERT_FALSE(count.has_value());
  EXPECT_EQ(count.error().message(), "no online-store.json in t; run `tamborel theme pull` first");
}

TEST_F(ThemeDir, ReadOfAnUnreadableTemplateNamesIt) {
  put("t/online-store.json", R"({"schema_version":1,"config":null})");
  fs::create_directories(at("t/templates"));
  // The symlink points back at its own parent, so loop.liquid is a directory, and reading it as a
  // template fails with its name.
  fs::create_directory_symlink(at("t/templates"), at("t/templates/loop.liquid"));
  auto theme = Read("t", base);
  ASSERT_FALSE(theme.has_value());
  EXPECT_TRUE(theme.error().message().starts_with("read template loop: ")) << theme.error().message();

  // A pipe is refused, not read: reading it would wait for a writer forever.
  fs::remove(at("t/templates/loop.liquid"));
  // mkfifo creates a named pipe at the template path.
  ASSERT_EQ(mkfifo(at("t/templates/pipe.liquid").c_str(), 0644), 0);
  theme = Read("t", base);
  ASSERT_FALSE(theme.has_value());
  EXPECT_TRUE(theme.error().message().starts_with("read template pipe: ")) << theme.error().message();
}

}  // namespace
}  // namespace tb::themefile
