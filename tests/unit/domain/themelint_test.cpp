// The template linter: template text in, exact findings out.
#include <gtest/gtest.h>

#include <ostream>
#include <thread>

#include <re2/re2.h>

#include <random>

#include "base/json.hpp"
#include "themelint/bindings.hpp"
#include "themelint/themelint.hpp"

namespace tb::themelint {

// Defined in Finding's own namespace so gtest finds it by argument-dependent lookup and prints
// findings readably when an expectation fails.
void PrintTo(const Finding& f, std::ostream* os) {
  *os << "{" << f.Template << ":" << f.Line << " " << severityText(f.Severity) << " " << f.Rule
      << " | " << f.Message << " | " << f.Fix << "}";
}

namespace {

using Findings = std::vector<Finding>;
constexpr auto E = Severity::Error;
constexpr auto W = Severity::Warning;

// Every Check call below passes "t" as the template name, so each expected finding carries "t". An
// empty fix means the finding has none.
Finding at(int64_t line, Severity sev, std::string rule, std::string message, std::string fix = "") {
  return Finding{"t", line, sev, std::move(rule), std::move(message), std::move(fix)};
}

// The linter must produce these texts verbatim; any wording change breaks these expectations.
const std::string EmptyMsg = "a binding with no path renders as nothing, always";
const std::string EmptyFix = "give it a path, or remove the attribute";
const std::string EachMsg = "data-tb-each takes a list, so a filter has nothing to apply to";
const std::string EachFix = "move the filter to the binding inside the block";
const std::string FilterFix = "use \"| money\" or drop the filter";
const std::string BoolFix = "bind to a class or an aria-* attribute and style the false case in CSS";
const std::string SingleFix = "use double quotes";

// quoted is the filter text already quoted and escaped the way the linter prints it.
Finding unknownFilter(int64_t line, std::string quoted) {
  return at(line, E, "unknown-filter", quoted + " is not a filter; the only filter is money", FilterFix);
}
// This is the name-based warning from the text rules. moneyError further down is the contract's
// error for the same mistake.
Finding amountWarning(int64_t line, std::string path) {
  return at(line, W, "money-without-filter",
            "\"" + path + "\" looks like an amount and every amount is in minor units, so this renders "
                          "1999 where 19.99 is meant",
            "write data-tb=\"" + path + " | money\"");
}
Finding singleQuoted(int64_t line, std::string quoted) {
  return at(line, W, "single-quoted-binding",
            "the binding " + quoted + " uses single quotes; the contract documents double", SingleFix);
}

struct Case {
  std::string name;
  std::string source;
  Findings want;
};

// lint is any callable from source to findings, so the same table driver serves Check and the
// CheckPaths closures.
void expectCases(const std::vector<Case>& cases, auto lint) {
  for (const Case& c : cases) {
    EXPECT_EQ(lint(c.source), c.want) << c.name << "\n  source: " << c.source;
  }
}

TEST(Check, TextRules) {
  // Rules on one binding run in order: an empty path stops all further checks, then unknown
  // filter, then the each rule or the boolean attribute. The filter is everything after the first
  // bar, trimmed. Single-quoted findings follow all double-quoted findings of their line.
  expectCases(
      {
          {"clean", "<p data-tb=\"product.title\">\n<a data-tb-attr:href=\"product.url\">", {}},
          {"empty value", "<p data-tb=\"\">", {at(1, E, "empty-binding", EmptyMsg, EmptyFix)}},
          {"empty path, nothing else checked",
           "<p data-tb-each=\" | upper\">",
           {at(1, E, "empty-binding", EmptyMsg, EmptyFix)}},
          {"money on each", "<ul data-tb-each=\"cart.items | money\">",
           {at(1, E, "filter-on-each", EachMsg, EachFix)}},
          {"unknown filter on each, then the each rule",
           "<ul data-tb-each=\"cart.items | upper\">",
           {unknownFilter(1, "\"upper\""), at(1, E, "filter-on-each", EachMsg, EachFix)}},
          {"filters compare exactly", "<p data-tb=\"product.title | Money\">",
           {unknownFilter(1, "\"Money\"")}},
          {"a second bar stays in the filter", "<p data-tb=\"product.title | money | upper\">",
           {unknownFilter(1, "\"money | upper\"")}},
          {"the filter is quoted with escapes", "<p data-tb=\"x | a\\b\tc\">",
           {unknownFilter(1, "\"a\\\\b\\tc\"")}},
          {"boolean attribute keeps its spelling", "<div data-tb-attr:Hidden=\"product.sold_out\">",
           {at(1, E, "boolean-attribute",
               "binding to \"Hidden\" makes false behave exactly like true, because any value counts",
               BoolFix)}},
          {"not a boolean attribute", "<div data-tb-attr:aria-hidden=\"product.sold_out\">", {}},
          {"amount without money", "<p data-tb=\"product.price\">", {amountWarning(1, "product.price")}},
          {"amount with money", "<p data-tb=\"product.price | money\">", {}},
          {"amount in the loop form", "<ul data-tb-each=\"product.price\">", {}},
          {"amount bound to an attribute", "<i data-tb-attr:title=\"cart.total\">",
           {amountWarning(1, "cart.total")}},
          {"every rule of one binding, in order",
           "<i data-tb-attr:disabled=\"cart.total | upper\">",
           {unknownFilter(1, "\"upper\""),
            at(1, E, "boolean-attribute",
               "binding to \"disabled\" makes false behave exactly like true, because any value counts",
               BoolFix)}},
          {"another attribute after data-tb is no binding", "<p data-tb-x=\"product.price\">", {}},
          {"single-quoted, any attribute name", "<p data-tb-x='product.title'>",
           {singleQuoted(1, "\"product.title\"")}},
          {"single quotes come after the double-quoted findings of the line",
           "<p data-tb='a'><p data-tb=\"\"><p data-tb=\"b.price\">",
           {at(1, E, "empty-binding", EmptyMsg, EmptyFix), amountWarning(1, "b.price"),
            singleQuoted(1, "\"a\"")}},
          {"two bindings on one line, in the order they stand",
           "<a data-tb-each=\"x | money\" data-tb=\"\">",
           {at(1, E, "filter-on-each", EachMsg, EachFix), at(1, E, "empty-binding", EmptyMsg, EmptyFix)}},
          {"white space around = and inside the value",
           "<p data-tb \t= \r\"  order.total_price\t\">", {amountWarning(1, "order.total_price")}},
          {"Unicode white space is trimmed", "<p data-tb=\"\u00a0cart.total\u3000\">",
           {amountWarning(1, "cart.total")}},
          {"a value over a line break is not seen", "<p data-tb=\"cart.\ntotal\">", {}},
          {"lines count from 1, an empty first line too; CRLF keeps counting",
           "\r\n<p data-tb=\"\">\r\n\r\n<p data-tb=\"a.fee\">",
           {at(2, E, "empty-binding", EmptyMsg, EmptyFix), amountWarning(4, "a.fee")}},
          {"no trailing newline", "x\ny\n<p data-tb=\"\">", {at(3, E, "empty-binding", EmptyMsg, EmptyFix)}},
          {"invalid UTF-8 and NUL bytes", std::string("<p data-tb=\"\xff\0 | \xfe\">", 20),
           {unknownFilter(1, "\"\\xfe\"")}},
          // Only the attribute data-tb-each is the loop form, not a match that holds the text.
          {"data-tb-each as an attribute name", "<p data-tb-attr:data-tb-each=\"p.price\">",
           {amountWarning(1, "p.price")}},
          {"data-tb-each inside a value", "<p data-tb=\"data-tb-each | money\">", {}},
      },
      [](const std::string& src) { return Check("t", src); });
}

TEST(Check, SyntaxOnlyLeavesAmountsToTheContract) {
  EXPECT_EQ(CheckSyntaxOnly("t", "<p data-tb=\"product.price\">\n<p data-tb=\"\">"),
            (Findings{at(2, E, "empty-binding", EmptyMsg, EmptyFix)}));
}

TEST(Check, TemplateNameIsCopiedIntoEveryFinding) {
  auto got = Check("product.sale", "<p data-tb=\"\"><p data-tb=''>");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Template, "product.sale");
  EXPECT_EQ(got[1].Template, "product.sale");
}

// Lines crafted so that trying the patterns at every "data-tb" would rescan the rest
// of the line each time; a quadratic walk would not finish within the test's time limit.
TEST(Check, HostileLinesStayLinear) {
  // That is 2^18 = 262144 repetitions of each marker.
  const size_t n = 1 << 18;
  std::string names = "<p data-tb-attr:";  // one attribute name made of 2^18 markers
  for (size_t i = 0; i < n; i++) names += "data-tb-";
  std::string markers;
  for (size_t i = 0; i < n; i++) markers += "data-tb";
  // The trailing "' leaves both quote forms unterminated, so neither long line yields a finding.
  EXPECT_EQ(Check("t", names + "\"'"), Findings{});
  EXPECT_EQ(Check("t", markers + "\"'"), Findings{});
  // After the long attribute name, the binding is still found and its amount is still flagged.
  EXPECT_EQ(Check("t", names + "=\"a.price\""), (Findings{amountWarning(1, "a.price")}));
  EXPECT_EQ(Check("t", markers + "='a'"), (Findings{singleQuoted(1, "\"a\"")}));
}

// The scan looks at sixteen bytes at a time; a binding is found wherever it stands
// relative to those blocks and to the end of the text, and a marker cut off by the end
// is none.
TEST(Check, BindingsAtEveryOffset) {
  // Pads from 0 to 99 put the marker at every position across several sixteen-byte blocks.
  for (size_t pad = 0; pad < 100; pad++) {
    const std::string before(pad, 'd');
    EXPECT_EQ(Check("t", before + "data-tb=''"), (Findings{singleQuoted(1, "\"\"")})) << pad;
    EXPECT_EQ(Check("t", before + "data-tb=\"\"\n"), (Findings{at(1, E, "empty-binding", EmptyMsg, EmptyFix)}))
        << pad;
    // The text ends in "data-t", a marker cut short at the end of the text, which must not be read
    // as one.
    EXPECT_EQ(Check("t", before + "\ndata-t"), Findings{}) << pad;
  }
}

// The matcher decides most matches without RE2; on any line it must find exactly the
// matches that RE2 finds with the two patterns, left to right. Random lines made of the
// pieces the patterns care about reach every branch.
TEST(Bindings, SameMatchesAsThePatterns) {
  using detail::Binding;
  // Latin-1 makes RE2 treat each byte as one character, so bytes that are not valid UTF-8 still
  // match the negated quote classes, as they do for the matcher.
  const RE2::Options latin1 = [] {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    return o;
  }();
  // Three double-quoted forms: -attr: with a captured name, -each, or bare data-tb. Each may have
  // spaces around = before a double-quoted value with no quote inside.
  const RE2 dq(R"re(data-tb(?:-attr:([a-zA-Z0-9_:-]+)|-each|)\s*=\s*"([^"]*)")re", latin1);
  // Any run of name characters may follow data-tb before a single-quoted value.
  const RE2 sq(R"re(data-tb[a-zA-Z0-9_:-]*\s*=\s*'([^']*)')re", latin1);
  struct Match {
    std::string attr, value;
    bool each = false;
    bool operator==(const Match&) const = default;
  };
  // Walks matches left to right, each search starting where the previous match ended. The patterns
  // cannot match empty text, so pos always advances.
  auto reference = [](const RE2& re, std::string_view line, bool doubleQuoted) {
    std::vector<Match> out;
    re2::StringPiece text(line.data(), line.size()), g[3];
    for (size_t pos = 0; pos <= line.size() && re.Match(text, pos, line.size(), RE2::UNANCHORED, g, 3);) {
      Match m;
      if (doubleQuoted) {
        m.attr = std::string(g[1].data() ? g[1] : "");
        m.value = std::string(g[2]);
        // each is set only for the form with no captured attribute name whose text starts with
        // data-tb-each.
        m.each = g[1].data() == nullptr && std::string_view(g[0].data(), g[0].size()).starts_with("data-tb-each");
      } else {
        m.value = std::string(g[1]);
      }
      out.push_back(m);
      pos = static_cast<size_t>(g[0].data() - line.data()) + g[0].size();
    }
    return out;
  };
  // Repeated pieces weight the markers, = and the quotes. \v and the non-breaking space bytes lie
  // outside RE2's \s, so they test what counts as space around =.
  const std::vector<std::string> pieces = {"data-tb", "data-tb", "-attr:", "-each", "-x", "=", "=", " ",  "\t",
                                           "\v",      "\f",      "\r",     "\"",    "\"", "'", "'", "a", "B9",
                                           "_",       ":",       "-",      "|",     "\xC2\xA0", "d", "tb"};
  // The fixed seed makes any failing line reproducible.
  std::mt19937 rng(1);
  for (int i = 0; i < 200000; i++) {
    std::string line;
    // Each line is 1 to 14 pieces long.
    for (size_t k = 1 + rng() % 14; k > 0; k--) line += pieces[rng() % pieces.size()];
    std::vector<Match> bindings, singles;
    auto onBinding = [&](const Binding& b) { bindings.push_back({std::string(b.attr), std::string(b.value), b.each}); };
    auto onSingle = [&](std::string_view v) { singles.push_back({"", std::string(v), false}); };
    detail::forEachBinding(line, onBinding);
    detail::forEachSingleQuoted(line, onSingle);
    // The line is printed as a JSON string so that control bytes are visible in the failure.
    ASSERT_EQ(bindings, reference(dq, line, true)) << json::write(json::Value(line));
    ASSERT_EQ(singles, reference(sq, line, false)) << json::write(json::Value(line));
  }
}

// Line numbers count every break before a binding, however many there are and
// wherever they fall relative to the scan's blocks.
TEST(Check, LineNumbersAfterManyBreaks) {
  // The counts sit on both sides of 16, of 4080 and of 4096, plus a few others, to cover
  // block-sized boundaries.
  for (size_t breaks : {0, 1, 15, 16, 17, 255, 4079, 4080, 4081, 4096, 10000}) {
    for (const std::string& gap : {std::string(), std::string("x"), std::string(20, 'y')}) {
      std::string src;  // bare breaks, then lines with text
      for (size_t i = 0; i < breaks; i++) src += i < breaks / 2 ? "\n" : "ab\n";
      src += gap + "data-tb='a'\n\n" + gap + "data-tb=''";
      EXPECT_EQ(Check("t", src), (Findings{singleQuoted(int64_t(breaks) + 1, "\"a\""),
                                           singleQuoted(int64_t(breaks) + 3, "\"\"")}))
          << breaks << " breaks, gap " << gap.size();
    }
  }
}

TEST(Check, SafeFromSeveralThreads) {
  std::string src;
  // Each line yields two findings: the amount warning for cart.total and the single-quoted hidden
  // binding. The boolean-attribute rule does not fire because that binding is single-quoted. 2000
  // lines give 4000 findings.
  for (int i = 0; i < 2000; i++) src += "<p data-tb=\"cart.total\" data-tb-attr:hidden='x'>\n";
  const Findings want = Check("t", src);
  ASSERT_EQ(want.size(), 4000u);
  std::vector<Findings> got(4);
  std::vector<std::thread> threads;
  // Each thread writes only its own element of got, so threads share src only for reading.
  for (auto& g : got) threads.emplace_back([&g, &src] { g = Check("t", src); });
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, want);
}

TEST(Finding, JSONKeysAndTheOptionalFix) {
  // Keys follow the struct's order, and "fix" is left out when it is empty.
  EXPECT_EQ(json::write(toJSON(at(3, W, "r", "m", "f"))),
            R"({"template":"t","line":3,"severity":"warning","rule":"r","message":"m","fix":"f"})");
  EXPECT_EQ(json::write(toJSON(at(1, E, "r", "m"))),
            R"({"template":"t","line":1,"severity":"error","rule":"r","message":"m"})");
}

TEST(IsAmountPath, Words) {
  struct C {
    std::string_view path;
    bool want;
  };
  // Only the last segment, lower-cased, is judged. unit_price and tax_rate count as amounts, but
  // compare_at_price and price_currency do not. "prices" is not a listed word, and an empty last
  // segment is never an amount.
  for (const C& c : std::initializer_list<C>{
           {"price", true},
           {"product.unit_price", true},
           {"cart.subtotal", true},
           {"order.tax_rate", true},
           {"product.Price", true},              // lower-cased
           {"product.PR\u0130CE", true},         // Unicode lower-casing: U+0130 becomes i
           {"product.compare_at_price", false},  // "at" is a non-amount word
           {"product.price_currency", false},
           {"cart.total_count", false},
           {"product.prices", false},            // not a listed word
           {"price.title", false},               // only the last segment counts
           {"product.", false},
           {"product.__due__", true},
       }) {
    EXPECT_EQ(isAmountPath(c.path), c.want) << c.path;
  }
}

TEST(EditDistance, Levenshtein) {
  struct C {
    std::string_view a, b;
    size_t want;
  };
  // The distance is counted over bytes and is symmetric, with no transposition step. "titel" to
  // "title" costs 2, and é, being two bytes, is 2 away from "e".
  for (const C& c : std::initializer_list<C>{
           {"", "", 0},
           {"title", "title", 0},
           {"", "abc", 3},
           {"abc", "", 3},
           {"titel", "title", 2},
           {"kitten", "sitting", 3},
           {"Price", "price", 1},       // case-sensitive
           {"\xc3\xa9", "e", 2},        // bytes, not characters
       }) {
    EXPECT_EQ(editDistance(c.a, c.b), c.want) << c.a << " / " << c.b;
    EXPECT_EQ(editDistance(c.b, c.a), c.want) << c.b << " / " << c.a;
  }
}

TEST(Nearest, SmallestDistanceBelowThreeFirstInOrder) {
  using Names = std::vector<std::string>;
  // Only distances below 3 qualify. The smallest wins, and on a tie the earliest candidate does.
  // An exact match (distance 0) is allowed.
  EXPECT_EQ(nearest("titel", {"vendor", "title", "tile"}), "title");  // 2 then 1: the closer wins
  EXPECT_EQ(nearest("tile", {"tiles", "title"}), "tiles");            // tie: the first
  EXPECT_EQ(nearest("prce", {"price", "prce"}), "prce");
  EXPECT_EQ(nearest("abc", {"xyz", "abcdef"}), std::nullopt);  // 3 is out of reach
  // From the empty string, "ab" is at distance 2 and qualifies.
  EXPECT_EQ(nearest("", Names{"ab", "abc"}), "ab");
  EXPECT_EQ(nearest("x", Names{}), std::nullopt);
  // A megabyte-long query is far from every short candidate and must still return promptly with
  // nothing.
  EXPECT_EQ(nearest(std::string(1 << 20, 'a'), {"a", "b"}), std::nullopt);
}

TEST(HumanList, UpToEightNames) {
  using Names = std::vector<std::string>;
  // An empty list reads "nothing". Up to eight names are joined by commas; beyond eight, the rest
  // are counted.
  EXPECT_EQ(humanList({}), "nothing");
  EXPECT_EQ(humanList({"shop"}), "shop");
  EXPECT_EQ(humanList({"a", "b", "c", "d", "e", "f", "g", "h"}), "a, b, c, d, e, f, g, h");
  EXPECT_EQ(humanList(Names{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}),
            "a, b, c, d, e, f, g, h and 2 more");
}

// --- The contract rules ----------------------------------------------------------

// product carries product and shop; line is a loop variable; variants is a list of
// variant; product has ten properties, so its listing is cut after eight.
BindingSchema contract() {
  // This contract differs from the schema tests: loop variable item names line, and product has
  // ten properties.
  auto v = json::parse(R"({
    "objects": {
      "product": {"properties": {
        "title": {"type": "string"}, "price": {"type": "integer", "money": true},
        "variants": {"type": "list", "object": "variant", "list": true},
        "handle": {}, "vendor": {}, "url": {}, "tags": {}, "images": {}, "options": {}, "sku": {}
      }},
      "shop": {"properties": {"name": {}, "ab": {}}},
      "variant": {"properties": {"price": {"money": true}}},
      "line": {"properties": {"quantity": {}}}
    },
    "kinds": {"product": ["shop", "product"]},
    "loop_vars": {"item": "line"}
  })");
  return *api::decodeBindingSchema(*v);
}

// The names are sorted by bytes and the first eight listed; the two left over are variants and
// vendor.
const std::string ProductHas =
    "product has: handle, images, options, price, sku, tags, title, url and 2 more";

Finding unknownPath(int64_t line, std::string path, std::string fix) {
  // An empty fix is used where no suggestion or listing applies.
  return at(line, E, "unknown-path",
            "\"" + path + "\" is not in the contract, so it renders empty with no error", std::move(fix));
}
// Because the contract marks this property as money, this is an error, not the name-based warning.
Finding moneyError(int64_t line, std::string path) {
  return at(line, E, "money-without-filter",
            "\"" + path + "\" is an amount in minor units, so this renders 1999 where 19.99 is meant",
            "write data-tb=\"" + path + " | money\"");
}

TEST(CheckPaths, ContractRules) {
  const schemaAdapter schema(contract());
  // The outer lambda returns a closure that captures schema by reference and the kind view by
  // value, one per kind tested.
  auto lint = [&](std::string_view kind) {
    return [&schema, kind](const std::string& src) { return CheckPaths("t", kind, src, &schema); };
  };
  // Suggestions use nearest over the parent's property names, falling back to listing them. For
  // "shop.", nearest("", {"ab", "name"}) picks "ab" at distance 2, since "name" is 4 away. A root
  // that is not carried is reported once as unbound-object, not also as an unknown path.
  expectCases(
      {
          {"known paths", "<p data-tb=\"product.title\" data-tb=\"shop.name\" data-tb=\"line.quantity\">", {}},
          {"a root the kind does not carry, not also checked as a path",
           "<p data-tb=\"cart.total\">",
           {at(1, E, "unbound-object", "\"cart\" is not bound on a product template, so this renders empty",
               "bind product, shop, or move this to a template that carries it")}},
          {"a near property", "<p data-tb=\"product.titel\">",
           {unknownPath(1, "product.titel", "did you mean product.title?")}},
          {"nothing near: the parent's properties", "<p data-tb=\"product.weight_grams\">",
           {unknownPath(1, "product.weight_grams", ProductHas)}},
          {"a trailing dot is an empty last segment", "<p data-tb=\"product.\">",
           {unknownPath(1, "product.", ProductHas)}},
          {"an empty leaf finds a short name", "<p data-tb=\"shop.\">",
           {unknownPath(1, "shop.", "did you mean shop.ab?")}},
          {"a path under a leaf has no suggestion", "<p data-tb=\"product.title.length\">",
           {unknownPath(1, "product.title.length", "")}},
          {"amounts need the filter", "<p data-tb=\"product.price\">", {moneyError(1, "product.price")}},
          {"through a list", "<p data-tb-attr:title=\"product.variants.price\">",
           {moneyError(1, "product.variants.price")}},
          {"with the filter, or as a loop", "<p data-tb=\"product.price|money\"><ul data-tb-each=\"product.price\">", {}},
          {"an unknown filter is the text rules' business", "<p data-tb=\"product.price | upper\">", {}},
          {"empty and single-quoted bindings are skipped", "<p data-tb=\" \" data-tb='nosuch.x'>", {}},
          {"lines", "\n<p data-tb=\"product.price\">\n\n<p data-tb=\"cart\">",
           {moneyError(2, "product.price"),
            at(4, E, "unbound-object", "\"cart\" is not bound on a product template, so this renders empty",
               "bind product, shop, or move this to a template that carries it")}},
      },
      lint("product"));
  // cart is not a listed kind, so any root is allowed and the list of bound objects is empty,
  // which reads "nothing".
  expectCases(
      {
          {"an unlisted kind accepts every root", "<p data-tb=\"variant.price | money\">", {}},
          {"a root that names no object", "<p data-tb=\"nosuch\">",
           {unknownPath(1, "nosuch", "bindable objects here: nothing")}},
          {"a path under such a root", "<p data-tb=\"nosuch.title\">", {unknownPath(1, "nosuch.title", "")}},
      },
      lint("cart"));
}

TEST(CheckPaths, WhileTypingSkipsAPathEndingInADot) {
  const schemaAdapter schema(contract());
  const std::string src = "<p data-tb=\"product.\" data-tb=\"product.titel\">";
  // While typing, "product." is skipped as unfinished, so only the titel finding remains.
  // CheckPaths reports both.
  EXPECT_EQ(CheckPathsWhileTyping("t", "product", src, &schema),
            (Findings{unknownPath(1, "product.titel", "did you mean product.title?")}));
  EXPECT_EQ(CheckPaths("t", "product", src, &schema).size(), 2u);
}

TEST(CheckPaths, NoResolverNoFindings) {
  // With no resolver, both forms return nothing, even for an unknown root.
  EXPECT_EQ(CheckPaths("t", "product", "<p data-tb=\"nosuch.x\">", nullptr), Findings{});
  EXPECT_EQ(CheckPathsWhileTyping("t", "product", "<p data-tb=\"nosuch.x\">", nullptr), Findings{});
}

}  // namespace
}  // namespace tb::themelint
