#include <gtest/gtest.h>

#include "gen/gen.hpp"
#include "openapi/openapi.hpp"

namespace tb::gen {
namespace {

openapi::Document parse(std::string_view text) {
  auto doc = openapi::Parse(text);
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message());
  return doc ? std::move(*doc) : openapi::Document{};
}

// The declaration of one schema named S, as each generator writes it.
std::string tsOf(std::string_view schemaYaml) {
  auto doc = parse("components:\n  schemas:\n    S:\n" + std::string(schemaYaml));
  auto text = TypeScript(doc, "", "");
  const std::string header = "// Code generated from the API OpenAPI spec. DO NOT EDIT.\n// Regenerate with: tamborel types\n\n";
  return text->substr(header.size());
}

std::string goOf(std::string_view schemaYaml) {
  auto doc = parse("components:\n  schemas:\n    S:\n" + std::string(schemaYaml));
  auto text = Go(doc, "", "");
  const std::string header =
      "// Code generated from the API OpenAPI spec. DO NOT EDIT.\n// Regenerate with: tamborel types\n\npackage tamborel\n\n";
  EXPECT_TRUE(text->starts_with(header));
  return text->substr(header.size());
}

TEST(OpenAPIParse, ReadsTheModelAndRefusesWhatIsNotASpec) {
  struct Case {
    const char* in;
    const char* err;  // empty: parses
  };
  const Case cases[] = {
      {"paths:\n  /a:\n    get: {operationId: a}\n", ""},
      {"info: {title: T}\n", "the document defines no schemas and no paths, so it is not an openapi spec"},
      {"", "the document defines no schemas and no paths, so it is not an openapi spec"},
      {"components:\n  schemas:\n    S: {type: {a: 1}}\n",
       "the document is not valid yaml: a schema type must be a string or a list of strings"},
      {"components:\n  schemas:\n    S: {properties: [a]}\n",
       "the document is not valid yaml: components.schemas.S.properties: expected a mapping, found a list"},
      {"components: {schemas: {S: {type: object}}\n", "the document is not valid yaml: yaml: line 2, column 1: did not find "
                                                       "expected ',' or '}' while parsing a flow mapping"},
      {"- a\n", "the document is not valid yaml: the document must be a mapping, found a list"},
  };
  for (const Case& c : cases) {
    auto doc = openapi::Parse(c.in);
    if (*c.err == 0) {
      EXPECT_TRUE(doc.has_value()) << c.in << (doc ? "" : doc.error().message());
    } else {
      ASSERT_FALSE(doc.has_value()) << c.in;
      EXPECT_EQ(doc.error().message(), c.err);
    }
  }
}

TEST(OpenAPIParse, OperationsSchemasAndTheirQueries) {
  auto doc = parse(R"({"openapi": "3.1.0",
    "paths": {
      "/b": {"post": {"operationId": "bPost", "responses": {"201": {"content": {"application/json": {"schema": {"type": "integer"}}}},
                                                             "200": {"content": {"application/json": {"schema": {"type": "string"}}}}}},
             "get": {"operationId": "bGet", "responses": {"2XX": {"content": {"application/json": {"schema": {"type": "boolean"}}}},
                                                           "204": {"description": "none"}}}},
      "/a": {"put": {"operationId": "aPut", "requestBody": {"content": {"text/plain": {"schema": {"type": "string"}}}}},
             "delete": {"operationId": "aDelete", "requestBody": {"content": {"application/json": {"schema": {"type": "number"}}}}}}},
    "components": {"schemas": {"Z": {"type": ["string", "null"]}, "A": {"additionalProperties": false},
                               "M": {"additionalProperties": {"type": "integer"}}}}})");
  const auto ops = doc.Operations();
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(std::string(ops[0].Path) + " " + ops[0].Method, "/a DELETE");
  EXPECT_EQ(std::string(ops[1].Path) + " " + ops[1].Method, "/a PUT");
  EXPECT_EQ(std::string(ops[2].Path) + " " + ops[2].Method, "/b GET");
  EXPECT_EQ(std::string(ops[3].Path) + " " + ops[3].Method, "/b POST");
  EXPECT_EQ(openapi::RequestSchema(ops[0])->Type.Primary(), "number");
  EXPECT_EQ(openapi::RequestSchema(ops[1]), nullptr);  // not JSON
  EXPECT_EQ(openapi::SuccessSchema(ops[2])->Type.Primary(), "boolean");  // 2XX after 204 without content
  EXPECT_EQ(openapi::SuccessSchema(ops[3])->Type.Primary(), "string");   // 200 before 201
  EXPECT_EQ(doc.SchemaNames(), (std::vector<std::string>{"A", "M", "Z"}));
  const auto* z = doc.FindSchema("Z");
  EXPECT_EQ(z->Type.Primary(), "string");
  EXPECT_TRUE(z->IsNullable());
  const auto* a = doc.FindSchema("A");
  ASSERT_TRUE(a->AdditionalProperties.has_value());
  EXPECT_FALSE(a->AdditionalProperties->Allowed);
  EXPECT_EQ(a->AdditionalProperties->schema, nullptr);
  const auto* m = doc.FindSchema("M");
  EXPECT_TRUE(m->AdditionalProperties->Allowed);
  EXPECT_EQ(m->AdditionalProperties->schema->Type.Primary(), "integer");
  EXPECT_EQ(openapi::RefName("#/components/schemas/Pet").value_or("-"), "Pet");
  EXPECT_FALSE(openapi::RefName("#/components/responses/Pet").has_value());
}

TEST(Exported, MakesTypeAndFieldNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"list_products", "ListProducts"}, {"product-variant", "ProductVariant"}, {"getV1Products", "GetV1Products"},
      {"3ds_check", "N3dsCheck"},        {"+1", "N1"},                          {"--", "Field"},
      {"", "Field"},                     {"repos/list-for-org", "ReposListForOrg"}, {"über", "Ber"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(exported(in), want) << in;
}

TEST(TypeScriptGen, WritesEachRuleOfTheMapping) {
  struct Case {
    const char* schema;
    const char* want;
  };
  const Case cases[] = {
      {"      type: [string, \"null\"]\n      enum: [a, b]\n", "export type S = \"a\" | \"b\" | null;\n\n"},
      {"      $ref: '#/components/schemas/Other'\n      nullable: true\n", "export type S = Other;\n\n"},
      {"      oneOf: [{type: string}, {type: integer}]\n      nullable: true\n", "export type S = string | number;\n\n"},
      {"      allOf: [{$ref: '#/components/schemas/A'}, {$ref: '#/components/schemas/B'}]\n", "export type S = A & B;\n\n"},
      {"      type: array\n", "export type S = unknown[];\n\n"},
      {"      type: array\n      items: {type: [string, \"null\"]}\n", "export type S = (string | null)[];\n\n"},
      {"      type: array\n      items: {type: string}\n      nullable: true\n", "export type S = string[] | null;\n\n"},
      {"      type: file\n      nullable: true\n", "export type S = unknown;\n\n"},
      {"      description: none\n", "/**\n * none\n */\nexport type S = Record<string, unknown>;\n\n"},
      {"      additionalProperties: {type: integer}\n", "export type S = Record<string, number>;\n\n"},
      {"      additionalProperties: true\n", "export type S = Record<string, unknown>;\n\n"},
      {"      type: object\n      required: [id]\n      properties:\n        id: {type: string}\n"
       "        first-name: {type: string, description: \"line 1\\n\\nsee a/*/b\\n\"}\n        2fa: {type: boolean}\n"
       "        $ok: {type: number}\n        nested:\n          type: object\n          properties:\n"
       "            deep: {type: integer}\n",
       "export type S = {\n"
       "  $ok?: number;\n"
       "  \"2fa\"?: boolean;\n"
       "  /**\n"
       "   * line 1\n"
       "   * \n"
       "   * see a/*\\/b\n"
       "   */\n"
       "  \"first-name\"?: string;\n"
       "  id: string;\n"
       "  nested?: {\n"
       "    deep?: number;\n"
       "  };\n"
       "};\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(tsOf(c.schema), c.want) << c.schema;
}

TEST(GoGen, WritesEachRuleOfTheMapping) {
  struct Case {
    const char* schema;
    const char* want;
  };
  const Case cases[] = {
      {"      type: object\n      required: [id]\n      properties:\n        id: {type: string}\n"
       "        n: {type: integer, format: int32, nullable: true}\n        m: {type: [integer, \"null\"]}\n"
       "        l: {type: array, nullable: true, items: {type: number}}\n        o: {type: object, nullable: true}\n"
       "        x:\n          type: object\n          nullable: true\n          description: Inner thing\n"
       "          properties:\n            a: {type: boolean}\n",
       "type S struct {\n"
       "\tId string `json:\"id\"`\n"
       "\tL []float64 `json:\"l,omitempty\"`\n"
       "\tM *int64 `json:\"m,omitempty\"`\n"
       "\tN *int32 `json:\"n,omitempty\"`\n"
       "\tO *map[string]any `json:\"o,omitempty\"`\n"
       "\t// Inner thing\n"
       "\tX *struct {\n"
       "\t\tA bool `json:\"a,omitempty\"`\n"
       "\t} `json:\"x,omitempty\"`\n"
       "}\n\n"},
      {"      allOf: [{$ref: '#/components/schemas/A'}, {type: object}]\n", "type S map[string]any\n\n"},
      {"      allOf: [{type: string, nullable: true}]\n", "type S *string\n\n"},
      {"      oneOf: [{type: string}]\n", "type S any\n\n"},
      {"      type: string\n      enum: [a]\n      description: GET things\n", "// S GET things\ntype S string\n\n"},
      {"      type: string\n      description: |-\n        Ünicode first\n        second\n",
       "// S ünicode first\n// second\ntype S string\n\n"},
      {"      additionalProperties: {$ref: '#/components/schemas/A'}\n", "type S map[string]A\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(goOf(c.schema), c.want) << c.schema;
}

TEST(Generators, OperationsHeaderAndFailures) {
  const char* spec = R"(
info: {title: Shop, version: "2.1"}
paths:
  /api/v1/products:
    get:
      operationId: list_products
      summary: List products
      x-required-scopes: [read_products, read_files]
      responses:
        "200": {content: {application/json: {schema: {type: array, items: {type: string}}}}}
    post:
      operationId: "--"
      requestBody: {content: {application/json: {schema: {type: string}}}}
  /api/v1/orders:
    post:
      operationId: createOrder
      requestBody: {content: {application/json: {schema: {type: string}}}}
)";
  auto doc = parse(spec);
  EXPECT_EQ(*TypeScript(doc, "", "/api/v1/products"),
            "// Code generated from the Shop OpenAPI spec. DO NOT EDIT.\n"
            "// Spec version: 2.1\n"
            "// Regenerate with: tamborel types\n\n"
            "/**\n * List products\n * GET /api/v1/products\n * Scopes: read_products, read_files\n * (response)\n */\n"
            "export type ListProductsResponse = string[];\n\n");
  EXPECT_EQ(*Go(doc, "shop", "/api/v1/orders"),
            "// Code generated from the Shop OpenAPI spec. DO NOT EDIT.\n"
            "// Spec version: 2.1\n"
            "// Regenerate with: tamborel types\n\n"
            "package shop\n\n"
            "// CreateOrderRequest POST /api/v1/orders\n// (request body)\n"
            "type CreateOrderRequest string\n\n");
  for (auto gen : {&TypeScript, &Go}) {
    auto none = gen(doc, "", "/nothing");
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message(), "nothing to generate: no schemas, and no operation matched \"/nothing\"");
    EXPECT_EQ(*gen(doc, "", ""), *gen(doc, "", ""));
  }
}

}  // namespace
}  // namespace tb::gen
