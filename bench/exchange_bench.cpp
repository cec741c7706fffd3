// The catalogue exchange's readers on generated files of the shared generator's shape:
// the CSV reader over a products file with quoted commas, doubled quotes and line
// breaks, and the JSON Lines side of a metafields import (each line decoded with its
// value's exact text, then compared canonically with the same value written otherwise).
// Bytes of input per second.
#include <benchmark/benchmark.h>

#include <string>

#include "base/csv.hpp"
#include "base/json.hpp"
#include "base/jsonl.hpp"

namespace {

const std::string& productsCSV() {
  static const std::string doc = [] {
    std::string s =
        "product_id,handle,title,status,description,variant_id,variant_title,sku,price_minor,currency_code,"
        "manage_inventory,allow_backorder,requires_shipping\n";
    for (int p = 1; s.size() < 16'000'000; p++) {
      const std::string n = std::to_string(p);
      for (int v = 0; v < 3; v++) {
        s += "prod_" + n + ",vintage-jacket-" + n + ",Vintage Jacket,active,";
        s += p % 3 == 0 ? "\"The \"\"Eco\"\" edition. Machine washable\"" : p % 3 == 1 ? "\"Ships fast.\n\n- Warm, \"\"really\"\"\"" : "Fits true to size.";
        s += ",var_" + n + "_" + std::to_string(v) + ",M / Olive,SKU-" + n + ",12900,EUR,true,,false\n";
      }
    }
    return s;
  }();
  return doc;
}

const std::string& metafieldLines() {
  static const std::string doc = [] {
    std::string s;
    for (int i = 0; s.size() < 16'000'000; i++) {
      s += "{\"resource_type\":\"product\",\"resource_id\":\"prod_" + std::to_string(i) +
           "\",\"namespace\":\"custom\",\"key\":\"field_" + std::to_string(i % 37) +
           "\",\"definition_id\":\"def_0001\",\"value\":";
      s += i % 3 == 0   ? "{\"unit\":\"kg\",\"value\":1.50,\"nested\":{\"tags\":[\"Red\",\"Sand\"]}}"
           : i % 3 == 1 ? "\"\\u003cb\\u003eMade\\u003c/b\\u003e \\u0026 more, \\\"quoted\\\"\\nline two\""
                        : "123456";
      s += "}\n";
    }
    return s;
  }();
  return doc;
}

void BM_CSVParse(benchmark::State& state) {
  const std::string& doc = productsCSV();
  for (auto _ : state) {
    auto t = tb::csv::parse(doc);
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_CSVParse)->Unit(benchmark::kMillisecond);

void BM_CSVWrite(benchmark::State& state) {
  auto t = tb::csv::parse(productsCSV());
  for (auto _ : state) {
    size_t total = 0;
    tb::csv::Writer w([&total](std::string_view b) -> tb::Status {
      total += b.size();
      return {};
    });
    std::vector<std::string_view> fields;
    for (size_t i = 0; i < t->size(); i++) {
      const tb::csv::Record r = (*t)[i];
      fields.clear();
      for (size_t j = 0; j < r.size(); j++) fields.push_back(r[j]);
      (void)w.write(fields);
    }
    (void)w.flush();
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * productsCSV().size()));
}
BENCHMARK(BM_CSVWrite)->Unit(benchmark::kMillisecond);

// Each line parsed keeping raw texts, its value's text taken, and compared with the
// stored text (equal bytes: the usual unchanged line).
void BM_JSONLinesUnchanged(benchmark::State& state) {
  const std::string& doc = metafieldLines();
  for (auto _ : state) {
    size_t same = 0;
    (void)tb::jsonl::readLines(doc, [&](std::string_view line, size_t) -> tb::Status {
      auto v = tb::json::parse(line, {.keepRaw = true});
      if (const tb::json::Value* value = v ? v->find("value") : nullptr)
        same += tb::jsonl::sameJSON(value->raw(), value->raw());
      return {};
    });
    benchmark::DoNotOptimize(same);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * metafieldLines().size()));
}
BENCHMARK(BM_JSONLinesUnchanged)->Unit(benchmark::kMillisecond);

// The canonical comparison when the texts differ only in form.
void BM_SameJSONReformatted(benchmark::State& state) {
  const std::string a = "{\"unit\":\"kg\",\"value\":1.50,\"nested\":{\"tags\":[\"Red\",\"Sand\"]}}";
  const std::string b = "{ \"nested\": { \"tags\": [ \"Red\", \"Sand\" ] }, \"value\": 15e-1, \"unit\": \"kg\" }";
  for (auto _ : state) benchmark::DoNotOptimize(tb::jsonl::sameJSON(a, b));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (a.size() + b.size())));
}
BENCHMARK(BM_SameJSONReformatted);

}  // namespace
