// Linter throughput over a theme's templates.
//
// With TB_BENCH_THEME naming a theme directory (for instance one made by
//   python3 ../shared/bench/gen_theme.py theme /tmp/theme --size 20MB)
// the benchmarks read its templates/*.liquid; otherwise they run on ~4 MB of
// templates generated here in the same shape (a binding every third line, some of
// them wrong). Bytes per second is the figure to read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "themelint/themelint.hpp"

namespace {

using tb::themelint::BindingProperty;
using tb::themelint::BindingSchema;

struct Template {
  std::string name;
  std::string text;
};

std::vector<Template> generated() {
  static const char* lines[] = {
      R"(    <div class="c1" data-tb="product.title">lorem ipsum</div>)",
      R"(    <span class="c2" data-tb="product.price | money">dolor</span>)",
      R"(    <a class="c3" data-tb-attr:href="product.url">sit amet</a>)",
      R"(    <ul class="c4" data-tb-each="product.variants">consectetur</ul>)",
      R"(    <p class="c5" data-tb='product.vendor'>elit</p>)",
      R"(    <p class="c6" data-tb="product.price">sed do</p>)",
      R"(    <p class="c7" data-tb="product.title | upper">tempor</p>)",
      R"(    <p class="c8" data-tb-attr:hidden="product.available">magna</p>)",
      R"(    <p class="c9" data-tb-x="product.title">aliqua</p>)",
  };
  std::mt19937 rng(7);
  std::vector<Template> out;
  for (int t = 0; t < 64; t++) {
    std::string text;
    for (int i = 1; text.size() < 64 * 1024; i++) {
      if (i % 3 == 0) {
        text += lines[rng() % std::size(lines)];
      } else {
        text += R"(    <div class="c42">lorem ipsum dolor sit amet consectetur adipiscing</div>)";
      }
      text += '\n';
    }
    out.push_back({"product-" + std::to_string(t), std::move(text)});
  }
  return out;
}

std::vector<Template> readTheme(const std::string& dir) {
  std::vector<Template> out;
  for (const auto& e : std::filesystem::directory_iterator(dir + "/templates")) {
    if (e.path().extension() != ".liquid") continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    out.push_back({e.path().stem().string(), s.str()});
  }
  std::sort(out.begin(), out.end(), [](const Template& a, const Template& b) { return a.name < b.name; });
  return out;
}

const std::vector<Template>& theme() {
  static const std::vector<Template> t = [] {
    const char* dir = std::getenv("TB_BENCH_THEME");
    return dir ? readTheme(dir) : generated();
  }();
  return t;
}

int64_t themeBytes() {
  int64_t n = 0;
  for (const auto& t : theme()) n += static_cast<int64_t>(t.text.size());
  return n;
}

// A contract that holds every path the generator writes (paths as a dotted list;
// "$" marks an amount, "*" a list). Each segment before the last is an object.
BindingSchema contract() {
  const char* paths[] = {
      "product.title", "product.handle", "product.description", "product.vendor", "product.url",
      "product.featured_image.url", "product.featured_image.alt", "product.type", "product.id",
      "product.selected_variant.title", "product.selected_variant.sku", "collection.title",
      "collection.description", "collection.url", "collection.image.url", "collection.products_count",
      "cart.note", "cart.item_count", "cart.currency.iso_code", "shop.name", "shop.description",
      "shop.url", "search.terms", "search.results_count", "page.title", "page.content", "page.handle",
      "blog.title", "blog.url", "blog.articles_count", "article.title", "article.author",
      "article.content", "article.published_at", "$product.price", "$product.compare_at_price_max",
      "$product.selected_variant.price", "$collection.products_min_price", "$cart.total_price",
      "$cart.subtotal", "$cart.total_discount", "$cart.shipping_price", "$shop.min_order_amount",
      "$search.results_min_price", "$page.price_hint", "$blog.subscription_fee", "$article.sponsor_fee",
      "*product.variants", "*product.images", "*product.tags", "*product.options",
      "*collection.products", "*collection.tags", "*cart.items", "*cart.discounts", "*shop.policies",
      "*linklists.main-menu.links", "*search.results", "*page.sections", "*blog.articles", "*blog.tags",
      "*article.comments", "*article.tags"};
  BindingSchema s;
  for (std::string_view p : paths) {
    bool money = p.starts_with('$'), list = p.starts_with('*');
    if (money || list) p.remove_prefix(1);
    std::string object(p.substr(0, p.find('.')));
    p.remove_prefix(object.size() + 1);
    for (size_t dot; (dot = p.find('.')) != std::string_view::npos; p.remove_prefix(dot + 1)) {
      std::string next(p.substr(0, dot));
      s.Objects[object].Properties[next].Object = next;
      object = next;
    }
    s.Objects[object].Properties[std::string(p)] = BindingProperty{"", "", list, money};
  }
  for (const char* k : {"product", "collection", "cart", "index", "search", "page", "blog", "article"})
    s.Kinds[k] = {k == std::string_view("index") ? "shop" : k, "shop", "linklists"};
  return s;
}

// What `theme check --offline` runs: the text rules with the amount heuristic.
void BM_Check(benchmark::State& state) {
  const auto& templates = theme();
  size_t findings = 0;
  for (auto _ : state) {
    for (const auto& t : templates) findings += tb::themelint::Check(t.name, t.text).size();
  }
  benchmark::DoNotOptimize(findings);
  state.SetBytesProcessed(state.iterations() * themeBytes());
}
BENCHMARK(BM_Check)->Unit(benchmark::kMillisecond);

// What `theme check` runs with a contract: the text rules, then the contract rules.
void BM_CheckWithContract(benchmark::State& state) {
  const tb::themelint::schemaAdapter schema(contract());
  const auto& templates = theme();
  size_t findings = 0;
  for (auto _ : state) {
    for (const auto& t : templates) {
      findings += tb::themelint::CheckSyntaxOnly(t.name, t.text).size();
      findings += tb::themelint::CheckPaths(t.name, t.name, t.text, &schema).size();
    }
  }
  benchmark::DoNotOptimize(findings);
  state.SetBytesProcessed(state.iterations() * themeBytes());
}
BENCHMARK(BM_CheckWithContract)->Unit(benchmark::kMillisecond);

}  // namespace
