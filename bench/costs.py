#!/usr/bin/env python3
"""What varnhold costs a user's build, side by side with the floor.

The floor is a do-nothing proc-macro crate in plain Rust, written and built
here for the purpose: its macro expands to an empty string literal. One run
measures, for varnhold and for the floor:

1. expansion overhead: rustc's time for a crate whose root holds
   `#![doc = MACRO!()]`, minus its time for the same crate with `#![doc = ""]`
   (same `--extern`, same manifest; the median of the differences of runs
   made one after the other), with the macro built in debug and in release;
   beside it, the time that dlopen takes for the macro's shared object, and
   the cost of one call once the object is loaded (a crate with 1000 calls
   against the same crate with empty docs), the two parts of the overhead
   that can be told apart from rustc's own run-to-run noise;
2. the clean build of the macro crate itself, from `cargo build --timings`:
   the `cc` crate, the build script's compile, its run (the C++ compile) and
   the Rust binding, in debug and in release. The critical path is the build
   script's compile, its run and the binding, which follow one another; the
   `cc` crate is left out of it (most dependency graphs build it anyway) and
   shown on its own line;
3. unless --no-scanner: the scanner benchmarks (Google Benchmark) linked
   against the C++ objects that the build script made, i.e. the scanner as
   the macro runs it, beside the same benchmarks at -O2.

Both crates are used as a registry dependency is: a crate depending on them,
built without incremental compilation. Figures are medians; ratios are
varnhold over the floor.

    bench/costs.py [--runs 41] [--builds 5] [--work DIR] [--json FILE]
"""

import argparse
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]

# `cc` comes from Debian's directory registry when that is installed (this
# project's machines cannot reach crates.io); otherwise cargo uses crates.io.
REGISTRY = Path("/usr/share/cargo/registry")
CARGO_CONFIG = (
    [
        "--offline",
        "--config",
        'source.crates-io.replace-with="vendored"',
        "--config",
        f"source.vendored.directory={json.dumps(str(REGISTRY))}",
    ]
    if REGISTRY.is_dir()
    else []
)

# A manifest of real size: package metadata, documented features in groups,
# optional dependencies. The user crates below carry it; varnhold reads it.
FEATURES = """
[features]
#! Feature flags of this crate. Most users want the defaults.

## The features that a desktop application needs.
default = ["std", "raster", "glyphs"]

## Use the standard library. Without it the crate needs `alloc` only.
std = []
## Heap allocation without the standard library.
alloc = []

#! ### Rendering

## The software rasteriser, always available.
raster = []
## Glyph atlases for text labels, built from TrueType fonts.
glyphs = ["raster"]
## Anti-aliased strokes. Costs about a third of the rasteriser's speed.
antialias = ["raster"]
## Rendering on the GPU.
##
## Needs a device with compute shaders.
gpu = ["raster"]
## Colour management with ICC profiles.
icc = []

#! ### Sources

## Tiles read from MBTiles files.
mbtiles = []
## Tiles fetched over HTTP, with a disk cache.
http = [
    "std", # the client needs threads
]
## Vector tiles in the protobuf format.
mvt = []
## GeoJSON input.
geojson = ["std"]

#! ### Integration

## Spans and events for tracing.
tracing = []
## Parallel tile rendering on a thread pool.
rayon = ["std"]

#! ### Unstable
#! These features may change in any release.

## SIMD paths of the rasteriser (nightly only).
nightly-simd = []
## Experimental hill shading from elevation tiles.
hillshade = ["raster"]
"""


def user_manifest(name, dependency):
    return f"""[package]
name = "{name}"
version = "0.3.1"
edition = "2021"
description = \"\"\"
A crate that documents its features with a proc macro.
\"\"\"
license = "MIT OR Apache-2.0"
keywords = ["map", "tiles", "rendering"]
categories = ["graphics", "rendering"]
publish = false

[workspace]

[dependencies]
{dependency}
{FEATURES}
[package.metadata.docs.rs]
all-features = true
"""


FLOOR_MANIFEST = """[package]
name = "floor"
version = "0.1.0"
edition = "2021"
publish = false

[workspace]

[lib]
proc-macro = true
"""

FLOOR_LIB = """//! A proc macro that does nothing: the floor that varnhold is measured against.
extern crate proc_macro;

use proc_macro::{Literal, TokenStream, TokenTree};

#[proc_macro]
pub fn floor(_input: TokenStream) -> TokenStream {
    TokenTree::Literal(Literal::string("")).into()
}
"""

# name: (crate, call, dependency line); the varnhold line is set by main.
MACROS = {
    "varnhold": ("varnhold", "varnhold::varnhold!()", None),
    "floor": ("floor", "floor::floor!()", 'floor = { path = "../floor" }'),
}

LOADER = r"""
#include <dlfcn.h>
#include <stdio.h>
#include <time.h>

/* Nanoseconds that dlopen takes for one shared object, as rustc opens a
   proc macro. */
int main(int argc, char **argv) {
  struct timespec a, b;
  if (argc != 2) return 2;
  clock_gettime(CLOCK_MONOTONIC, &a);
  void *handle = dlopen(argv[1], RTLD_LAZY | RTLD_LOCAL);
  clock_gettime(CLOCK_MONOTONIC, &b);
  if (!handle) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  printf("%ld\n", (long)(b.tv_sec - a.tv_sec) * 1000000000L +
                       (b.tv_nsec - a.tv_nsec));
  return 0;
}
"""


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


def make_fixtures(work):
    write(work / "floor" / "Cargo.toml", FLOOR_MANIFEST)
    write(work / "floor" / "src" / "lib.rs", FLOOR_LIB)
    for name, (crate, call, dependency) in MACROS.items():
        user = work / f"user-{name}"
        write(user / "Cargo.toml", user_manifest(f"user-{name}", dependency))
        write(user / "src" / "lib.rs", f"#![doc = {call}]\n")
        write(user / "empty.rs", '#![doc = ""]\n')


def build_env():
    env = dict(os.environ)
    # As for a dependency from a registry: no incremental compilation.
    env["CARGO_INCREMENTAL"] = "0"
    env.pop("RUSTFLAGS", None)
    env.pop("CARGO_BUILD_RUSTFLAGS", None)
    return env


def unit_data(timings_html):
    """The unit records of a `cargo build --timings` report."""
    text = timings_html.read_text()
    match = re.search(r"const UNIT_DATA = (\[.*?\]);\n", text, re.S)
    if not match:
        sys.exit(f"no unit data in {timings_html}")
    return json.loads(match.group(1))


def clean_build(work, name, release):
    """One clean build of user-NAME; the durations of the macro crate's units."""
    user = work / f"user-{name}"
    target = work / f"target-{name}-{'release' if release else 'debug'}"
    shutil.rmtree(target, ignore_errors=True)
    command = ["cargo", "build", "--timings", "--quiet", *CARGO_CONFIG]
    if release:
        command.append("--release")
    env = build_env()
    env["CARGO_TARGET_DIR"] = str(target)
    start = time.perf_counter()
    subprocess.run(command, cwd=user, env=env, check=True)
    wall = time.perf_counter() - start
    crate = MACROS[name][0]
    units = {}
    for unit in unit_data(target / "cargo-timings" / "cargo-timing.html"):
        if unit["name"] == "cc":
            units["cc"] = unit["duration"]
        elif unit["name"] == crate:
            kind = unit["target"].strip()
            key = {"": "lib", "build-script": "script", "build-script (run)": "run"}.get(kind)
            if key:
                units[key] = unit["duration"]
    units["path"] = units.get("script", 0) + units.get("run", 0) + units["lib"]
    units["wall"] = wall
    return units, target


def macro_library(target, crate, release):
    deps = target / ("release" if release else "debug") / "deps"
    found = sorted(deps.glob(f"lib{crate}-*.so")) + sorted(deps.glob(f"lib{crate}-*.dylib"))
    found += sorted(deps.glob(f"{crate}-*.dll"))
    if not found:
        sys.exit(f"no proc-macro library for {crate} in {deps}")
    return found[0], deps


def run_timed(command, env):
    """Wall and CPU (user + system) seconds of one command."""
    start = time.perf_counter()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed: {' '.join(map(str, command))}")
    return wall, usage.ru_utime + usage.ru_stime


def expansion_overhead(work, libraries, runs):
    """Median rustc times per (macro, with call / empty doc), interleaved."""
    out = Path(tempfile.mkdtemp(prefix="costs-rustc-", dir=work))
    variants = []
    for name, (library, deps) in libraries.items():
        crate = MACROS[name][0]
        user = work / f"user-{name}"
        for kind, source in (("call", user / "src" / "lib.rs"), ("empty", user / "empty.rs")):
            command = [
                "rustc", "--crate-name", "user", "--edition", "2021",
                "--crate-type", "lib", "--emit=metadata", "--out-dir", str(out),
                "--extern", f"{crate}={library}", "-L", f"dependency={deps}",
                str(source),
            ]
            env = dict(os.environ, CARGO_MANIFEST_DIR=str(user), CARGO_PKG_NAME=f"user-{name}")
            variants.append(((name, kind), command, env))
    samples = {key: ([], []) for key, _, _ in variants}
    for _ in range(3):  # warm the page cache
        for _, command, env in variants:
            run_timed(command, env)
    for round_ in range(runs):
        # Every other round in the reverse order, so that neither variant
        # always runs first.
        for key, command, env in variants if round_ % 2 == 0 else variants[::-1]:
            wall, cpu = run_timed(command, env)
            samples[key][0].append(wall)
            samples[key][1].append(cpu)
    shutil.rmtree(out, ignore_errors=True)
    # The overhead is the median of the differences within each round: the
    # two runs of a round are next to each other in time, so a load that
    # comes and goes on the machine falls on both.
    result = {}
    for name in libraries:
        call_wall, call_cpu = samples[(name, "call")]
        empty_wall, empty_cpu = samples[(name, "empty")]
        result[name] = {
            "call": statistics.median(call_wall),
            "empty": statistics.median(empty_wall),
            "overhead": statistics.median(c - e for c, e in zip(call_wall, empty_wall)),
            "overhead_spread": median_spread([c - e for c, e in zip(call_wall, empty_wall)]),
            "overhead_cpu": statistics.median(c - e for c, e in zip(call_cpu, empty_cpu)),
        }
    return result


def median_spread(values, resamples=400):
    """Half the width of a 90 % bootstrap interval of the median: how far the
    median of another run of the same length may land from this one."""
    rng = random.Random(1)
    medians = sorted(
        statistics.median(rng.choices(values, k=len(values))) for _ in range(resamples))
    return (medians[int(0.95 * resamples) - 1] - medians[int(0.05 * resamples)]) / 2


def per_call(work, libraries, calls=1000, runs=9):
    """Median cost of one call, with the object already loaded: a crate with
    `calls` documented modules whose docs come from the macro, against the
    same crate with empty docs."""
    out = Path(tempfile.mkdtemp(prefix="costs-calls-", dir=work))
    result = {}
    for name, (library, deps) in libraries.items():
        crate, call, _ = MACROS[name]
        user = work / f"user-{name}"
        times = {}
        for kind, doc in (("call", call), ("empty", '""')):
            source = out / f"{name}-{kind}.rs"
            source.write_text("".join(f"#[doc = {doc}] pub mod m{i} {{}}\n" for i in range(calls)))
            command = [
                "rustc", "--crate-name", "calls", "--edition", "2021",
                "--crate-type", "lib", "--emit=metadata", "--out-dir", str(out),
                "--extern", f"{crate}={library}", "-L", f"dependency={deps}", str(source),
            ]
            env = dict(os.environ, CARGO_MANIFEST_DIR=str(user))
            times[kind] = statistics.median(run_timed(command, env)[0] for _ in range(runs))
        result[name] = (times["call"] - times["empty"]) / calls
    shutil.rmtree(out, ignore_errors=True)
    return result


def load_times(work, libraries, runs):
    """Median dlopen time of each macro's object, each in a fresh process that
    has already loaded what rustc has (the C library, libgcc_s)."""
    compiler = shutil.which("cc")
    if not compiler:
        return None
    source = work / "loader.c"
    program = work / "loader"
    source.write_text(LOADER)
    built = subprocess.run(
        [compiler, "-O2", "-o", str(program), str(source), "-ldl",
         "-Wl,--no-as-needed", "-lgcc_s", "-lm"],
        capture_output=True,
    )
    if built.returncode != 0:
        return None
    samples = {name: [] for name in libraries}
    for _ in range(runs):
        for name, (library, _) in libraries.items():
            output = subprocess.run([str(program), str(library)], capture_output=True, text=True)
            if output.returncode != 0:
                return None
            samples[name].append(int(output.stdout) / 1e9)
    return {name: statistics.median(times) for name, times in samples.items()}


def needed_libraries(library):
    """The shared libraries that the macro's object asks the loader for."""
    try:
        dynamic = subprocess.run(
            ["readelf", "-d", str(library)], capture_output=True, text=True, check=True
        ).stdout
    except (OSError, subprocess.CalledProcessError):
        return []
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)


def scanner(work, archive, crate_dir):
    """Scanner benchmarks: the crate's C++ as built and at -O2, side by side.

    `archive` is the build script's archive or its objects (a CMake list)."""
    if not shutil.which("cmake"):
        return None
    build = work / "cmake"
    source = crate_dir if (crate_dir / "bench" / "CMakeLists.txt").is_file() else REPO
    configure = [
        "cmake", "-S", str(source), "-B", str(build), "-DVARNHOLD_BENCH=ON",
        "-DVARNHOLD_TESTS=OFF", "-DVARNHOLD_CLI=OFF", "-DCMAKE_BUILD_TYPE=Release",
        f"-DVARNHOLD_BENCH_CRATE_LIB={archive}",
    ]
    if shutil.which("ninja"):
        configure += ["-G", "Ninja"]
    subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(
        ["cmake", "--build", str(build), "--target", "scan_bench", "scan_bench_crate"],
        check=True, stdout=subprocess.DEVNULL,
    )
    results = {}
    for program in ("scan_bench_crate", "scan_bench"):
        output = subprocess.run(
            [str(build / "bench" / program), "--benchmark_format=json",
             "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
            check=True, capture_output=True, text=True,
        ).stdout
        for bench in json.loads(output)["benchmarks"]:
            if bench.get("aggregate_name") != "median":
                continue
            name = bench["run_name"]
            unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[bench["time_unit"]]
            seconds = bench["real_time"] * unit
            results.setdefault(name, {})[program] = (seconds, bench["bytes"])
    return results


def ms(seconds):
    return f"{seconds * 1e3:8.2f} ms"


def ratio(a, b):
    return f"{a / b:6.2f}x" if b > 0 else "     -"


def size_name(bytes_):
    return f"{bytes_ / 1e6:.1f} MB" if bytes_ >= 1e6 else f"{bytes_ / 1e3:.1f} KB"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=201, help="rustc runs per variant")
    parser.add_argument("--builds", type=int, default=5, help="clean builds per crate and profile")
    parser.add_argument("--work", type=Path, help="work directory (default: a temporary one)")
    parser.add_argument("--json", type=Path, help="also write the figures to this file")
    parser.add_argument("--no-scanner", action="store_true", help="skip the scanner benchmarks")
    parser.add_argument("--crate", type=Path, default=REPO,
                        help="the varnhold sources to measure (default: this checkout)")
    args = parser.parse_args()
    crate_dir = args.crate.resolve()
    MACROS["varnhold"] = MACROS["varnhold"][:2] + (
        f"varnhold = {{ path = {json.dumps(str(crate_dir))} }}",)

    work = args.work or Path(tempfile.mkdtemp(prefix="varnhold-costs-"))
    work = work.resolve()
    work.mkdir(parents=True, exist_ok=True)
    make_fixtures(work)
    report = {"runs": args.runs, "builds": args.builds, "builds_by_profile": {}}

    print(f"work directory: {work}", file=sys.stderr)
    libraries = {"debug": {}, "release": {}}
    targets = {}
    for profile in ("debug", "release"):
        samples = {name: [] for name in MACROS}
        for _ in range(args.builds):
            for name in MACROS:  # interleaved, so drift hits both alike
                units, target = clean_build(work, name, profile == "release")
                samples[name].append(units)
                targets[(name, profile)] = target
        report["builds_by_profile"][profile] = {
            name: {key: statistics.median(s[key] for s in runs) for key in runs[0]}
            for name, runs in samples.items()
        }
        for name in MACROS:
            library = macro_library(targets[(name, profile)], MACROS[name][0], profile == "release")
            libraries[profile][name] = library

    overhead = {}
    for profile in ("debug", "release"):
        overhead[profile] = expansion_overhead(work, libraries[profile], args.runs)
    report["expansion"] = overhead
    loads = {profile: load_times(work, libraries[profile], args.runs) for profile in libraries}
    report["load"] = loads
    calls = {profile: per_call(work, libraries[profile]) for profile in libraries}
    report["per_call"] = calls

    objects = {}
    for profile in ("debug", "release"):
        for name in MACROS:
            library = libraries[profile][name][0]
            objects[f"{name} {profile}"] = {
                "size": library.stat().st_size,
                "needed": needed_libraries(library),
            }
    report["objects"] = objects

    scan = None
    if not args.no_scanner:
        # The build script leaves an archive (older trees) or the objects
        # that it links as they are.
        out_dirs = sorted((targets[("varnhold", "debug")] / "debug" / "build").glob(
            "varnhold-*/out"))
        for out_dir in out_dirs:
            archive = out_dir / "libvarnhold_core.a"
            object_files = sorted(out_dir.glob("*.o"))
            if archive.is_file():
                scan = scanner(work, str(archive), crate_dir)
            elif object_files:
                scan = scanner(work, ";".join(map(str, object_files)), crate_dir)
            else:
                continue
            break
    report["scanner"] = scan

    # ------------------------------------------------------------ the table
    print(f"\nvarnhold ({crate_dir}) against a do-nothing proc macro in plain Rust\n"
          f"(medians: {args.runs} rustc runs, {args.builds} clean builds each)\n")
    print(f"{'':44}{'varnhold':>11}{'floor':>11}{'ratio':>8}")
    for profile in ("debug", "release"):
        o = overhead[profile]
        print(f"expansion overhead, macro built in {profile:<9} "
              f"{ms(o['varnhold']['overhead'])}  {ms(o['floor']['overhead'])}  "
              f"{ratio(o['varnhold']['overhead'], o['floor']['overhead'])}")
        print(f"  give or take (90 % interval of a median){'':3}"
              f"{ms(o['varnhold']['overhead_spread'])}  {ms(o['floor']['overhead_spread'])}")
        print(f"  same, CPU time{'':29}"
              f"{ms(o['varnhold']['overhead_cpu'])}  {ms(o['floor']['overhead_cpu'])}  "
              f"{ratio(o['varnhold']['overhead_cpu'], o['floor']['overhead_cpu'])}")
        print(f"  rustc with the call{'':24}"
              f"{ms(o['varnhold']['call'])}  {ms(o['floor']['call'])}")
        call = calls[profile]
        print(f"  one call, object loaded (1000 calls){'':7}"
              f"{call['varnhold'] * 1e6:8.1f} us  {call['floor'] * 1e6:8.1f} us  "
              f"{ratio(call['varnhold'], call['floor'])}")
        load = loads[profile]
        if load:
            print(f"  dlopen of the macro's object{'':15}"
                  f"{ms(load['varnhold'])}  {ms(load['floor'])}  "
                  f"{ratio(load['varnhold'], load['floor'])}")
    print()
    for profile in ("debug", "release"):
        b = report["builds_by_profile"][profile]
        v, f = b["varnhold"], b["floor"]
        print(f"clean build ({profile}), critical path{'':<{12 - len(profile)}}"
              f"{ms(v['path'])}  {ms(f['path'])}  {ratio(v['path'], f['path'])}")
        print(f"  build script, compile{'':22}{ms(v.get('script', 0))}")
        print(f"  build script, run (the C++ compile){'':8}{ms(v.get('run', 0))}")
        print(f"  Rust binding (the proc-macro crate){'':8}{ms(v['lib'])}  {ms(f['lib'])}")
        print(f"  the cc crate, not in the path{'':14}{ms(v.get('cc', 0))}")
        print(f"  cargo build, whole (user crate too){'':8}{ms(v['wall'])}  {ms(f['wall'])}")
    print()
    for key, info in objects.items():
        needed = ", ".join(info["needed"]) or "-"
        print(f"shared object {key:<16} {info['size'] / 1e6:6.2f} MB  needs: {needed}")
    if scan:
        print(f"\n{'scanner':44}{'as built':>11}{'-O2':>11}{'':>4}{'bytes/s as built'}")
        for name, result in scan.items():
            if "scan_bench_crate" not in result:
                continue
            crate_time, size = result["scan_bench_crate"]
            o2_time = result.get("scan_bench", (0, size))[0]
            label = re.sub(r"^BM_", "", name).replace("/features:", " ")
            time_text = lambda t: f"{t * 1e6:8.1f} us" if t < 1e-2 else ms(t)
            print(f"{label + ' (' + size_name(size) + ')':44}{time_text(crate_time)}  "
                  f"{time_text(o2_time)}    {size / crate_time / 1e9:.2f} GB/s")
    if args.json:
        args.json.write_text(json.dumps(report, indent=2, default=str))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
