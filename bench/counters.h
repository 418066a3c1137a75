// What the benchmarks share: the feature counts of the generated manifests
// and the counters that every run reports.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

namespace varnhold_bench {

// Feature counts of the generated manifests: about 10 KB, 100 KB, 1 MB and
// 10 MB of text.
constexpr std::size_t kSizes[] = {100, 1000, 10000, 100000};

inline void set_counters(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["bytes"] = static_cast<double>(bytes);
  // Seconds per byte, shown by the console reporter in nanoseconds.
  state.counters["per_byte"] =
      benchmark::Counter(static_cast<double>(bytes),
                         benchmark::Counter::kIsIterationInvariantRate |
                             benchmark::Counter::kInvert);
}

}  // namespace varnhold_bench
