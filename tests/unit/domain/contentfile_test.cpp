#include "contentfile/contentfile.hpp"

#include <gtest/gtest.h>

namespace tb::contentfile {
namespace {

json::Value meta(std::string_view jsonText) { return *json::parse(jsonText); }

TEST(ContentMarshal, WritesTheFileByteForByte) {
  EXPECT_EQ(*Marshal(meta(R"({"title": "About us", "slug": "about", "status": "draft", "id": "7",
                               "meta_title": "yes", "meta_description": ""})"),
                     "# Hi\n\n\n"),
            "---\n"
            "id: \"7\"\n"
            "meta_description: \"\"\n"
            "meta_title: \"yes\"\n"
            "slug: about\n"
            "status: draft\n"
            "title: About us\n"
            "---\n"
            "\n"
            "# Hi\n");
  EXPECT_EQ(*Marshal(json::Value(), ""), "---\n{}\n---\n\n\n");
  EXPECT_EQ(*Marshal(json::Value::object(), "body"), "---\n{}\n---\n\nbody\n");
}

TEST(ContentUnmarshal, ReadsTheFrontMatterAndTheBody) {
  struct Case {
    const char* name;
    const char* in;
    const char* meta;  // compact JSON
    const char* body;
  };
  const Case cases[] = {
      {"as written", "---\nslug: a\ntitle: T\n---\n\nBody\n", R"({"slug":"a","title":"T"})", "Body\n"},
      {"CRLF reads like LF", "---\r\nslug: a\r\n---\r\n\r\nline 1\r\nline 2\r\n", R"({"slug":"a"})",
       "line 1\nline 2\n"},
      {"empty front matter", "---\n\n---\nText", "{}", "Text"},
      {"blank front matter", "---\n  \n\t\n---\n\nText\n", "{}", "Text\n"},
      {"closing line with trailing text", "---\nslug: a\n--- ignored\nBody\n", R"({"slug":"a"})", "Body\n"},
      {"no line after the closing one", "---\nslug: a\n---", R"({"slug":"a"})", ""},
      {"only one blank line is removed", "---\nslug: a\n---\n\n\nBody\n", R"({"slug":"a"})", "\nBody\n"},
      {"no blank line", "---\nslug: a\n---\nBody\n", R"({"slug":"a"})", "Body\n"},
      {"the first --- after a line break closes", "---\na: 1\n---\nx\n---\ny\n", R"({"a":1})", "x\n---\ny\n"},
      {"comment only", "---\n# nothing\n---\n", "{}", ""},
  };
  for (const Case& c : cases) {
    auto doc = Unmarshal(c.in);
    ASSERT_TRUE(doc.has_value()) << c.name << ": " << doc.error().message();
    EXPECT_EQ(json::write(doc->Meta), c.meta) << c.name;
    EXPECT_EQ(doc->Body, c.body) << c.name;
  }
}

TEST(ContentUnmarshal, RefusesWhatIsNotAContentFile) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF---\nslug: a\n---\n", "no front matter: the file must start with a --- line"},
      {"\n---\nslug: a\n---\n", "no front matter: the file must start with a --- line"},
      {"--- \nslug: a\n---\n", "no front matter: the file must start with a --- line"},
      {"---\nslug: a\n", "unterminated front matter: no closing --- line"},
      {"---\n---\nbody\n", "unterminated front matter: no closing --- line"},
      {"---\na: [1\n---\n", "front matter is not valid yaml: yaml: line 2, column 1: did not find expected ',' or "
                            "']' while parsing a flow sequence"},
      {"---\n- a\n- b\n---\n", "front matter is not valid yaml: the front matter must be a mapping of fields, not a list"},
  };
  for (const Case& c : cases) {
    auto doc = Unmarshal(c.in);
    ASSERT_FALSE(doc.has_value()) << c.in;
    EXPECT_EQ(doc.error().message(), c.want);
  }
}

TEST(ContentDoc, StringGivesEachValueAsText) {
  auto doc = Unmarshal(
      "---\nid: 00123\nbig: 12345678901234567890\nn: 1.50\nf: 1e6\nb: false\nempty:\nnull: ~\ns: text\n"
      "list: [a, 1, null]\nmap: {z: 1, a: b}\nyes: yes\n---\n");
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  EXPECT_EQ(doc->String("id"), "123");  // a number: its decimal text
  EXPECT_EQ(doc->String("big"), "12345678901234567890");
  EXPECT_EQ(doc->String("n"), "1.5");
  EXPECT_EQ(doc->String("f"), "1e+06");
  EXPECT_EQ(doc->String("b"), "false");
  EXPECT_EQ(doc->String("empty"), "");
  EXPECT_TRUE(doc->Has("empty"));
  EXPECT_EQ(doc->String("null"), "");
  EXPECT_EQ(doc->String("missing"), "");
  EXPECT_FALSE(doc->Has("missing"));
  EXPECT_EQ(doc->String("s"), "text");
  EXPECT_EQ(doc->String("list"), "[a 1 <nil>]");
  EXPECT_EQ(doc->String("map"), "map[a:b z:1]");
  EXPECT_EQ(doc->String("yes"), "yes");
}

TEST(ContentRoundTrip, WritingAgainGivesTheSameBytes) {
  const char* metas[] = {
      R"({"id": "", "slug": "x", "title": "Ünïcode: \"quoted\" and 'single'", "status": "draft", "meta_title": null})",
      R"({"tags": ["a", "b"], "nested": {"k": [1, {"x": "y"}]}, "num": 3, "t": "123", "multi": "l1\nl2\n"})",
      R"({})",
  };
  const char* bodies[] = {"", "body", "body\n\n\n", "---\nnot front matter\n"};
  for (const char* m : metas) {
    for (const char* b : bodies) {
      auto first = Marshal(meta(m), b);
      ASSERT_TRUE(first.has_value());
      auto doc = Unmarshal(*first);
      ASSERT_TRUE(doc.has_value()) << *first << doc.error().message();
      const json::Value want = meta(m);
      EXPECT_EQ(doc->Meta.members().size(), want.members().size());
      for (const auto& [k, v] : want.members()) EXPECT_EQ(json::write(*doc->Meta.find(k)), json::write(v)) << k;
      auto again = Marshal(doc->Meta, doc->Body);
      EXPECT_EQ(*again, *first);
    }
  }
}

}  // namespace
}  // namespace tb::contentfile
