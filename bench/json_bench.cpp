// JSON throughput on a typical API answer: a page of product records with nested
// variants, texts with escapes and non-ASCII letters, prices, times and nulls.
#include <benchmark/benchmark.h>

#include <string>

#include "base/json.hpp"

namespace {

const std::string& apiDocument() {
  static const std::string doc = [] {
    std::string s = "{\"data\": [";
    for (int i = 0; i < 2000; ++i) {
      if (i) s += ",";
      const std::string n = std::to_string(i);
      s += "\n  {\"id\": \"prod_01HZX" + n + "QK7\", \"handle\": \"linen-shirt-" + n +
           "\", \"title\": \"Chemise en lin \\u00e9t\\u00e9 \xE2\x80\x94 No. " + n +
           "\", \"description\": \"<p>Breathable linen.\\nMachine wash \\\"cold\\\".</p>\", "
           "\"status\": \"active\", \"price_minor\": " +
           std::to_string(1999 + i) +
           ", \"compare_at_minor\": null, \"weight_kg\": 0.35, \"taxable\": true, "
           "\"created_at\": \"2024-05-01T12:34:56.123456Z\", \"tags\": [\"summer\", \"linen\", \"sale\"], "
           "\"variants\": [{\"id\": \"var_" + n +
           "a\", \"sku\": \"LS-" + n + "-S\", \"inventory\": 12, \"options\": {\"size\": \"S\"}}, "
           "{\"id\": \"var_" + n + "b\", \"sku\": \"LS-" + n +
           "-M\", \"inventory\": 0, \"options\": {\"size\": \"M\"}}], "
           "\"metafields\": {\"care\": {\"wash\": 30, \"iron\": false}}}";
    }
    s += "\n], \"page\": {\"next_cursor\": \"eyJpZCI6MjAwMH0\", \"has_more\": true}}\n";
    return s;
  }();
  return doc;
}

// Reading the document's text, in bytes of input per second. Each result lives
// until the next one is made, as in a process that keeps working: otherwise the
// allocator hands the freed tree back to the system after every parse and the loop
// measures page faults (on a fresh heap, the first parse of a process pays them).
template <class Read>
void BM_JsonRead(benchmark::State& state, Read read) {
  const std::string& doc = apiDocument();
  decltype(read(doc)) previous{};
  for (auto _ : state) {
    auto result = read(doc);
    benchmark::DoNotOptimize(result);
    previous = std::move(result);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK_CAPTURE(BM_JsonRead, parse, [](const std::string& d) { return tb::json::parse(d); });
BENCHMARK_CAPTURE(BM_JsonRead, parseKeepRaw,
                  [](const std::string& d) { return tb::json::parse(d, {.keepRaw = true}); });
BENCHMARK_CAPTURE(BM_JsonRead, valid, [](const std::string& d) { return tb::json::valid(d); });
BENCHMARK_CAPTURE(BM_JsonRead, reindent, [](const std::string& d) { return tb::json::reindent(d); });
BENCHMARK_CAPTURE(BM_JsonRead, compactText, [](const std::string& d) { return tb::json::compactText(d); });

// Writing the parsed document, in bytes of output per second.
template <class Write>
void BM_JsonWrite(benchmark::State& state, Write write) {
  const tb::json::Value v = *tb::json::parse(apiDocument());
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = write(v);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK_CAPTURE(BM_JsonWrite, compact, [](const tb::json::Value& v) { return tb::json::write(v); });
BENCHMARK_CAPTURE(BM_JsonWrite, indent, [](const tb::json::Value& v) { return tb::json::writeIndent(v); });

}  // namespace
