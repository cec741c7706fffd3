// The stages of `types` on a YAML OpenAPI document, each alone: libyaml pulling the
// events and nothing else (the floor of any reader built on it), the YAML reader's
// value tree, the OpenAPI model (Parse), and each generator on the parsed model.
//
// With TB_BENCH_OPENAPI naming a document (bench/types.sh passes GitHub's REST
// description converted to block YAML) the benchmarks read it; otherwise they run on
// a document of about 4 MB generated here in the same shape. Milliseconds per
// iteration is the figure to read.
#include <benchmark/benchmark.h>
#include <yaml.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "gen/gen.hpp"
#include "openapi/openapi.hpp"
#include "yaml/yaml.hpp"

namespace {

std::string generated() {
  std::string s = "openapi: 3.0.3\ninfo:\n  title: \"Bench\"\n  version: \"1.0\"\npaths:\n";
  for (int i = 0; i < 1500; i++) {
    const std::string n = std::to_string(i);
    s += "  \"/api/v1/things" + n + "/{id}\":\n    get:\n      operationId: getThing" + n +
         "\n      summary: \"Get thing " + n + "\"\n      parameters:\n      - name: id\n        in: path\n"
         "        required: true\n        schema:\n          type: string\n      responses:\n        '200':\n"
         "          description: OK\n          content:\n            application/json:\n              schema:\n"
         "                $ref: \"#/components/schemas/thing" + n + "\"\n        '404':\n          description: "
         "\"Not found\"\n";
  }
  s += "components:\n  schemas:\n";
  for (int i = 0; i < 1500; i++) {
    const std::string n = std::to_string(i);
    s += "    thing" + n + ":\n      type: object\n      description: \"A thing, number " + n +
         "\"\n      required:\n      - id\n      - name\n      properties:\n        id:\n          type: integer\n"
         "          format: int64\n          example: 42\n        name:\n          type: string\n"
         "          description: \"The name\"\n        price:\n          type: number\n          nullable: true\n"
         "        tags:\n          type: array\n          items:\n            type: string\n            enum:\n"
         "            - a\n            - b\n        created_at:\n          type:\n          - string\n"
         "          - \"null\"\n          format: date-time\n";
  }
  return s;
}

const std::string& document() {
  static const std::string doc = [] {
    if (const char* path = std::getenv("TB_BENCH_OPENAPI")) {
      std::ifstream in(path, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      return ss.str();
    }
    return generated();
  }();
  return doc;
}

const tb::openapi::Document& parsed() {
  static const tb::openapi::Document doc = [] {
    auto d = tb::openapi::Parse(document());
    if (!d) std::abort();
    return std::move(*d);
  }();
  return doc;
}

void BM_TypesLibyamlEvents(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    yaml_parser_t parser;
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    size_t events = 0;
    for (;;) {
      yaml_event_t ev;
      if (!yaml_parser_parse(&parser, &ev)) std::abort();
      const bool end = ev.type == YAML_STREAM_END_EVENT;
      yaml_event_delete(&ev);
      events++;
      if (end) break;
    }
    yaml_parser_delete(&parser);
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_TypesLibyamlEvents)->Unit(benchmark::kMillisecond);

void BM_TypesYamlValue(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto v = tb::yaml::parse(text);
    if (!v) std::abort();
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_TypesYamlValue)->Unit(benchmark::kMillisecond);

void BM_TypesParse(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto d = tb::openapi::Parse(text);
    if (!d) std::abort();
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_TypesParse)->Unit(benchmark::kMillisecond);

template <class Generate>
void BM_TypesGenerate(benchmark::State& state, Generate generate) {
  const tb::openapi::Document& doc = parsed();
  size_t bytes = 0;
  for (auto _ : state) {
    auto text = generate(doc, "tamborel", "");
    if (!text) std::abort();
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK_CAPTURE(BM_TypesGenerate, typescript, tb::gen::TypeScript)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TypesGenerate, go, tb::gen::Go)->Unit(benchmark::kMillisecond);

}  // namespace
