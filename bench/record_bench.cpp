// Throughput of the command's record of a manifest (`vh_record`: the scan,
// the list, the entries with their texts and relations, the lint findings
// and the JSON), from a real-size manifest up to 10 MB, beside the macro's
// expansion of the same text (`vh_expand`). Reports bytes per second and
// nanoseconds per byte, as scan_bench does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "command.h"
#include "counters.h"
#include "manifests.h"

namespace {

using varnhold_bench::generated_manifest;
using varnhold_bench::typical_manifest;

using varnhold_bench::kSizes;
using varnhold_bench::set_counters;

// A record of a failed scan would measure an early exit.
void require_list(const std::string& text) {
  vh_result r = vh_record(text.data(), text.size(), nullptr, 0, nullptr, 0, 0);
  const std::string record(r.text, r.len);
  vh_free(r.text);
  if (record.find("\"error\":null,\"list\":\"") == std::string::npos) {
    std::fprintf(stderr, "benchmark manifest has no list: %.200s\n",
                 record.c_str());
    std::exit(1);
  }
}

void run(benchmark::State& state, const std::string& text,
         vh_result (*call)(const char*, size_t, const char*, size_t,
                           const char*, size_t, unsigned)) {
  require_list(text);
  for (auto _ : state) {
    vh_result r = call(text.data(), text.size(), nullptr, 0, nullptr, 0, 0);
    benchmark::DoNotOptimize(r.text);
    vh_free(r.text);
  }
  set_counters(state, text.size());
}

void BM_record_typical(benchmark::State& state) {
  static const std::string text = typical_manifest();
  run(state, text, vh_record);
}

void BM_expand_typical(benchmark::State& state) {
  static const std::string text = typical_manifest();
  run(state, text, vh_expand);
}

void BM_record(benchmark::State& state) {
  run(state, generated_manifest(static_cast<std::size_t>(state.range(0))),
      vh_record);
}

void BM_expand(benchmark::State& state) {
  run(state, generated_manifest(static_cast<std::size_t>(state.range(0))),
      vh_expand);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (std::size_t features : kSizes) {
    b->Arg(static_cast<int64_t>(features));
  }
  b->ArgName("features");
}

}  // namespace

BENCHMARK(BM_record_typical);
BENCHMARK(BM_expand_typical);
BENCHMARK(BM_record)->Apply(sizes);
BENCHMARK(BM_expand)->Apply(sizes);

BENCHMARK_MAIN();
