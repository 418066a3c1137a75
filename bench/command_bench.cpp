// Throughput of the command's outputs of one manifest through the C ABI:
// its list (`vh_print`), its JSON document (`vh_print_json`: the entries
// with their texts and relations) and its lint report (`vh_lint`), from a
// real-size manifest up to 10 MB, beside the macro's expansion of the same
// text (`vh_expand`). Reports bytes per second and nanoseconds per byte, as
// scan_bench does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/package.h"
#include "command.h"
#include "counters.h"
#include "manifests.h"

namespace {

using varnhold_bench::generated_manifest;
using varnhold_bench::typical_manifest;

using varnhold_bench::kSizes;
using varnhold_bench::set_counters;

enum class Job { Expand, Print, Json, Lint };

// One output of the text; its status.
int answer(const std::string& text, Job job) {
  if (job == Job::Expand) {
    vh_result r =
        vh_expand(text.data(), text.size(), nullptr, 0, nullptr, 0, 0);
    benchmark::DoNotOptimize(r.text);
    vh_free(r.text);
    return r.status;
  }
  const vh_package p = package_of(text);
  const vh_output o = job == Job::Print ? vh_print(&p, 1, nullptr)
                      : job == Job::Json
                          ? vh_print_json(&p, 1, nullptr)
                          : vh_lint(&p, 1, nullptr, VH_LINT_JSON);
  benchmark::DoNotOptimize(o.out);
  vh_free(o.out);
  vh_free(o.err);
  return o.status;
}

void run(benchmark::State& state, const std::string& text, Job job) {
  // An error would measure an early exit.
  if (answer(text, Job::Print) != 0) {
    std::fprintf(stderr, "benchmark manifest has no list: %.200s\n",
                 text.c_str());
    std::exit(1);
  }
  for (auto _ : state) answer(text, job);
  set_counters(state, text.size());
}

void typical(benchmark::State& state, Job job) {
  static const std::string text = typical_manifest();
  run(state, text, job);
}

void sized(benchmark::State& state, Job job) {
  run(state, generated_manifest(static_cast<std::size_t>(state.range(0))), job);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (std::size_t features : kSizes) {
    b->Arg(static_cast<int64_t>(features));
  }
  b->ArgName("features");
}

}  // namespace

BENCHMARK_CAPTURE(typical, expand, Job::Expand);
BENCHMARK_CAPTURE(typical, print, Job::Print);
BENCHMARK_CAPTURE(typical, json, Job::Json);
BENCHMARK_CAPTURE(typical, lint, Job::Lint);
BENCHMARK_CAPTURE(sized, expand, Job::Expand)->Apply(sizes);
BENCHMARK_CAPTURE(sized, print, Job::Print)->Apply(sizes);
BENCHMARK_CAPTURE(sized, json, Job::Json)->Apply(sizes);
BENCHMARK_CAPTURE(sized, lint, Job::Lint)->Apply(sizes);

BENCHMARK_MAIN();
