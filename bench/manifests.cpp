// Deterministic manifest texts for the scanner benchmarks.
#include "manifests.h"

namespace varnhold_bench {

// Builds manifest texts in memory, so a benchmark needs no input file and repeated runs scan the
// same bytes. One text is a fixed raw literal; the other two grow a single string from front to
// back, with names and versions worked out from loop counters alone. Value lists and definitions
// spell a feature or dependency name separately, so a changed prefix or loop bound has to be
// changed in both places. The order of the tables matters too, because a TOML key belongs to the
// last header above it.
std::string typical_manifest() {
  return R"toml([package]
name = "lumen-tiles"
version = "0.14.2"
edition = "2021"
rust-version = "1.70"
authors = ["The lumen-tiles developers"]
license = "MIT OR Apache-2.0"
description = """
Tiled rendering of vector maps: styles, glyph atlases and a tile cache,
with optional GPU back ends and network sources.
"""
repository = "https://example.invalid/lumen-tiles"
documentation = "https://example.invalid/lumen-tiles/docs"
readme = "README.md"
keywords = ["map", "tiles", "rendering", "vector", "gis"]
categories = ["graphics", "rendering", "science::geo"]
exclude = ["/fixtures", "/benches/data", ".github"]

[package.metadata.docs.rs]
all-features = true
rustdoc-args = ["--cfg", "docsrs"]

[features]
#! Feature flags of lumen-tiles. Most users want the defaults.

## The features that a desktop application needs: the standard library,
## the software rasteriser and the glyph atlas.
default = ["std", "raster", "glyphs"]

## Use the standard library. Without it the crate needs `alloc` only.
std = ["serde?/std", "smallvec/std"]
## Heap allocation without the standard library.
alloc = []

#! ### Rendering

## The software rasteriser, always available.
raster = []
## Glyph atlases for text labels, built from TrueType fonts.
glyphs = ["dep:ttf-parser", "raster"]
## Anti-aliased strokes. Costs about a third of the rasteriser's speed.
antialias = ["raster"]
## Rendering on the GPU through `wgpu`.
##
## Needs a device with compute shaders.
gpu = ["dep:wgpu", "dep:bytemuck", "raster"]
## Colour management with ICC profiles.
icc = ["dep:lcms"]

#! ### Sources

## Tiles read from MBTiles files.
mbtiles = ["dep:rusqlite"]
## Tiles fetched over HTTP, with a disk cache.
http = [
    "dep:ureq",   # blocking client
    "dep:flate2", # gzip bodies
    "std",
]
## Vector tiles in the protobuf format.
mvt = ["dep:prost"]
## GeoJSON input.
geojson = ["dep:serde_json", "serde"]

#! ### Integration

## `Serialize` and `Deserialize` for styles and tile coordinates.
serde = ["dep:serde", "smallvec/serde"]
## Spans and events through `tracing`.
tracing = ["dep:tracing"]
## Parallel tile rendering on a thread pool.
rayon = ["dep:rayon", "std"]

#! ### Unstable
#! These features may change in any release.

## SIMD paths of the rasteriser (nightly only).
nightly-simd = []
## Experimental hill shading from elevation tiles.
hillshade = ["raster", "dep:half"]

[dependencies]
smallvec = { version = "1.11", default-features = false }
bitflags = "2.4"
## Fonts for the glyph atlas.
ttf-parser = { version = "0.20", optional = true, default-features = false }
wgpu = { version = "0.19", optional = true }
bytemuck = { version = "1.14", optional = true, features = ["derive"] }
lcms = { package = "lcms2", version = "6", optional = true }
rusqlite = { version = "0.30", optional = true, features = ["bundled"] }
ureq = { version = "2.9", optional = true, default-features = false, features = [
    "tls",
] }
flate2 = { version = "1", optional = true }
prost = { version = "0.12", optional = true, default-features = false }
serde_json = { version = "1", optional = true }
serde = { version = "1.0.190", optional = true, default-features = false, features = ["derive"] }
tracing = { version = "0.1", optional = true, default-features = false }
## Half-precision floats for elevation data.
half = { version = "2", optional = true }

## A thread pool for parallel rendering.
[dependencies.rayon]
version = "1.8"
optional = true

[target.'cfg(unix)'.dependencies]
libc = "0.2"

[target.'cfg(windows)'.dependencies]
windows-sys = { version = "0.52", features = ["Win32_Foundation"] }

[dev-dependencies]
criterion = { version = "0.5", default-features = false }
image = "0.24"
proptest = "1"

[build-dependencies]
cc = "1.0"

[[bench]]
name = "raster"
harness = false

[profile.release]
lto = "thin"
codegen-units = 1
)toml";
}

namespace {

// Writes plain decimal digits without padding, so names grow with their number: `feature-7`,
// `feature-10000`.
void append_number(std::string& out, std::size_t n) {
  out += std::to_string(n);
}

}  // namespace

// Writes the package table, the default list, the features, the dependencies and a closing table
// in one pass. The references between them hold when `features` is a multiple of ten and at least
// 50, as the benchmark sizes are.
std::string generated_manifest(std::size_t features, bool documented) {
  // Only the markers depend on `documented`. Both variants have the same lines in the same order,
  // and the plain one is a byte shorter at each marker.
  const char* const doc = documented ? "##" : "#";
  const char* const top = documented ? "#!" : "#";
  std::string out;
  // Capacity only: the estimate saves reallocations and has no effect on the bytes produced.
  out.reserve(features * 110 + 1024);
  // The description puts single quotes and an escaped backslash inside a multi-line string, where
  // neither may be taken for its end.
  out +=
      "[package]\n"
      "name = \"generated\"\n"
      "version = \"1.0.0\"\n"
      "edition = \"2021\"\n"
      "description = \"\"\"\n"
      "A generated manifest for measuring the scanner, with \"quotes\"\n"
      "and a backslash \\\\ inside its multi-line description.\n"
      "\"\"\"\n"
      "license = \"MIT\"\n"
      "\n"
      "[features]\n";
  out += top;
  out += " Generated features.\n";
  out += "default = [\n";
  // Names every seventh feature, from `feature-0` to `feature-49`, so at least 50 features are
  // needed for all eight to be defined below.
  for (std::size_t i = 0; i < features && i < 8; ++i) {
    out += "    \"feature-";
    append_number(out, i * 7);
    out += "\",\n";
  }
  out += "]\n\n";

  for (std::size_t i = 0; i < features; ++i) {
    // A heading comes before features 0, 50, 100 and so on, numbered `i / 50`. The empty line
    // after it separates the heading from the comment of the next feature.
    if (i % 50 == 0) {
      out += top;
      out += " ### Group ";
      append_number(out, i / 50);
      out += '\n';
      out += top;
      out += " The features of this group.\n\n";
    }
    // Comment lengths cycle through one, two and three lines: feature 3 gets one, feature 4 two,
    // feature 5 three.
    const std::size_t lines = 1 + i % 3;
    for (std::size_t l = 0; l < lines; ++l) {
      out += doc;
      // Needs a second line, so feature 0, with one line, has no bare marker. Feature 17 has three
      // lines and gets it in the middle; feature 34 has two and ends with it.
      if (i % 17 == 0 && l == 1) {
        out += '\n';  // a bare marker line inside a comment
        continue;
      }
      out += l == 0 ? " Enables feature number " : " and more of it, in part ";
      append_number(out, i);
      out += ".\n";
    }
    out += "feature-";
    append_number(out, i);
    // Each reference points back to an earlier feature of the same block of four, so there are no
    // cycles and no index falls below zero. Feature 6 names 5, feature 7 names 5, and feature 5
    // names 4.
    switch (i % 4) {
      case 0:
        out += " = []\n";
        break;
      case 1:
        out += " = [\"feature-";
        append_number(out, i - 1);
        out += "\", \"dep:opt-";
        // Ten neighbouring features share a dependency number: features 41, 45 and 49 all name
        // `opt-4`, which the loops below define.
        append_number(out, i / 10);
        out += "\"]\n";
        break;
      case 2:
        out += " = [\n    \"feature-";
        append_number(out, i - 1);
        out += "\", # the one before\n    \"serde?/std\",\n]\n";
        break;
      default:
        out += " = [\"feature-";
        append_number(out, i - 2);
        out += "/extra\"]\n";
        break;
    }
  }

  out += "\n[dependencies]\nserde = { version = \"1\", optional = true }\n";
  // The inline entries must all come before the first `[dependencies.opt-N]` header, since a key
  // written after it would fall into that table. For 100 features this loop writes 0, 2, 4, 6 and
  // 8, and the next one 1, 3, 5, 7 and 9.
  for (std::size_t k = 0; k < features / 10; k += 2) {
    out += doc;
    out += " Support for opt-";
    append_number(out, k);
    out += ".\nopt-";
    append_number(out, k);
    out += " = { version = \"1.";
    append_number(out, k % 100);
    out += "\", optional = true, default-features = false }\n";
  }
  for (std::size_t k = 1; k < features / 10; k += 2) {
    out += '\n';
    out += doc;
    out += " A table of its own for opt-";
    append_number(out, k);
    out += ".\n[dependencies.opt-";
    append_number(out, k);
    out += "]\nversion = \"2.";
    append_number(out, k % 100);
    out += "\"\noptional = true\nfeatures = [\"alloc\", \"derive\"]\n";
  }

  // The backslash escapes the first of three quotes, so the string goes on past them to the real
  // delimiter. Being last, it also keeps a multi-line string open almost to the end of the text.
  out +=
      "\n[dev-dependencies]\n"
      "proptest = \"1\"\n"
      "\n"
      "[package.metadata.notes]\n"
      "text = \"\"\"\n"
      "A closing note over two lines, with a \\\"\"\" escaped delimiter\n"
      "and the real one at the end.\"\"\"\n";
  return out;
}

// With two copies, `default` leads to `all`, then to `uses-0` and `uses-1`, and both of those to
// `shared`, which the tables for `os-0` and `os-1` each document.
std::string copies_manifest(std::size_t copies) {
  std::string out;
  out.reserve(copies * 140 + 256);
  out +=
      "[package]\n"
      "name = \"copies\"\n"
      "version = \"1.0.0\"\n"
      "\n"
      "[features]\n"
      "default = [\"all\"]\n"
      "all = [\n";
  // The comma after the last item is valid in a TOML array, so the loop needs no special case;
  // zero copies leave an empty list.
  for (std::size_t i = 0; i < copies; ++i) {
    out += "    \"uses-";
    append_number(out, i);
    out += "\",\n";
  }
  out += "]\n";
  for (std::size_t i = 0; i < copies; ++i) {
    out += "uses-";
    append_number(out, i);
    out += " = [\"shared\"]\n";
  }
  // The number in the `cfg` expression makes each header different, because TOML does not allow
  // the same table to be defined twice.
  for (std::size_t i = 0; i < copies; ++i) {
    out += "\n[target.'cfg(target_os = \"os-";
    append_number(out, i);
    out +=
        "\")'.dependencies]\n"
        "## The shared dependency.\n"
        "shared = { version = \"1\", optional = true }\n";
  }
  return out;
}

}  // namespace varnhold_bench
