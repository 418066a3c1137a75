#!/usr/bin/env python3
"""What varnhold costs a user's build, side by side with the floor.

The floor is a do-nothing proc-macro crate in plain Rust, written and built
here for the purpose: its macro expands to an empty string literal. One run
measures, for the floor, for varnhold as in this checkout and for every other
variant asked for (another tree with --crate, this checkout with other C++
flags with --cxxflags), interleaved so that the machine's drift falls on all:

1. the clean build of the macro crate, from `cargo build --timings`, in debug
   and in release: the build script's compile, its run (the C++ compile) and
   the Rust binding, which follow one another (the critical path with `cc`
   already built), and, for a tree whose build script needs the `cc` crate,
   `cc`'s compile before them (the critical path without `cc` built); a tree
   that does not need `cc` has the same path both ways. The parts are told
   apart by cargo's own unit records, so where a tree keeps its build script
   and binding (`build.rs` and `src/` at the root, or `host/` in older trees)
   does not matter;
2. expansion overhead: rustc's time for a crate whose root holds
   `#![doc = MACRO!()]`, minus its time for the same crate with `#![doc = ""]`
   (same `--extern`, same manifest; the median of the differences of runs
   made one after the other), with the macro built in debug and in release;
   beside it, the time that dlopen takes for the macro's shared object, and
   the cost of one call once the object is loaded (a crate with 1000 calls
   against the same crate with empty docs), the two parts of the overhead
   that can be told apart from rustc's own run-to-run noise;
3. unless --no-scanner: the scanner benchmarks (Google Benchmark) linked
   against what each variant's build script made (`libvarnhold_core.a`
   whatever its translation units are called, or the bare objects of trees
   that made no archive), i.e. the scanner as the macro runs it, built from
   that tree's own bench/ (the API it calls is that tree's), beside the same
   benchmarks with this checkout's core compiled at -O2.

The crates are used as a registry dependency is: a crate depending on them,
built without incremental compilation. Figures are medians, with the range
(lowest-highest) of the clean builds; ratios are over the floor.

    bench/costs.py [--crate DIR]... [--cxxflags FLAGS]... [--runs 201]
                   [--builds 5] [--work DIR] [--json FILE] [--markdown]
                   [--no-scanner]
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
START = time.perf_counter()


def progress(message):
    """One line on stderr, with the minutes and seconds since the start."""
    elapsed = int(time.perf_counter() - START)
    print(f"[{elapsed // 60:2d}:{elapsed % 60:02d}] {message}", file=sys.stderr, flush=True)


def first_line(command):
    try:
        out = subprocess.run(command, capture_output=True, text=True, check=True).stdout
        return out.splitlines()[0].strip() if out else "?"
    except (OSError, subprocess.CalledProcessError):
        return "?"


def machine():
    """What the figures were measured on."""
    model = "?"
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    try:
        cpus = len(os.sched_getaffinity(0))
    except AttributeError:
        cpus = os.cpu_count()
    return {
        "cpu": model,
        "cpus": cpus,
        "c++": first_line([os.environ.get("CXX", "c++"), "--version"]),
        "rustc": first_line(["rustc", "--version"]),
        "cargo": first_line(["cargo", "--version"]),
    }

# Crates come from Debian's directory registry when that is installed (this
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


class Variant:
    """One macro crate to measure: the floor, or a varnhold tree built with
    some CXXFLAGS."""

    def __init__(self, key, label, crate, call, dependency, crate_dir=None, cxxflags=None):
        self.key = key  # a directory-safe name
        self.label = label  # the column heading
        self.crate = crate
        self.call = call
        self.dependency = dependency
        self.crate_dir = crate_dir
        self.cxxflags = cxxflags


# What the crate compiles, in this layout and the one before (host/): the
# mark of a changed tree looks at these only, untracked files included, as
# the build script compiles every .cpp file of core/.
CRATE_PATHS = ["Cargo.toml", "build.rs", "src", "core", "host"]


def tree_label(crate_dir):
    """The short commit of a tree, marked "+" when what the crate compiles
    differs from it."""
    try:
        commit = subprocess.run(
            ["git", "-C", str(crate_dir), "rev-parse", "--short", "HEAD"],
            capture_output=True, text=True, check=True).stdout.strip()
        changed = subprocess.run(
            ["git", "-C", str(crate_dir), "status", "--porcelain", "--", *CRATE_PATHS],
            capture_output=True, text=True, check=True).stdout.strip()
        return commit + ("+" if changed else "")
    except (OSError, subprocess.CalledProcessError):
        return crate_dir.name


def make_variants(crates, cxxflags):
    floor = Variant("floor", "floor", "floor", "floor::floor!()",
                    'floor = { path = "../floor" }')
    variants = [floor]

    def varnhold(crate_dir, label, flags=None):
        key = f"v{len(variants)}"
        dependency = f"varnhold = {{ path = {json.dumps(str(crate_dir))} }}"
        variants.append(Variant(key, label, "varnhold", "varnhold::varnhold!()",
                                dependency, crate_dir, flags))

    varnhold(REPO, f"now {tree_label(REPO)}")
    for flags in cxxflags:
        varnhold(REPO, f"now {flags}", flags)
    for crate_dir in crates:
        varnhold(crate_dir, tree_label(crate_dir))
    return variants


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


def make_fixtures(work, variants):
    write(work / "floor" / "Cargo.toml", FLOOR_MANIFEST)
    write(work / "floor" / "src" / "lib.rs", FLOOR_LIB)
    for v in variants:
        user = work / f"user-{v.key}"
        write(user / "Cargo.toml", user_manifest(f"user-{v.key}", v.dependency))
        write(user / "src" / "lib.rs", f"#![doc = {v.call}]\n")
        write(user / "empty.rs", '#![doc = ""]\n')


def build_env(variant):
    env = dict(os.environ)
    # As for a dependency from a registry: no incremental compilation.
    env["CARGO_INCREMENTAL"] = "0"
    env.pop("RUSTFLAGS", None)
    env.pop("CARGO_BUILD_RUSTFLAGS", None)
    if variant.cxxflags is not None:
        env["CXXFLAGS"] = variant.cxxflags
    return env


def unit_data(timings_html):
    """The unit records of a `cargo build --timings` report."""
    text = timings_html.read_text()
    match = re.search(r"const UNIT_DATA = (\[.*?\]);\n", text, re.S)
    if not match:
        sys.exit(f"no unit data in {timings_html}")
    return json.loads(match.group(1))


def clean_build(work, variant, release):
    """One clean build of the variant's user crate; the durations of the macro
    crate's units, and the two critical paths."""
    user = work / f"user-{variant.key}"
    target = work / f"target-{variant.key}-{'release' if release else 'debug'}"
    shutil.rmtree(target, ignore_errors=True)
    command = ["cargo", "build", "--timings", "--quiet", *CARGO_CONFIG]
    if release:
        command.append("--release")
    env = build_env(variant)
    env["CARGO_TARGET_DIR"] = str(target)
    start = time.perf_counter()
    subprocess.run(command, cwd=user, env=env, check=True)
    wall = time.perf_counter() - start
    units = {}
    for unit in unit_data(target / "cargo-timings" / "cargo-timing.html"):
        if unit["name"] == "cc":
            units["cc"] = unit["duration"]
        elif unit["name"] == variant.crate:
            kind = unit["target"].strip()
            key = {"": "lib", "build-script": "script", "build-script (run)": "run"}.get(kind)
            if key:
                units[key] = unit["duration"]
    units["path"] = units.get("script", 0) + units.get("run", 0) + units["lib"]
    # The build script waits for `cc` when it needs it.
    units["path_cc"] = units["path"] + units.get("cc", 0)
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


def rustc_command(out, crate, library, deps, source, name="user"):
    return [
        "rustc", "--crate-name", name, "--edition", "2021",
        "--crate-type", "lib", "--emit=metadata", "--out-dir", str(out),
        "--extern", f"{crate}={library}", "-L", f"dependency={deps}", str(source),
    ]


def expansion_overhead(work, variants, libraries, runs):
    """Median rustc times per (variant, with call / empty doc), interleaved."""
    out = Path(tempfile.mkdtemp(prefix="costs-rustc-", dir=work))
    jobs = []
    for v in variants:
        library, deps = libraries[v.key]
        user = work / f"user-{v.key}"
        for kind, source in (("call", user / "src" / "lib.rs"), ("empty", user / "empty.rs")):
            env = dict(os.environ, CARGO_MANIFEST_DIR=str(user), CARGO_PKG_NAME=f"user-{v.key}")
            jobs.append(((v.key, kind), rustc_command(out, v.crate, library, deps, source), env))
    samples = {key: ([], []) for key, _, _ in jobs}
    for _ in range(3):  # warm the page cache
        for _, command, env in jobs:
            run_timed(command, env)
    for round_ in range(runs):
        # Every other round in the reverse order, so that no variant always
        # runs first.
        for key, command, env in jobs if round_ % 2 == 0 else jobs[::-1]:
            wall, cpu = run_timed(command, env)
            samples[key][0].append(wall)
            samples[key][1].append(cpu)
    shutil.rmtree(out, ignore_errors=True)
    # The overhead is the median of the differences within each round: the
    # two runs of a round are next to each other in time, so a load that
    # comes and goes on the machine falls on both.
    result = {}
    for v in variants:
        call_wall, call_cpu = samples[(v.key, "call")]
        empty_wall, empty_cpu = samples[(v.key, "empty")]
        differences = [c - e for c, e in zip(call_wall, empty_wall)]
        result[v.key] = {
            "call": statistics.median(call_wall),
            "empty": statistics.median(empty_wall),
            "overhead": statistics.median(differences),
            "overhead_spread": median_spread(differences),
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


def per_call(work, variants, libraries, calls=1000, runs=9):
    """Median cost of one call, with the object already loaded: a crate with
    `calls` documented modules whose docs come from the macro, against the
    same crate with empty docs. The variants take turns."""
    out = Path(tempfile.mkdtemp(prefix="costs-calls-", dir=work))
    jobs = []
    for v in variants:
        library, deps = libraries[v.key]
        env = dict(os.environ, CARGO_MANIFEST_DIR=str(work / f"user-{v.key}"))
        for kind, doc in (("call", v.call), ("empty", '""')):
            source = out / f"{v.key}-{kind}.rs"
            source.write_text("".join(f"#[doc = {doc}] pub mod m{i} {{}}\n" for i in range(calls)))
            command = rustc_command(out, v.crate, library, deps, source, "calls")
            jobs.append(((v.key, kind), command, env))
    samples = {key: [] for key, _, _ in jobs}
    for _ in range(runs):
        for key, command, env in jobs:
            samples[key].append(run_timed(command, env)[0])
    shutil.rmtree(out, ignore_errors=True)
    return {
        v.key: (statistics.median(samples[(v.key, "call")])
                - statistics.median(samples[(v.key, "empty")])) / calls
        for v in variants
    }


def load_times(work, variants, libraries, runs):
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
    samples = {v.key: [] for v in variants}
    for _ in range(runs):
        for v in variants:
            library = libraries[v.key][0]
            output = subprocess.run([str(program), str(library)], capture_output=True, text=True)
            if output.returncode != 0:
                return None
            samples[v.key].append(int(output.stdout) / 1e9)
    return {key: statistics.median(times) for key, times in samples.items()}


def needed_libraries(library):
    """The shared libraries that the macro's object asks the loader for."""
    try:
        dynamic = subprocess.run(
            ["readelf", "-d", str(library)], capture_output=True, text=True, check=True
        ).stdout
    except (OSError, subprocess.CalledProcessError):
        return []
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)


def core_archive(target):
    """What the build script of a debug build left for the linker, as a CMake
    list: `libvarnhold_core.a` (every tree since the build script archives
    its translation units, whatever they are called), or else the bare
    objects (the trees before)."""
    for out_dir in sorted((target / "debug" / "build").glob("varnhold-*/out")):
        archive = out_dir / "libvarnhold_core.a"
        if archive.is_file():
            return str(archive)
        objects = sorted(out_dir.glob("*.o"))
        if objects:
            return ";".join(map(str, objects))
    return None


def build_scanner(work, variant, archive, with_o2):
    """Builds scan_bench_crate against `archive`, from the variant's own
    bench/ (the API it calls is that tree's); scan_bench too when asked."""
    build = work / f"cmake-{variant.key}"
    source = variant.crate_dir
    if not (source / "bench" / "CMakeLists.txt").is_file():
        progress(f"{variant.label}: no bench/CMakeLists.txt, so no scanner benchmarks")
        return {}
    progress(f"building the scanner benchmarks of {variant.label}")
    configure = [
        "cmake", "-S", str(source), "-B", str(build), "-DVARNHOLD_BENCH=ON",
        "-DVARNHOLD_TESTS=OFF", "-DCMAKE_BUILD_TYPE=Release",
        f"-DVARNHOLD_BENCH_CRATE_LIB={archive}",
    ]
    if shutil.which("ninja"):
        configure += ["-G", "Ninja"]
    subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
    targets = ["scan_bench_crate"] + (["scan_bench"] if with_o2 else [])
    subprocess.run(["cmake", "--build", str(build), "--target", *targets],
                   check=True, stdout=subprocess.DEVNULL)
    programs = {variant.key: build / "bench" / "scan_bench_crate"}
    if with_o2:
        programs["O2"] = build / "bench" / "scan_bench"
    return programs


def scanner(work, variants, targets, rounds=3):
    """Scanner benchmarks of every variant as built, and of this tree's core
    at -O2, the programs taking turns; per benchmark and program the median
    and range of all repetitions."""
    if not shutil.which("cmake"):
        return None
    programs = {}
    for v in variants:
        if v.crate_dir is None:
            continue
        archive = core_archive(targets[(v.key, "debug")])
        if archive:
            programs.update(build_scanner(work, v, archive, with_o2="O2" not in programs))
    samples = {}
    for round_ in range(rounds):
        progress(f"scanner benchmarks, round {round_ + 1} of {rounds}")
        for key, program in programs.items():
            output = subprocess.run(
                [str(program), "--benchmark_format=json", "--benchmark_repetitions=3",
                 "--benchmark_min_time=0.2"],
                check=True, capture_output=True, text=True,
            ).stdout
            for bench in json.loads(output)["benchmarks"]:
                if bench.get("run_type") != "iteration":
                    continue
                unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[bench["time_unit"]]
                entry = samples.setdefault(bench["run_name"], {}).setdefault(
                    key, {"times": [], "bytes": bench["bytes"]})
                entry["times"].append(bench["real_time"] * unit)
    return {
        name: {key: {"median": statistics.median(e["times"]), "low": min(e["times"]),
                     "high": max(e["times"]), "bytes": e["bytes"]}
               for key, e in by_program.items()}
        for name, by_program in samples.items()
    }


def ms(seconds):
    return f"{seconds * 1e3:.2f} ms"


def short_time(seconds):
    return f"{seconds * 1e6:.1f} us" if seconds < 1e-2 else f"{seconds * 1e3:.2f} ms"


def ratio(a, b):
    return f"{a / b:.2f}x" if b > 0 else "-"


def size_name(bytes_):
    return f"{bytes_ / 1e6:.1f} MB" if bytes_ >= 1e6 else f"{bytes_ / 1e3:.1f} KB"


def table(rows, headings):
    """Prints rows of cells, the first cell left-aligned, the others right."""
    widths = [max(len(str(r[i])) for r in rows + [headings]) for i in range(len(headings))]
    for row in [headings] + rows:
        cells = [str(row[0]).ljust(widths[0])]
        cells += [str(c).rjust(w) for c, w in zip(row[1:], widths[1:])]
        print("  ".join(cells).rstrip())


def markdown(report, variants, calls, loads, objects, scan):
    """The summary tables of bench/README.md, one column per variant."""
    floor = variants[0]
    builds = report["builds_by_profile"]

    def path(key, profile, unit):
        b = builds[profile][key][unit]
        text = f"{b['median']:.2f} s [{b['low']:.2f}-{b['high']:.2f}]"
        if key != floor.key:
            text += f", {ratio(b['median'], builds[profile][floor.key]['path']['median'])}"
        return text

    def both(key, unit):
        d, r = builds["debug"][key][unit], builds["release"][key][unit]
        return "-" if d["high"] == 0 and r["high"] == 0 else f"{d['median']:.2f} / {r['median']:.2f} s"

    def line(cells):
        print("| " + " | ".join(cells) + " |")

    labels = [v.label for v in variants]
    print("\n<!-- bench/README.md: clean build -->")
    line(["clean build, critical path"] + labels)
    line(["---"] * (len(variants) + 1))
    needs_cc = any(builds[p][v.key]["cc"]["high"] > 0 for p in builds for v in variants)
    for profile in ("debug", "release"):
        line([profile] + [path(v.key, profile, "path") for v in variants])
        if needs_cc:
            line([f"{profile}, `cc` not built"] + [path(v.key, profile, "path_cc") for v in variants])

    print("\n<!-- bench/README.md: where it goes -->")
    line(["part (debug / release)"] + labels)
    line(["---"] * (len(variants) + 1))
    line(["build script, compile"] + [both(v.key, "script") for v in variants])
    line(["build script, run (the C++ compile)"] + [both(v.key, "run") for v in variants])
    line(["Rust binding"] + [both(v.key, "lib") for v in variants])
    if needs_cc:
        line(["the `cc` crate"] + [both(v.key, "cc") for v in variants])
    line(["one call, object loaded"]
         + [f"{calls['debug'][v.key] * 1e6:.0f} / {calls['release'][v.key] * 1e6:.0f} us"
            for v in variants])
    if loads["debug"] and loads["release"]:
        line(["`dlopen` of the macro's object"]
             + [f"{loads['debug'][v.key] * 1e3:.2f} / {loads['release'][v.key] * 1e3:.2f} ms"
                for v in variants])
    line(["shared object, release"]
         + [f"{objects[f'{v.key} release']['size'] / 1e6:.2f} MB" for v in variants])
    typical = (scan or {}).get("BM_process_toml_typical")
    if typical:
        size = size_name(next(iter(typical.values()))["bytes"])
        line([f"`process_toml`, {size}, as built (debug)"]
             + [short_time(typical[v.key]["median"]) if v.key in typical else "-"
                for v in variants])
        if "O2" in typical:
            line([f"`process_toml`, {size}, core at `-O2`"]
                 + [short_time(typical["O2"]["median"]) if v is variants[1] else "-"
                    for v in variants])
    m = report["machine"]
    print(f"\n<!-- measured on: {m['cpu']}, {m['cpus']} CPUs; {m['c++']}; {m['rustc']} -->")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--crate", type=Path, action="append", default=[],
                        help="another varnhold tree to measure beside this checkout "
                             "(e.g. a worktree of an older commit); may be repeated")
    parser.add_argument("--cxxflags", action="append", default=[],
                        help="also measure this checkout built with CXXFLAGS set to this "
                             "(they come after the build script's flags; write --cxxflags=-Og); "
                             "may be repeated")
    parser.add_argument("--runs", type=int, default=201, help="rustc runs per variant")
    parser.add_argument("--builds", type=int, default=5, help="clean builds per crate and profile")
    parser.add_argument("--work", type=Path, help="work directory (default: a temporary one)")
    parser.add_argument("--json", type=Path, help="also write the figures to this file")
    parser.add_argument("--markdown", action="store_true",
                        help="also print the summary tables of bench/README.md, filled in")
    parser.add_argument("--no-scanner", action="store_true", help="skip the scanner benchmarks")
    args = parser.parse_args()
    variants = make_variants([c.resolve() for c in args.crate], args.cxxflags)
    floor = variants[0]

    work = args.work or Path(tempfile.mkdtemp(prefix="varnhold-costs-"))
    work = work.resolve()
    work.mkdir(parents=True, exist_ok=True)
    make_fixtures(work, variants)
    report = {"runs": args.runs, "builds": args.builds, "machine": machine(),
              "variants": {v.key: {"label": v.label, "crate": str(v.crate_dir or ""),
                                   "cxxflags": v.cxxflags} for v in variants},
              "builds_by_profile": {}}

    print(f"work directory: {work}", file=sys.stderr)
    libraries = {"debug": {}, "release": {}}
    targets = {}
    for profile in ("debug", "release"):
        samples = {v.key: [] for v in variants}
        for build in range(args.builds):
            progress(f"clean builds, {profile}: {build + 1} of {args.builds}")
            for v in variants:  # interleaved, so drift hits all alike
                units, target = clean_build(work, v, profile == "release")
                samples[v.key].append(units)
                targets[(v.key, profile)] = target
        report["builds_by_profile"][profile] = {
            key: {unit: {"median": statistics.median(s.get(unit, 0) for s in runs),
                         "low": min(s.get(unit, 0) for s in runs),
                         "high": max(s.get(unit, 0) for s in runs)}
                  for unit in ("script", "run", "lib", "cc", "path", "path_cc", "wall")}
            for key, runs in samples.items()
        }
        for v in variants:
            libraries[profile][v.key] = macro_library(
                targets[(v.key, profile)], v.crate, profile == "release")

    overhead, loads, calls = {}, {}, {}
    for p in libraries:
        progress(f"expansion overhead, macro built in {p}: {args.runs} rustc runs per variant")
        overhead[p] = expansion_overhead(work, variants, libraries[p], args.runs)
        progress(f"dlopen and one call, macro built in {p}")
        loads[p] = load_times(work, variants, libraries[p], args.runs)
        calls[p] = per_call(work, variants, libraries[p])
    report["expansion"] = overhead
    report["load"] = loads
    report["per_call"] = calls

    objects = {}
    for profile in ("debug", "release"):
        for v in variants:
            library = libraries[profile][v.key][0]
            objects[f"{v.key} {profile}"] = {
                "label": f"{v.label}, {profile}",
                "size": library.stat().st_size,
                "needed": needed_libraries(library),
            }
    report["objects"] = objects

    scan = None if args.no_scanner else scanner(work, variants, targets)
    report["scanner"] = scan

    # ----------------------------------------------------------- the tables
    progress("done")
    m = report["machine"]
    print(f"\nvarnhold against a do-nothing proc macro in plain Rust (the floor)\n"
          f"medians of {args.builds} clean builds and {args.runs} rustc runs per variant;\n"
          f"[lowest-highest] of the clean builds; ratios are over the floor\n\n"
          f"  {m['cpu']}, {m['cpus']} CPUs; {m['c++']}; {m['rustc']}\n")
    for v in variants[1:]:
        flags = f", CXXFLAGS={v.cxxflags}" if v.cxxflags is not None else ""
        print(f"  {v.label}: {v.crate_dir}{flags}")
    print()
    headings = [""] + [v.label for v in variants]
    for profile in ("debug", "release"):
        builds = report["builds_by_profile"][profile]

        def cell(key, unit, with_ratio=False):
            b = builds[key][unit]
            if b["high"] == 0:
                return "-"
            text = f"{b['median']:.2f} s [{b['low']:.2f}-{b['high']:.2f}]"
            if with_ratio:
                text += f" {ratio(b['median'], builds[floor.key]['path']['median'])}"
            return text

        rows = [
            [f"clean build ({profile}), critical path, cc built"]
            + [cell(v.key, "path", True) for v in variants],
            ["  the same, cc not built"] + [cell(v.key, "path_cc", True) for v in variants],
            ["  build script, compile"] + [cell(v.key, "script") for v in variants],
            ["  build script, run (the C++ compile)"] + [cell(v.key, "run") for v in variants],
            ["  Rust binding (the proc-macro crate)"] + [cell(v.key, "lib") for v in variants],
            ["  the cc crate"] + [cell(v.key, "cc") for v in variants],
            ["  cargo build, whole (user crate too)"] + [cell(v.key, "wall") for v in variants],
        ]
        table(rows, headings)
        print()
    for profile in ("debug", "release"):
        o, call, load = overhead[profile], calls[profile], loads[profile]
        f = floor.key
        rows = [
            [f"expansion overhead, macro built in {profile}"]
            + [f"{ms(o[v.key]['overhead'])} {ratio(o[v.key]['overhead'], o[f]['overhead'])}"
               for v in variants],
            ["  give or take (90 % interval of a median)"]
            + [ms(o[v.key]["overhead_spread"]) for v in variants],
            ["  same, CPU time"] + [ms(o[v.key]["overhead_cpu"]) for v in variants],
            ["  rustc with the call"] + [ms(o[v.key]["call"]) for v in variants],
            ["  one call, object loaded (1000 calls)"]
            + [f"{call[v.key] * 1e6:.1f} us" for v in variants],
        ]
        if load:
            rows.append(["  dlopen of the macro's object"]
                        + [f"{ms(load[v.key])} {ratio(load[v.key], load[f])}" for v in variants])
        table(rows, headings)
        print()
    for info in objects.values():
        needed = ", ".join(info["needed"]) or "-"
        print(f"shared object, {info['label']}: {info['size'] / 1e6:.2f} MB, needs {needed}")
    if scan:
        columns = [v for v in variants if any(v.key in r for r in scan.values())]
        rows = []
        for name, result in scan.items():
            size = next(iter(result.values()))["bytes"]
            label = re.sub(r"^BM_", "", name).replace("/features:", " ")
            row = [f"{label} ({size_name(size)})"]
            for key in [v.key for v in columns] + ["O2"]:
                r = result.get(key)
                row.append(f"{short_time(r['median'])} [{short_time(r['low'])}-"
                           f"{short_time(r['high'])}]" if r else "-")
            rows.append(row)
        print()
        table(rows, ["scanner, as built"] + [v.label for v in columns] + ["now, core at -O2"])
    if args.markdown:
        markdown(report, variants, calls, loads, objects, scan)
    if args.json:
        args.json.write_text(json.dumps(report, indent=2, default=str))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
