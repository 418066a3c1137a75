// Manifest texts for the scanner benchmarks, made in code and deterministic:
// the same arguments always give the same bytes.
#pragma once

#include <cstddef>
#include <string>

namespace varnhold_bench {

// A manifest of the size and shape that a real crate has (a few KB): package
// metadata with a multi-line description, about thirty documented features in
// groups, a default list, optional dependencies inline and in their own
// tables, and the usual undocumented tables.
std::string typical_manifest();

// A manifest with `features` documented features (about 100 bytes each):
// `##` comments of one to three lines, `#!` group headings, values on one line
// and over several lines with trailing comments, a default list over several
// lines, and one optional dependency per ten features, every other one in a
// dependency table of its own. 10 000 features make about 1 MB.
//
// With `documented` false every `##` and `#!` marker is written as a plain
// `#`, as in a manifest whose documentation has been stripped: the probe then
// has to read the whole text, multi-line strings included.
std::string generated_manifest(std::size_t features, bool documented = true);

// One optional dependency, `shared`, documented in `copies` tables of the
// form `[target.'cfg(…)'.dependencies]`, and `copies` features that each
// enable it, all of them reached from `default`: the list has `copies`
// lines of one name, and the default walk reaches that name `copies` times.
std::string copies_manifest(std::size_t copies);

}  // namespace varnhold_bench
