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
#include "catalogue/csv_file.hpp"
#include "catalogue/snapshot.hpp"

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

// A store that holds the catalogue of `file` as the export wrote it (cells untrimmed,
// so the cells with surrounding spaces are listed as edits, as against a real store).
void fillStore(const tb::CSVFile& file, tb::ProductSnapshot& store) {
  auto col = [&file](std::string_view name) { return file.index.find(name)->second; };
  tb::api::Product p;
  auto flush = [&] {
    if (!p.ID.empty()) store.add(p);
    p = {};
  };
  for (size_t i = 0; i < file.rows(); i++) {
    const tb::csv::Record r = file.row(i);
    if (r[col("product_id")] != p.ID) {
      flush();
      p.ID = r[col("product_id")];
      p.Handle = r[col("handle")];
      p.Title = r[col("title")];
      p.Description = std::string(r[col("description")]);
    }
    tb::api::Variant& v = p.Variants.emplace_back();
    v.ID = r[col("variant_id")];
    v.Title = r[col("variant_title")];
    v.SKU = std::string(r[col("sku")]);
    v.PriceMinor = std::stoll(std::string(r[col("price_minor")]));
    v.ManageInventory = r[col("manage_inventory")] == "true";
    v.AllowBackorder = r[col("allow_backorder")] == "true";
  }
  flush();
  store.index();
}

// What products import does between reading the file and listing its edits: the CSV
// parsed from memory and every row compared with an in-memory store of the same
// catalogue. Bytes of CSV per second.
void BM_ProductsParseAndCompare(benchmark::State& state) {
  const std::string& doc = productsCSV();
  auto reference = tb::parseCSVFile(doc, "products.csv");
  size_t edits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<tb::ProductSnapshot>();
    fillStore(*reference, *store);
    std::string copy = doc;
    state.ResumeTiming();
    auto file = tb::parseCSVFile(std::move(copy), "products.csv");
    auto diffed = tb::diffProducts(*file, *store);
    edits = diffed->size();
    benchmark::DoNotOptimize(edits);
    state.PauseTiming();
    file = tb::CSVFile{};
    store.reset();
    state.ResumeTiming();
  }
  state.counters["edits"] = static_cast<double>(edits);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ProductsParseAndCompare)->Unit(benchmark::kMillisecond);

// What metafields import does between reading the file and listing its changes: every
// line decoded, looked up in an in-memory store of the same metafields and compared
// canonically (equal texts, the usual unchanged line). Bytes of JSON Lines per second.
void BM_MetafieldsParseAndCompare(benchmark::State& state) {
  const std::string& doc = metafieldLines();
  tb::MetafieldSnapshot store;
  {
    std::vector<tb::MetafieldLine> lines;
    tb::TextArena arena;
    (void)tb::readMetafieldLines("metafields.jsonl", doc, lines, arena);
    for (const tb::MetafieldLine& l : lines) store.add(l.metafield());
    store.index();
  }
  size_t differ = 0;
  for (auto _ : state) {
    std::vector<tb::MetafieldLine> lines;
    tb::TextArena arena;
    (void)tb::readMetafieldLines("metafields.jsonl", doc, lines, arena);
    differ = 0;
    for (const tb::MetafieldLine& m : lines) {
      auto found = store.find(m.ResourceType, m.ResourceID, m.Namespace, m.Key);
      differ += !found || !tb::jsonl::sameJSON(*found, m.Value);
    }
    benchmark::DoNotOptimize(differ);
  }
  state.counters["differ"] = static_cast<double>(differ);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_MetafieldsParseAndCompare)->Unit(benchmark::kMillisecond);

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
