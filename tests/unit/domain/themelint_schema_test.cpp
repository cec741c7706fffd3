// The binding contract: fetching and decoding it, and the questions the linter and
// the language server ask of it.
#include <gtest/gtest.h>

#include "api/errors.hpp"
#include "api/schema.hpp"
#include "base/json.hpp"
#include "fakes/http.hpp"
#include "themelint/schema.hpp"

namespace tb::themelint {
namespace {

using api::decodeBindingSchema;

// product carries product and shop; two loop variables name product and line;
// product.variants is a list of variant; Title sorts before price by bytes.
constexpr std::string_view ContractJSON = R"({
  "objects": {
    "product": {"properties": {
      "title": {"type": "string"},
      "Title": {"type": "string"},
      "price": {"type": "integer", "money": true},
      "variants": {"type": "list", "object": "variant", "list": true},
      "vendor": {"type": "string", "object": "nowhere"}
    }},
    "shop": {"properties": {"name": {"type": "string"}}},
    "variant": {"properties": {"price": {"type": "integer", "money": true}}},
    "line": {"properties": {"quantity": {"type": "integer"}}}
  },
  "kinds": {"product": ["shop", "product"], "twice": ["shop", "product", "shop"]},
  "loop_vars": {"item": "product", "line_item": "line"},
  "filters": ["money"],
  "version": 7
})";

// Decodes the shared contract afresh for each test. Parse and decode failures are reported as
// non-fatal expectations.
BindingSchema contract() {
  auto v = json::parse(ContractJSON);
  EXPECT_TRUE(v.has_value());
  auto s = decodeBindingSchema(*v);
  EXPECT_TRUE(s.has_value()) << s.error().message();
  return *s;
}

using Names = std::vector<std::string>;

// BindingProperty's members run in the order type, object, list, money. variants is
// {"list","variant",true,false}, and price has no object and is an amount.
TEST(BindingSchemaDecode, ReadsTheServedRecord) {
  BindingSchema s = contract();
  EXPECT_EQ(s.Kinds.at("product"), (Names{"shop", "product"}));  // order as served
  EXPECT_EQ(s.LoopVars.at("line_item"), "line");
  EXPECT_EQ(s.Filters, (Names{"money"}));
  const auto& variants = s.Objects.at("product").Properties.at("variants");
  EXPECT_EQ(variants, (BindingProperty{"list", "variant", true, false}));
  EXPECT_EQ(s.Objects.at("product").Properties.at("price"), (BindingProperty{"integer", "", false, true}));
}

TEST(BindingSchemaDecode, MissingAndNullMembersAreEmpty) {
  // The four documents cover a null root, null members, a null object and a null kind.
  for (std::string_view doc : {R"({})", R"(null)",
                               R"({"objects": null, "kinds": null, "loop_vars": null, "filters": null})",
                               R"({"objects": {"a": null}, "kinds": {"k": null}})"}) {
    auto s = decodeBindingSchema(*json::parse(doc));
    ASSERT_TRUE(s.has_value()) << doc;
    // The || lets one check cover both documents that lack "k" or "a" and those where it decodes
    // to empty.
    EXPECT_TRUE(s->Kinds.empty() || s->Kinds.at("k").empty()) << doc;
    EXPECT_TRUE(s->Objects.empty() || s->Objects.at("a").Properties.empty()) << doc;
  }
  // A property given as {} decodes to a default BindingProperty.
  auto s = decodeBindingSchema(*json::parse(R"({"objects": {"a": {"properties": {"p": {}}}}})"));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->Objects.at("a").Properties.at("p"), BindingProperty{});
}

TEST(BindingSchemaDecode, WrongTypesAreErrorsThatSayWhere) {
  struct Case {
    std::string_view doc, error;
  };
  // Errors name a dotted path from the root, which is called "contract". An array element is named
  // by its index, so the second element of kinds.product is "kinds.product.1".
  for (const Case& c : std::initializer_list<Case>{
           {R"([])", "contract: want an object"},
           {R"({"objects": []})", "objects: want an object"},
           {R"({"objects": {"p": {"properties": {"x": {"money": "yes"}}}}})",
            "objects.p.properties.x.money: want a boolean"},
           {R"({"objects": {"p": {"properties": {"x": {"object": 3}}}}})",
            "objects.p.properties.x.object: want a string"},
           {R"({"kinds": {"product": "product"}})", "kinds.product: want an array of strings"},
           {R"({"kinds": {"product": ["a", 1]}})", "kinds.product.1: want a string"},
           {R"({"loop_vars": {"item": true}})", "loop_vars.item: want a string"},
           {R"({"filters": {}})", "filters: want an array of strings"},
       }) {
    auto s = decodeBindingSchema(*json::parse(c.doc));
    ASSERT_FALSE(s.has_value()) << c.doc;
    EXPECT_EQ(s.error().message(), c.error) << c.doc;
  }
}

// Field names match ignoring ASCII case, as for every API record; the last of
// repeated members wins.
TEST(BindingSchemaDecode, MemberNamesAndRepeats) {
  // "objects" and "Objects" are the same member, so only "a" survives. The later "kinds": null
  // empties kinds, and "FILTERS" replaces "filters".
  auto s = decodeBindingSchema(*json::parse(R"({
    "loop_vars": {"item": "a", "item": "b"},
    "objects": {"b": {}},
    "Objects": {"a": {"Properties": {"p": {"MONEY": true}}}},
    "kinds": {"k": ["a"]}, "kinds": null,
    "filters": ["x"], "FILTERS": ["money"]
  })"));
  ASSERT_TRUE(s.has_value()) << s.error().message();
  EXPECT_EQ(s->LoopVars.at("item"), "b");
  EXPECT_EQ(s->Objects.size(), 1u);
  EXPECT_TRUE(s->Objects.at("a").Properties.at("p").Money);
  EXPECT_TRUE(s->Kinds.empty());
  EXPECT_EQ(s->Filters, (Names{"money"}));
}

// FakeTransport replays queued responses and records each request.
class GetBindingSchemaTest : public ::testing::Test {
 protected:
  fakes::FakeTransport http;
  api::Client c{"https://api.test", "tok", http};
  CancelContext ctx = CancelContext::background();
  void SetUp() override {
    // sleep is replaced by one that returns at once, so retries happen without waiting.
    c.sleep = [](const CancelContext&, Duration) { return true; };
  }
};

TEST_F(GetBindingSchemaTest, FetchesTheContractThroughThePipeline) {
  // The first 503 is retried, which is why two requests are recorded. The contract arrives wrapped
  // in a "data" envelope.
  http.respond(503).respond(200, std::string(R"({"data":)") + std::string(ContractJSON) + "}");
  auto s = api::GetBindingSchema(c, ctx);
  ASSERT_TRUE(s.has_value()) << s.error().message();
  EXPECT_EQ(s->Kinds.at("product"), (Names{"shop", "product"}));
  ASSERT_EQ(http.requests.size(), 2u);
  EXPECT_EQ(http.requests[1].method, "GET");
  EXPECT_EQ(http.requests[1].url, "https://api.test/api/v1/commerce-schema");
  EXPECT_FALSE(http.requests[1].body.has_value());
}

TEST_F(GetBindingSchemaTest, Failures) {
  struct Case {
    int status;
    std::string body, error;
  };
  // A body that is not JSON cannot be read. A well-formed body whose data fails to decode is
  // reported as an unexpected shape. A 404 uses the server's message with its code in words.
  for (const Case& x : std::initializer_list<Case>{
           {200, "<html>", "GET /api/v1/commerce-schema: could not read the response"},
           {200, R"({"data":{"objects":[]}})", "GET /api/v1/commerce-schema: unexpected response shape"},
           {404, R"({"error":{"code":"not_found","message":"no contract"}})",
            "GET /api/v1/commerce-schema: no contract (not found)"},
       }) {
    http.respond(x.status, x.body);
    auto s = api::GetBindingSchema(c, ctx);
    ASSERT_FALSE(s.has_value()) << x.body;
    EXPECT_EQ(s.error().message(), x.error);
  }
  // A 401 is reported as an error that matches ErrUnauthorized.
  http.respond(401, R"({"error":{"code":"unauthorized","message":"bad key"}})");
  auto s = api::GetBindingSchema(c, ctx);
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(s.error().is(ErrUnauthorized));
}

TEST(BindingSchema, RootAvailable) {
  BindingSchema s = contract();
  struct Case {
    std::string_view kind, root;
    bool want;
  };
  // A listed kind allows its own roots plus every loop variable's object, which is why "line"
  // appears via line_item. Comparison is case-sensitive. A kind absent from "kinds" allows any
  // root, even one that names no object.
  for (const Case& c : std::initializer_list<Case>{
           {"product", "product", true},
           {"product", "line", true},    // a loop variable, available everywhere
           {"product", "cart", false},
           {"product", "variant", false},
           {"product", "Product", false},  // case-sensitive
           {"cart", "cart", true},       // an unlisted kind restricts nothing
           {"cart", "anything", true},
       }) {
    EXPECT_EQ(s.RootAvailable(c.kind, c.root), c.want) << c.kind << " " << c.root;
  }
}

TEST(BindingSchema, ResolveThroughTheAdapter) {
  schemaAdapter a(contract());
  struct Case {
    std::string_view kind, path;
    Resolution want;
  };
  // The first member marks an amount and the second marks that the path resolved. missing is both
  // false.
  const Resolution money{true, true}, plain{false, true}, missing{};
  // Paths are split on dots. An empty segment anywhere fails, as does going below a leaf such as
  // title or into the undefined object "nowhere". Surrounding spaces are not trimmed.
  for (const Case& c : std::initializer_list<Case>{
           {"product", "product", plain},  // a bare root
           {"product", "product.price", money},
           {"product", "product.title", plain},
           {"product", "product.variants", plain},
           {"product", "product.variants.price", money},  // through a list's object
           {"product", "line.quantity", plain},           // loop variable root
           {"product", "product.title.length", missing},  // title leads nowhere
           {"product", "product.vendor.name", missing},   // leads to an object the contract lacks
           {"product", "product.nosuch", missing},
           {"product", "cart", missing},           // root not carried
           {"product", "variant.price", missing},  // an object, but not bound here
           {"cart", "variant.price", money},       // unlisted kind: every root
           {"cart", "nosuch", missing},
           {"product", "", missing},
           {"product", ".product", missing},
           {"product", "product.", missing},
           {"product", "product..price", missing},
           {"product", "product.price.", missing},
           {"product", " product", missing},  // never trimmed here
       }) {
    EXPECT_EQ(a.Resolve(c.kind, c.path), c.want) << c.kind << " " << c.path;
  }
  // The record keeps the whole property; a bare root answers an empty one.
  EXPECT_EQ(a.schema().Resolve("product", "product.variants"),
            (BindingProperty{"list", "variant", true, false}));
  // A bare root resolves to no particular property, so it answers an empty one.
  EXPECT_EQ(a.schema().Resolve("product", "shop"), BindingProperty{});
}

TEST(BindingSchema, ObjectAt) {
  schemaAdapter a(contract());
  struct Case {
    std::string_view kind, path;
    std::optional<std::string> want;
  };
  // Returns the object a path lands on. Leaves, roots that are not carried and the empty path give
  // nothing. vendor's object name is returned even though the contract defines no such object.
  for (const Case& c : std::initializer_list<Case>{
           {"product", "shop", "shop"},
           {"product", "product.variants", "variant"},
           {"product", "line", "line"},
           {"product", "product.title", std::nullopt},  // a leaf
           {"product", "variant", std::nullopt},        // not carried by product
           {"product", "product.vendor", "nowhere"},    // named even when the contract lacks it
           {"product", "", std::nullopt},
           {"cart", "variant", "variant"},
       }) {
    EXPECT_EQ(a.ObjectAt(c.kind, c.path), c.want) << c.kind << " " << c.path;
  }
}

TEST(BindingSchema, NameListsAreSortedByBytes) {
  schemaAdapter a(contract());
  // The sort is by bytes, so "Title" comes before "price": uppercase bytes are lower than
  // lowercase. An undefined object has no names.
  EXPECT_EQ(a.PropertyNames("product"), (Names{"Title", "price", "title", "variants", "vendor"}));
  EXPECT_EQ(a.PropertyNames("cart"), Names{});
  // Roots are the kind's list plus the loop variables' objects. "product" comes from both but is
  // listed once.
  EXPECT_EQ(a.RootsFor("product"), (Names{"line", "product", "shop"}));
  EXPECT_EQ(a.RootsFor("cart"), (Names{"line", "product"}));  // the loop variables alone
  EXPECT_EQ(a.BoundObjects("product"), (Names{"product", "shop"}));
  // BoundObjects sorts the served list but keeps its repeats, so "shop" appears twice.
  EXPECT_EQ(a.BoundObjects("twice"), (Names{"product", "shop", "shop"}));  // repeats kept
  EXPECT_EQ(a.BoundObjects("cart"), Names{});
}

}  // namespace
}  // namespace tb::themelint
