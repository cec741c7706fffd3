#include <gtest/gtest.h>

#include "base/json.hpp"
#include "gen/gen.hpp"
#include "openapi/openapi.hpp"
#include "yaml/yaml.hpp"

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

// A document that uses every key the model reads, beside keys it does not.
constexpr const char* kFullDocument = R"({"openapi": "3.0.3", "x-top": [1, {"a": 2}],
  "info": {"title": "T", "version": "1", "x-logo": {"url": "u"}},
  "paths": {"/p": {"summary": "path summary", "parameters": [{"name": "shared"}],
    "get": {"operationId": "getP", "summary": "S", "description": "D", "x-required-scopes": ["a", "b"], "tags": ["t"],
            "parameters": [{"name": "id", "in": "path", "required": true, "description": "the id",
                            "schema": {"type": "string"}, "example": "x"}],
            "responses": {"200": {"description": "ok", "headers": {"X": {"schema": {"type": "string"}}},
                                  "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Thing"},
                                                                   "examples": {"e": {"value": {"a": 1}}}}}}}},
    "post": {"operationId": "postP", "requestBody": {"required": true, "description": "body",
             "content": {"application/json": {"schema": {"type": "object", "properties": {"n": {"type": "integer", "format": "int32"}}},
                                              "example": {"n": 1}}}},
             "responses": {"201": {"description": "made"}}},
    "put": {"operationId": "putP"}, "patch": {"operationId": "patchP"}, "delete": {"operationId": "deleteP"},
    "head": {"operationId": "headP"}, "options": {"operationId": "optionsP"}, "trace": {"operationId": "traceP"}}},
  "components": {"responses": {"R": {"description": "x"}}, "parameters": {"P": {"name": "p"}},
    "schemas": {"Thing": {"type": ["object", "null"], "description": "A thing", "required": ["id"], "x-internal": true,
      "default": {}, "properties": {
        "id": {"type": "string", "enum": ["a", "b"], "example": "a"},
        "tags": {"type": "array", "items": {"type": "string", "example": "t"}},
        "m": {"additionalProperties": {"type": "number"}}, "n": {"additionalProperties": false},
        "u": {"oneOf": [{"type": "string"}, {"type": "integer"}]},
        "i": {"allOf": [{"$ref": "#/components/schemas/Thing"}], "nullable": true, "readOnly": true}}}}}})";

// The document as JSON text and as block YAML.
std::pair<std::string, std::string> bothForms(const json::Value& v) { return {json::write(v), *yaml::write(v)}; }

TEST(OpenAPIParse, ReadsYamlAsTheSameDocumentInJson) {
  auto full = json::parse(kFullDocument);
  ASSERT_TRUE(full.has_value());
  const auto [jsonText, yamlText] = bothForms(*full);
  ASSERT_EQ(jsonText[0], '{');
  const auto fromJson = parse(jsonText), fromYaml = parse(yamlText);
  for (auto gen : {&TypeScript, &Go}) EXPECT_EQ(*gen(fromYaml, "", ""), *gen(fromJson, "", ""));
  // What no generator writes is read too.
  const auto ops = fromYaml.Operations();
  ASSERT_EQ(ops.size(), 7u);
  const openapi::Operation& get = *ops[1].Op;
  EXPECT_EQ(get.Description, "D");
  ASSERT_EQ(get.Parameters.size(), 1u);
  EXPECT_EQ(get.Parameters[0].Name + " " + get.Parameters[0].In + " " + get.Parameters[0].Description, "id path the id");
  EXPECT_TRUE(get.Parameters[0].Required);
  EXPECT_EQ(get.Parameters[0].schema->Type.Primary(), "string");
  EXPECT_EQ(get.Responses.at(0).second.Description, "ok");
  EXPECT_TRUE(ops[5].Op->RequestBody->Required);

  // Each key the model reads, given a value of the wrong kind, fails both forms alike.
  struct Case {
    std::vector<std::string> at;
    const char* value;  // JSON
  };
  const std::vector<std::string> thing = {"components", "schemas", "Thing"};
  auto in = [&](std::vector<std::string> base, std::initializer_list<std::string> more) {
    base.insert(base.end(), more);
    return base;
  };
  std::vector<Case> cases = {
      {{"info"}, "[1]"},
      {{"info", "title"}, "[1]"},
      {{"info", "version"}, "{}"},
      {{"paths"}, "[1]"},
      {{"paths", "/p"}, "[1]"},
      {{"paths", "/p", "get", "operationId"}, "[1]"},
      {{"paths", "/p", "get", "summary"}, "[1]"},
      {{"paths", "/p", "get", "description"}, "{\"a\": 1}"},
      {{"paths", "/p", "get", "x-required-scopes"}, "{\"a\": 1}"},
      {{"paths", "/p", "get", "parameters"}, "{\"a\": 1}"},
      {{"paths", "/p", "get", "parameters", "0"}, "\"x\""},
      {{"paths", "/p", "get", "parameters", "0", "name"}, "[1]"},
      {{"paths", "/p", "get", "parameters", "0", "in"}, "[1]"},
      {{"paths", "/p", "get", "parameters", "0", "required"}, "\"yes\""},
      {{"paths", "/p", "get", "parameters", "0", "description"}, "[1]"},
      {{"paths", "/p", "get", "parameters", "0", "schema"}, "[1]"},
      {{"paths", "/p", "get", "responses"}, "[1]"},
      {{"paths", "/p", "get", "responses", "200"}, "[1]"},
      {{"paths", "/p", "get", "responses", "200", "description"}, "[1]"},
      {{"paths", "/p", "get", "responses", "200", "content"}, "[1]"},
      {{"paths", "/p", "get", "responses", "200", "content", "application/json"}, "[1]"},
      {{"paths", "/p", "get", "responses", "200", "content", "application/json", "schema"}, "[1]"},
      {{"paths", "/p", "post", "requestBody"}, "[1]"},
      {{"paths", "/p", "post", "requestBody", "required"}, "\"yes\""},
      {{"paths", "/p", "post", "requestBody", "content"}, "[1]"},
      {{"components"}, "[1]"},
      {{"components", "schemas"}, "[1]"},
      {in(thing, {"type"}), "{\"a\": 1}"},
      {in(thing, {"type", "0"}), "[1]"},
      {in(thing, {"description"}), "[1]"},
      {in(thing, {"required"}), "{\"a\": 1}"},
      {in(thing, {"nullable"}), "\"yes\""},
      {in(thing, {"properties"}), "[1]"},
      {in(thing, {"properties", "id", "enum"}), "{\"a\": 1}"},
      {in(thing, {"properties", "id", "enum", "1"}), "{\"a\": 1}"},
      {in(thing, {"properties", "id", "format"}), "[1]"},
      {in(thing, {"properties", "tags", "items"}), "[1]"},
      {in(thing, {"properties", "tags", "items", "type"}), "{}"},
      {in(thing, {"properties", "m", "additionalProperties"}), "[1]"},
      {in(thing, {"properties", "m", "additionalProperties", "type"}), "{}"},
      {in(thing, {"properties", "u", "oneOf"}), "{}"},
      {in(thing, {"properties", "u", "oneOf", "1"}), "[1]"},
      {in(thing, {"properties", "i", "allOf"}), "{}"},
      {in(thing, {"properties", "i", "allOf", "0", "$ref"}), "[1]"},
  };
  for (std::string_view method : openapi::kMethods) cases.push_back({{"paths", "/p", std::string(method)}, "[1]"});
  for (const Case& c : cases) {
    json::Value doc = *full;
    json::Value* parent = &doc;
    for (size_t i = 0; i + 1 < c.at.size(); i++)
      parent = parent->isArray() ? &parent->items().at(std::stoul(c.at[i])) : parent->find(c.at[i]);
    ASSERT_NE(parent, nullptr) << c.at.back();
    if (parent->isArray()) parent->items().at(std::stoul(c.at.back())) = *json::parse(c.value);
    else parent->set(c.at.back(), *json::parse(c.value));
    const auto [j, y] = bothForms(doc);
    const auto a = openapi::Parse(j), b = openapi::Parse(y);
    ASSERT_FALSE(a.has_value()) << c.at.back();
    ASSERT_FALSE(b.has_value()) << c.at.back();
    EXPECT_EQ(b.error().message(), a.error().message());
  }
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
  // Built in a lent buffer, the text is the same, whatever the buffer held.
  EXPECT_EQ(*TypeScriptIn(std::string(5000, 'x'), doc, "", ""), *TypeScript(doc, "", ""));
  EXPECT_EQ(*GoIn(std::string(spec), doc, "shop", ""), *Go(doc, "shop", ""));
  EXPECT_FALSE(GoIn("x", doc, "", "/nothing").has_value());
  for (auto gen : {&TypeScript, &Go}) {
    auto none = gen(doc, "", "/nothing");
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message(), "nothing to generate: no schemas, and no operation matched \"/nothing\"");
    EXPECT_EQ(*gen(doc, "", ""), *gen(doc, "", ""));
  }
}

// What a document cannot change: the structure of the output. Each case is a document
// and the declarations each generator writes for it (after the header and package).
TEST(Generators, DocumentTextStaysInItsPlace) {
  using namespace std::literals;
  struct Case {
    std::string_view doc;  // JSON
    std::string_view ts, go;
  };
  const Case cases[] = {
      // Keys and enum values that would close a literal or a tag.
      {R"({"components": {"schemas": {"S": {"required": ["a\"b"], "properties": {
          "a\"b": {"type": "string", "enum": ["x\"y", "back\\", "line\nbreak"]},
          "q`\n": {"type": "integer"}, "-": {"type": "string"}, "ok key": {"type": "string"}}}}}})"sv,
       "export type S = {\n  \"-\"?: string;\n  \"a\\\"b\": \"x\\\"y\" | \"back\\\\\" | \"line\\nbreak\";\n"
       "  \"ok key\"?: string;\n  \"q`\\n\"?: number;\n};\n\n"sv,
       "type S struct {\n\tField string `json:\"-,omitempty\"`\n"
       "\t// The key \"a\\\"b\" cannot be named in a struct tag, so encoding/json skips this field.\n"
       "\tAB string `json:\"-\"`\n\tOkKey string `json:\"ok key,omitempty\"`\n"
       "\t// The key \"q`\\n\" cannot be named in a struct tag, so encoding/json skips this field.\n"
       "\tQ int64 `json:\"-\"`\n}\n\n"sv},
      // Names that convert alike: the earlier in the document keeps the plain name.
      {R"({"paths": {"/r": {"post": {"operationId": "rank",
            "requestBody": {"content": {"application/json": {"schema": {"type": "string"}}}}}}},
          "components": {"schemas": {"b_c": {"type": "string"}, "BC": {"type": "integer"},
            "RankRequest": {"properties": {"-1": {"type": "integer"}, "+1": {"type": "integer"}}}}}})"sv,
       "export type BC_2 = number;\n\nexport type RankRequest = {\n  \"+1\"?: number;\n  \"-1\"?: number;\n};\n\n"
       "export type BC = string;\n\n/**\n * POST /r\n * (request body)\n */\nexport type RankRequest_2 = string;\n\n"sv,
       "type BC_2 int64\n\ntype RankRequest struct {\n\tN1_2 int64 `json:\"+1,omitempty\"`\n"
       "\tN1 int64 `json:\"-1,omitempty\"`\n}\n\ntype BC string\n\n"
       "// RankRequest_2 POST /r\n// (request body)\ntype RankRequest_2 string\n\n"sv},
      // A schema named Record, and cycles.
      {R"({"components": {"schemas": {"Record": {"additionalProperties": {"type": "string"}},
          "E": {"properties": {"inner": {"$ref": "#/components/schemas/E"}}},
          "L": {"$ref": "#/components/schemas/M"}, "M": {"allOf": [{"$ref": "#/components/schemas/L"}]}}}})"sv,
       "export type E = {\n  inner?: E;\n};\n\nexport type L = unknown;\n\nexport type M = unknown;\n\n"
       "export type Record = { [key: string]: string };\n\n"sv,
       "type E struct {\n\tInner *E `json:\"inner,omitempty\"`\n}\n\ntype L any\n\ntype M any\n\n"
       "type Record map[string]string\n\n"sv},
      {R"({"components": {"schemas": {"T": {"additionalProperties": {"$ref": "#/components/schemas/T"}},
          "U": {"oneOf": [{"$ref": "#/components/schemas/U"}, {"type": "string"}]},
          "V": {"additionalProperties": {"$ref": "#/components/schemas/V/additionalProperties"}}}}})"sv,
       "export type T = { [key: string]: T };\n\nexport type U = unknown | string;\n\n"
       "export type V = Record<string, unknown>;\n\n"sv,
       "type T map[string]T\n\ntype U any\n\ntype V map[string]any\n\n"sv},
      // Boolean schemas, and text that Go refuses even in a comment.
      {R"({"components": {"schemas": {"B": {"description": "nul \u0000 bom \ufeff end",
          "properties": {"no": false, "any": true, "list": {"type": "array", "items": true}}}}}})"sv,
       "/**\n * nul \0 bom \xef\xbb\xbf end\n */\nexport type B = {\n  any?: unknown;\n  list?: unknown[];\n"
       "  no?: never;\n};\n\n"sv,
       "// B nul \xef\xbf\xbd bom \xef\xbf\xbd end\ntype B struct {\n\tAny any `json:\"any,omitempty\"`\n"
       "\tList []any `json:\"list,omitempty\"`\n\tNo any `json:\"no,omitempty\"`\n}\n\n"sv},
  };
  const std::string header = "// Code generated from the API OpenAPI spec. DO NOT EDIT.\n// Regenerate with: tamborel types\n\n";
  for (const Case& c : cases) {
    const auto doc = parse(c.doc);
    EXPECT_EQ(TypeScript(doc, "", "")->substr(header.size()), c.ts) << c.doc;
    EXPECT_EQ(Go(doc, "", "")->substr(header.size() + "package tamborel\n\n"sv.size()), c.go) << c.doc;
  }
  // A title with line breaks stays in its comment line.
  const auto doc = parse(R"({"info": {"title": "a\nb\rc\u2028d", "version": "1\n2"},
                              "components": {"schemas": {"S": {"type": "string"}}}})");
  EXPECT_EQ(*TypeScript(doc, "", ""), "// Code generated from the a b c d OpenAPI spec. DO NOT EDIT.\n"
                                      "// Spec version: 1 2\n// Regenerate with: tamborel types\n\n"
                                      "export type S = string;\n\n");
}

TEST(OpenAPIParse, BooleanSchemasDocumentOrderAndExtensions) {
  const auto doc = parse(R"({"components": {"schemas": {"Z": true, "A": {"properties": {"y": false, "x": {}}}}},
    "paths": {"x-root": "/v1", "/a": {"get": {"operationId": "a", "responses": {"x-note": 1, "200": {}}}}}})");
  ASSERT_EQ(doc.Paths.size(), 1u);
  EXPECT_EQ(doc.Operations().at(0).Op->Responses.size(), 1u);
  ASSERT_EQ(doc.Schemas.size(), 2u);
  EXPECT_EQ(doc.Schemas[0].first + std::to_string(doc.Schemas[0].Position), "A1");
  EXPECT_EQ(doc.Schemas[1].first + std::to_string(doc.Schemas[1].Position), "Z0");
  EXPECT_EQ(doc.Schemas[1].second.Boolean, std::optional<bool>(true));
  const auto& props = doc.Schemas[0].second.Properties;
  EXPECT_EQ(props[0].first + std::to_string(props[0].Position), "x1");
  EXPECT_EQ(props[1].second.Boolean, std::optional<bool>(false));
  EXPECT_FALSE(props[0].second.Boolean.has_value());
}

}  // namespace
}  // namespace tb::gen
