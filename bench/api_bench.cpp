// The re-indent that `api` prints a body with, and the fixtures resolver.
#include <benchmark/benchmark.h>

#include <streambuf>
#include <ostream>
#include <string>

#include "base/format.hpp"
#include "base/json.hpp"
#include "cmdutil/output.hpp"
#include "fixtures/fixtures.hpp"

namespace {

// A compact API body of about `mb` megabytes: a list of product-like records.
const std::string& bodyOf(size_t mb) {
  static std::string body;
  if (!body.empty()) return body;
  body = "{\"data\":[";
  for (size_t i = 0; body.size() < mb * 1000 * 1000; i++) {
    if (i > 0) body += ',';
    body += tb::sprintf(
        "{\"id\":\"prod_%08d\",\"title\":\"Linen shirt \\u00e9 <%d>\",\"handle\":\"linen-shirt-%d\",\"price_minor\":%d,"
        "\"tags\":[\"linen\",\"summer\",null,true],\"variants\":[{\"id\":\"var_%d_0\",\"sku\":\"LS-%d-0\",\"price\":19.99},"
        "{\"id\":\"var_%d_1\",\"sku\":\"LS-%d-1\",\"price\":19.99}]}",
        i, i, i, 1999 + i % 100, i, i, i, i);
  }
  body += "]}";
  return body;
}

struct Discard : std::streambuf {
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int overflow(int c) override { return c; }
};

// writeJSON of `body` to a writer that drops what it is given.
void writeJSONLoop(benchmark::State& state, const std::string& body) {
  Discard sink;
  std::ostream out(&sink);
  for (auto _ : state) {
    auto st = tb::writeJSON(out, body);
    benchmark::DoNotOptimize(st);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}

void BM_WriteJSONBody(benchmark::State& state) { writeJSONLoop(state, bodyOf(size_t(state.range(0)))); }
BENCHMARK(BM_WriteJSONBody)->Arg(100)->Unit(benchmark::kMillisecond);

// The same records as an API that indents its answers sends them (four spaces, CRLF
// line ends): the white space between tokens is read and dropped.
void BM_WriteJSONIndentedBody(benchmark::State& state) {
  static const std::string body = [&] {
    std::string indented;
    tb::json::reindentTo(bodyOf(size_t(state.range(0))), "", "    ", [&](std::string_view piece) {
      for (char c : piece) {
        if (c == '\n') indented += '\r';
        indented += c;
      }
    });
    return indented;
  }();
  writeJSONLoop(state, body);
}
BENCHMARK(BM_WriteJSONIndentedBody)->Arg(100)->Unit(benchmark::kMillisecond);

// The check that writeJSON makes before re-indenting, alone.
void BM_ValidBody(benchmark::State& state) {
  const std::string& body = bodyOf(size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tb::json::valid(body));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(BM_ValidBody)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_ResolveFixtures(benchmark::State& state) {
  std::string text = "{\"fixtures\":[";
  for (int i = 0; i < 1000; i++) {
    if (i > 0) text += ',';
    text += tb::sprintf(
        "{\"name\":\"f%d\",\"path\":\"/products/${f%d:id}/variants\",\"params\":{\"sku\":\"${.env:SKU|S}-${f%d:id}\","
        "\"product\":\"${f%d:id}\",\"tags\":[\"${f%d:tags.0}\",2.5]}}",
        i, i == 0 ? 0 : i - 1, i == 0 ? 0 : i - 1, i == 0 ? 0 : i - 1, i == 0 ? 0 : i - 1);
  }
  text += "]}";
  auto data = tb::json::parse(R"({"id":"prod_1","tags":["a","b"]})");
  for (auto _ : state) {
    auto file = tb::fixtures::parseFixtureFile(text);
    tb::fixtures::Results results;
    results["f0"] = *data;
    const tb::fixtures::Refs refs{results, [](std::string_view) { return std::optional<std::string>(); }};
    for (const auto& f : file->fixtures) {
      auto params = tb::fixtures::resolveRefs(f.params, refs);
      auto path = tb::fixtures::resolveString(f.path, refs);
      benchmark::DoNotOptimize(tb::json::write(*params));
      benchmark::DoNotOptimize(path);
      results[f.name] = *data;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_ResolveFixtures)->Unit(benchmark::kMillisecond);

}  // namespace
