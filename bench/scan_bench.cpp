// Throughput of the manifest scanner (`process_toml`, scan and render) and of
// the documentation comment probe (`has_doc_comments`), from a real-size
// manifest up to 10 MB. Each run reports bytes per second and nanoseconds per
// byte; the latter stays flat when the work is one pass over the text. The
// calls are those of the core (varnhold.h), which the macro runs through the
// C ABI, so that the same program also runs against the archive that the
// crate's build script made.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "counters.h"
#include "manifests.h"
#include "varnhold.h"

namespace {

using varnhold_bench::copies_manifest;
using varnhold_bench::generated_manifest;
using varnhold_bench::typical_manifest;

using varnhold_bench::kSizes;
using varnhold_bench::set_counters;

varnhold::Text view(const std::string& s) {
  return varnhold::Text(s.data(), s.size());
}

// A failed scan would measure an early exit, not the pass over the text; a
// list without `needle`, work that was not done.
void require_success(const std::string& text,
                     const varnhold::RenderOptions& options,
                     const char* needle) {
  const varnhold::Result result = varnhold::process_toml(view(text), options);
  const varnhold::Text out = result.text.text();
  if (!result.ok ||
      out.find(varnhold::Text(needle, strlen(needle))) == varnhold::npos) {
    std::fprintf(stderr, "benchmark manifest does not scan: %.*s\n",
                 static_cast<int>(out.size), out.data);
    std::exit(1);
  }
}

void run_process_toml(benchmark::State& state, const std::string& text,
                      const varnhold::RenderOptions& options = {},
                      const char* needle = "**`") {
  require_success(text, options, needle);
  for (auto _ : state) {
    varnhold::Result result = varnhold::process_toml(view(text), options);
    benchmark::DoNotOptimize(result.text.text().data);
  }
  set_counters(state, text.size());
}

void run_has_doc_comments(benchmark::State& state, const std::string& text,
                          bool expected) {
  if (varnhold::has_doc_comments(view(text)) != expected) {
    std::fprintf(stderr, "probe answers %s on a benchmark manifest\n",
                 expected ? "false" : "true");
    std::exit(1);
  }
  for (auto _ : state) {
    bool found = varnhold::has_doc_comments(view(text));
    benchmark::DoNotOptimize(found);
  }
  set_counters(state, text.size());
}

void BM_process_toml_typical(benchmark::State& state) {
  static const std::string text = typical_manifest();
  run_process_toml(state, text);
}

void BM_process_toml(benchmark::State& state) {
  const std::string text =
      generated_manifest(static_cast<std::size_t>(state.range(0)));
  run_process_toml(state, text);
}

// Many list lines of one name, each reached by the default walk many times:
// the plain list, then the list that marks what is on by default through
// another feature. The walk marks each name once, so the second costs a
// small multiple of the first at every size.
void BM_process_toml_copies(benchmark::State& state) {
  const std::string text =
      copies_manifest(static_cast<std::size_t>(state.range(0)));
  run_process_toml(state, text);
}

void BM_process_toml_copies_implied_defaults(benchmark::State& state) {
  const std::string text =
      copies_manifest(static_cast<std::size_t>(state.range(0)));
  const varnhold::RenderOptions options =
      varnhold::render_options(nullptr, VH_IMPLIED_DEFAULTS);
  run_process_toml(state, text, options, "*(enabled by default via `all`)*");
}

// The manifest whose documentation lines come first: the probe stops there.
void BM_has_doc_comments_typical(benchmark::State& state) {
  static const std::string text = typical_manifest();
  run_has_doc_comments(state, text, true);
}

// Without documentation lines the probe reads the whole text, as it does for
// a published `Cargo.toml` before the macro turns to `Cargo.toml.orig`.
void BM_has_doc_comments_whole(benchmark::State& state) {
  const std::string text =
      generated_manifest(static_cast<std::size_t>(state.range(0)), false);
  run_has_doc_comments(state, text, false);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (std::size_t features : kSizes) {
    b->Arg(static_cast<int64_t>(features));
  }
  b->ArgName("features");
}

void copies(benchmark::internal::Benchmark* b) {
  for (std::size_t n : {1000, 10000, 40000}) b->Arg(static_cast<int64_t>(n));
  b->ArgName("copies")->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_process_toml_typical);
BENCHMARK(BM_process_toml)->Apply(sizes);
BENCHMARK(BM_process_toml_copies)->Apply(copies);
BENCHMARK(BM_process_toml_copies_implied_defaults)->Apply(copies);
BENCHMARK(BM_has_doc_comments_typical);
BENCHMARK(BM_has_doc_comments_whole)->Apply(sizes);

BENCHMARK_MAIN();
