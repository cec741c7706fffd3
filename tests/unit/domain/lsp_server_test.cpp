// The language server end to end in memory: framed transcripts through Run, the method
// table, the document store, diagnostics, completion and hover, and the UTF-16
// positions they exchange.
#include <gtest/gtest.h>

#include <sstream>

#include "api/schema.hpp"
#include "base/json.hpp"
#include "lsp/server.hpp"
#include "themelint/schema.hpp"

namespace tb::lsp {
namespace {

// product carries product and shop; a loop variable names line.
constexpr std::string_view ContractJSON = R"({
  "objects": {
    "product": {"properties": {
      "title": {"type": "string"},
      "price": {"type": "integer", "money": true},
      "variants": {"type": "list", "object": "variant", "list": true}
    }},
    "variant": {"properties": {"price": {"type": "integer", "money": true}, "sku": {"type": "string"}}},
    "shop": {"properties": {"name": {"type": "string"}}},
    "line": {"properties": {"quantity": {"type": "integer"}}}
  },
  "kinds": {"product": ["shop", "product"]},
  "loop_vars": {"item": "line"}
})";

const themelint::schemaAdapter& contract() {
  static const themelint::schemaAdapter adapter(*api::decodeBindingSchema(*json::parse(ContractJSON)));
  return adapter;
}

const std::string ProductURI = "file:///theme/templates/product.liquid";

std::string frame(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

struct Transcript {
  std::vector<std::string> sent;  // the compact JSON of every message written
  Status status;
};

// Runs a server over the framed `messages` (JSON texts) and splits what it wrote.
Transcript run(const std::vector<std::string>& messages, const Schema* schema = &contract(),
               std::string trailer = "") {
  std::string input;
  for (const std::string& m : messages) input += frame(m);
  std::istringstream in(input + trailer);
  std::ostringstream out;
  Server server(in, out, schema);
  Transcript t{{}, server.Run()};
  std::string text = out.str();
  for (size_t at = 0; at < text.size();) {
    size_t colon = text.find(": ", at), blank = text.find("\r\n\r\n", at);
    EXPECT_EQ(text.compare(at, 16, "Content-Length: "), 0) << text.substr(at);
    size_t n = std::stoul(text.substr(colon + 2, blank - colon - 2));
    t.sent.push_back(text.substr(blank + 4, n));
    at = blank + 4 + n;
  }
  return t;
}

std::string open(std::string_view uri, std::string_view text) {
  json::Value doc = json::Value::object();
  doc.set("uri", uri);
  doc.set("text", text);
  json::Value params = json::Value::object();
  params.set("textDocument", std::move(doc));
  json::Value m = json::Value::object();
  m.set("jsonrpc", "2.0");
  m.set("method", "textDocument/didOpen");
  m.set("params", std::move(params));
  return json::write(m);
}

std::string at(std::string_view method, int id, std::string_view uri, int line, int character) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":\"" + std::string(method) +
         "\",\"params\":{\"textDocument\":{\"uri\":\"" + std::string(uri) + "\"},\"position\":{\"line\":" +
         std::to_string(line) + ",\"character\":" + std::to_string(character) + "}}}";
}

TEST(Dispatch, AnswersEachRequestWithAnIdOnce) {
  auto t = run({
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})",
      R"({"jsonrpc":"2.0","method":"initialize"})",
      R"({"jsonrpc":"2.0","method":"initialized","params":{}})",
      R"({"jsonrpc":"2.0","id":7,"method":"workspace/symbol"})",
      R"({"jsonrpc":"2.0","method":"workspace/symbol"})",
      R"({"jsonrpc":"2.0","id":"a\"b","method":"$/cancelRequest"})",
      R"({"jsonrpc":"2.0","method":"$/setTrace","params":{"value":"off"}})",
      R"({"jsonrpc":"2.0","method":"workspace/didChangeConfiguration","params":{}})",
      R"({"jsonrpc":"2.0","id":2.50,"method":"shutdown"})",
      R"({"jsonrpc":"2.0","method":"exit"})",
      R"({"jsonrpc":"2.0","id":3,"method":"initialize"})",  // still served after exit
  });
  ASSERT_TRUE(t.status.has_value()) << t.status.error().message();
  const std::string caps =
      R"({"capabilities":{"completionProvider":{"triggerCharacters":[".","\"","="]},"hoverProvider":true,)"
      R"("textDocumentSync":1},"serverInfo":{"name":"tamborel","version":"1"}})";
  EXPECT_EQ(t.sent, (std::vector<std::string>{
                        R"({"jsonrpc":"2.0","id":1,"result":)" + caps + "}",
                        R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"unsupported method workspace/symbol"}})",
                        R"({"jsonrpc":"2.0","id":"a\"b","error":{"code":-32601,"message":"unsupported method $/cancelRequest"}})",
                        R"({"jsonrpc":"2.0","id":2.50})",
                        R"({"jsonrpc":"2.0","id":3,"result":)" + caps + "}",
                    }));
}

TEST(Dispatch, MalformedMessagesAreAnsweredAndTheServerGoesOn) {
  const std::string malformed = R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"malformed json"}})";
  auto t = run({"{\"id\":1,", "[1,2]", R"({"id":1,"method":5})", "\xff", R"({"id":4,"method":"shutdown"})"});
  ASSERT_TRUE(t.status.has_value());
  EXPECT_EQ(t.sent, (std::vector<std::string>{malformed, malformed, malformed, malformed,
                                              R"({"jsonrpc":"2.0","id":4})"}));
}

TEST(Dispatch, ParamsThatDoNotDecodeAnswerNull) {
  auto t = run({
      open(ProductURI, "<p data-tb=\"product.\">"),
      R"({"jsonrpc":"2.0","id":1,"method":"textDocument/completion"})",
      R"({"jsonrpc":"2.0","id":2,"method":"textDocument/hover","params":{"position":{"line":"0"}}})",
      R"({"jsonrpc":"2.0","id":3,"method":"textDocument/completion","params":[]})",
      R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":5}}})",
      R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"x"},"contentChanges":[]}})",
  });
  ASSERT_EQ(t.sent.size(), 4u);  // the first open's diagnostics, then three nulls; nothing for the bad notifications
  EXPECT_EQ(t.sent[1], R"({"jsonrpc":"2.0","id":1,"result":null})");
  EXPECT_EQ(t.sent[2], R"({"jsonrpc":"2.0","id":2,"result":null})");
  EXPECT_EQ(t.sent[3], R"({"jsonrpc":"2.0","id":3,"result":null})");
}

TEST(Dispatch, AFramingErrorEndsTheServerAfterWhatCameBefore) {
  auto t = run({R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})"}, nullptr, "Content-Length: x\r\n\r\n");
  ASSERT_FALSE(t.status.has_value());
  EXPECT_EQ(t.status.error().message(), "bad Content-Length: strconv.Atoi: parsing \"x\": invalid syntax");
  EXPECT_EQ(t.sent, (std::vector<std::string>{R"({"jsonrpc":"2.0","id":1})"}));
}

std::string diagnostics(std::string_view uri, std::string_view list) {
  return R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":)" +
         std::string(list) + R"(,"uri":")" + std::string(uri) + "\"}}";
}

TEST(Documents, OpenChangeAndCloseKeepTheTextAndPublish) {
  const std::string change =
      R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":")" + ProductURI +
      R"("},"contentChanges":[{"text":"<p data-tb=\"\">"},{"text":"<p data-tb=\"product.titel\">"}]}})";
  const std::string close = R"({"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":")" +
                            ProductURI + R"("}}})";
  auto t = run({open(ProductURI, "<p>fine</p>"), at("textDocument/hover", 1, ProductURI, 0, 14), change,
                at("textDocument/hover", 2, ProductURI, 0, 14), close, at("textDocument/hover", 3, ProductURI, 0, 14)});
  EXPECT_EQ(t.sent, (std::vector<std::string>{
                        diagnostics(ProductURI, "[]"),
                        R"({"jsonrpc":"2.0","id":1,"result":null})",
                        diagnostics(ProductURI,
                                    R"([{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":27}},)"
                                    R"("severity":1,"source":"tamborel","code":"unknown-path","message":)"
                                    R"("\"product.titel\" is not in the contract, so it renders empty with no error\n\n)"
                                    R"(did you mean product.title?"}])"),
                        R"({"jsonrpc":"2.0","id":2,"result":{"contents":{"kind":"markdown","value":"`product.titel` is not in the contract. It renders as empty."}}})",
                        diagnostics(ProductURI, "[]"),
                        R"({"jsonrpc":"2.0","id":3,"result":null})",
                    }));
}

// The diagnostics published for one document, as parsed JSON.
json::Value publishedFor(std::string_view uri, std::string_view text, const Schema* schema = &contract()) {
  auto t = run({open(uri, text)}, schema);
  EXPECT_EQ(t.sent.size(), 1u);
  auto v = json::parse(t.sent.at(0));
  return v->find("params")->find("diagnostics")->items().empty() ? json::Value::array()
                                                                 : *v->find("params")->find("diagnostics");
}

TEST(Diagnostics, TextRulesComeBeforeContractRules) {
  // One amount without its filter: the name heuristic warns, the contract errs; the
  // empty binding on line 2 is a text rule, so it comes before the contract's error.
  auto d = publishedFor(ProductURI, "<b data-tb=\"product.price\"></b>\n<i data-tb=\"\"></i>");
  ASSERT_EQ(d.items().size(), 3u);
  auto summary = [](const json::Value& x) {
    return x.find("code")->text() + "/" + x.find("severity")->text() + "@" +
           x.find("range")->find("start")->find("line")->text();
  };
  EXPECT_EQ(summary(d.items()[0]), "money-without-filter/2@0");
  EXPECT_EQ(summary(d.items()[1]), "empty-binding/1@1");
  EXPECT_EQ(summary(d.items()[2]), "money-without-filter/1@0");

  // Without a contract only the text rules remain.
  auto plain = publishedFor(ProductURI, "<b data-tb=\"product.price\"></b>\n<i data-tb=\"\"></i>", nullptr);
  EXPECT_EQ(plain.items().size(), 2u);
  // A path still being typed is not reported.
  EXPECT_EQ(publishedFor(ProductURI, "<b data-tb=\"product.\"></b>").items().size(), 0u);
}

TEST(Diagnostics, RangesCoverTheWholeLineInUTF16Units) {
  struct Case {
    std::string text;
    int64_t line, end;
  } cases[] = {
      {"<p data-tb=\"\"></p>\r\nnext", 0, 19},            // the "\r" of a CRLF file counts
      {"x\n\xF0\x9F\x98\x80 <p data-tb=\"\">", 1, 17},     // an emoji is two units
      {"\xC3\xA9\xE2\x82\xAC <p data-tb=\"\">", 0, 17},    // é and € are one unit each
      {"\xFF\xFE <p data-tb=\"\">", 0, 17},                // invalid bytes are one unit each
  };
  for (const Case& c : cases) {
    auto d = publishedFor(ProductURI, c.text, nullptr);
    ASSERT_EQ(d.items().size(), 1u) << c.text;
    const json::Value& range = *d.items()[0].find("range");
    EXPECT_EQ(json::write(range), "{\"start\":{\"line\":" + std::to_string(c.line) + ",\"character\":0},\"end\":{\"line\":" +
                                      std::to_string(c.line) + ",\"character\":" + std::to_string(c.end) + "}}")
        << c.text;
  }
}

TEST(Positions, UTF16OffsetsToBytes) {
  const std::string line = "a\xF0\x9F\x98\x80" "b\xC3\xA9\xFF" "c";  // a 😀 b é <bad> c
  struct Case {
    int64_t character;
    size_t byte;
  } cases[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 5}, {3, 5}, {4, 6}, {5, 8}, {6, 9}, {7, 10}, {99, 10}};
  for (const Case& c : cases) EXPECT_EQ(utf16OffsetToByte(line, c.character), c.byte) << c.character;
}

TEST(Positions, KindForTakesTheBaseNameWithoutExtension) {
  struct Case {
    std::string uri, kind;
  } cases[] = {
      {"file:///t/templates/product.liquid", "product"},
      {"file:///t/product.sale.liquid", "product.sale"},
      {"file:///t.d/product", "product"},
      {"file:///t/cart/", "cart"},
      {"file:///t/my%20page.html", "my%20page"},
      {"", "."},
      {"///", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(KindFor(c.uri), c.kind) << c.uri;
}

TEST(Hover, FindsThePathUnderTheCursor) {
  const std::string line = "<a data-tb=\"shop.name\"> <b data-tb-attr:title=\" product.title | money \">";
  struct Case {
    int64_t character;
    std::optional<std::string> path;
  } cases[] = {
      {11, std::nullopt},          // before the opening quote
      {12, "shop.name"},           // just inside the opening quote
      {21, "shop.name"},           // just before the closing quote
      {22, std::nullopt},          // after the closing quote
      {50, "product.title"},
  };
  for (const Case& c : cases) EXPECT_EQ(pathUnderCursor(line, c.character), c.path) << c.character;
  EXPECT_EQ(pathUnderCursor("<b data-tb=\"| money\" data-tb=\"shop\">", 14), std::nullopt);
  // The emoji before the binding is two UTF-16 units and four bytes.
  EXPECT_EQ(pathUnderCursor("\xF0\x9F\x98\x80<b data-tb=\"shop\">", 15), "shop");
}

json::Value resultOf(const std::vector<std::string>& messages, const Schema* schema = &contract()) {
  auto t = run(messages, schema);
  return *json::parse(t.sent.back())->find("result");
}

TEST(Hover, ExplainsWhatThePathHolds) {
  const std::string text = "<b data-tb=\"product.variants.price\"> <i data-tb=\"product.title\"> <u data-tb=\"|money\">";
  auto value = [&](int character, const Schema* schema = &contract()) {
    json::Value r = resultOf({open(ProductURI, text), at("textDocument/hover", 1, ProductURI, 0, character)}, schema);
    return r.isNull() ? std::string("null") : r.find("contents")->find("value")->text();
  };
  EXPECT_EQ(value(20), "`product.variants.price`\n\nAn amount in **minor units**: 1999 means 19.99. "
                       "Render it through `| money`.");
  EXPECT_EQ(value(55), "`product.title`");
  EXPECT_EQ(value(80), "null");
  EXPECT_EQ(value(20, nullptr), "null");
  EXPECT_TRUE(resultOf({open(ProductURI, text), at("textDocument/hover", 1, ProductURI, 1, 0)}).isNull());
}

TEST(Completion, OffersWhatFitsWhereTheCursorStands) {
  auto complete = [](std::string uri, std::string line, const Schema* schema = &contract()) {
    json::Value r = resultOf({open(uri, "<html>\n" + line + "\n</html>"),
                              at("textDocument/completion", 1, uri, 1, int(line.size()))},
                             schema);
    return json::write(r);
  };
  EXPECT_EQ(complete(ProductURI, "<b data-tb=\""),
            R"([{"label":"line","kind":7,"detail":"object bound on a product template"},)"
            R"({"label":"product","kind":7,"detail":"object bound on a product template"},)"
            R"({"label":"shop","kind":7,"detail":"object bound on a product template"}])");
  // a kind the contract does not list offers the loop variables only
  EXPECT_EQ(complete("file:///t/cart.liquid", "<b data-tb-each = \"it"),
            R"([{"label":"line","kind":7,"detail":"object bound on a cart template"}])");
  // what is typed after the last dot does not narrow the list
  EXPECT_EQ(complete(ProductURI, "<b data-tb-attr:data-x=\"product.variants.s"),
            R"([{"label":"price","kind":10,"detail":"amount in minor units, completed with the money filter",)"
            R"("insertText":"price | money"},{"label":"sku","kind":10,"detail":"variant.sku"}])");
  const std::string money = R"([{"label":"money","kind":3,"detail":"renders an integer in minor units as a price"}])";
  EXPECT_EQ(complete(ProductURI, "<b data-tb=\"product.price | "), money);
  EXPECT_EQ(complete("file:///t/nothing.liquid", "<b data-tb=\"x|"), money);
  // nothing to offer: a leaf parent, outside a binding, a closed value, no contract
  for (std::string line : {"<b data-tb=\"product.title.", "<b class=\"", "<b data-tb=\"shop\" ", "<b data-tb=\"x.y."})
    EXPECT_EQ(complete(ProductURI, line), "null") << line;
  EXPECT_EQ(complete(ProductURI, "<b data-tb=\"", nullptr), "null");
}

TEST(Completion, TheCursorIsCountedInUTF16Units) {
  // "😀" is two units; the cursor stands right after "product." on line 0.
  const std::string text = "\xF0\x9F\x98\x80<b data-tb=\"product.title\">";
  json::Value r = resultOf({open(ProductURI, text), at("textDocument/completion", 1, ProductURI, 0, 22)});
  ASSERT_TRUE(r.isArray());
  EXPECT_EQ(r.items().size(), 3u);  // price, title, variants
  EXPECT_EQ(r.items()[0].find("label")->text(), "price");
}

}  // namespace
}  // namespace tb::lsp
