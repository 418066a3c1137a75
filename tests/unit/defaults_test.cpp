// What is on by default through another feature, and what each feature
// enables: the walk over the value lists and the two opt-in list forms.
#include <gtest/gtest.h>

#include <string>

#include "texts.h"
#include "varnhold.h"

namespace varnhold {
namespace {

using testing_texts::S;
using testing_texts::T;

// "name=via" for each entry, joined by blanks ("name=" when none).
std::string vias(const std::string& manifest) {
  const Scan scan = scan_manifest(T(manifest));
  EXPECT_TRUE(scan.ok) << S(scan.error);
  const Vec<Text> via = default_via(scan);
  // `via` runs parallel to `scan.entries`: position i answers for entry i, so a name that two
  // tables document gets an answer for each of its copies.
  EXPECT_EQ(via.size(), scan.entries.size());
  std::string out;
  for (size_t i = 0; i < scan.entries.size(); ++i) {
    if (!out.empty()) out += ' ';
    // An empty via has two meanings that the string does not tell apart: `default` lists the name
    // itself, or no member of `default` reaches it. Both come out as `a=`.
    out += S(scan.entries[i].name) + "=" + S(via[i]);
  }
  return out;
}

TEST(DefaultVia, FollowsValueListsAsCargoDoes) {
  // The via is the member of `default` from which the walk set out, not the feature just above the
  // entry: in the chain default, a, b, c the answer for `c` is `a`, not `b`. When several members
  // reach a name, the first in the list's order wins: with `default = ["x", "y"]` and `x` listing
  // `y`, the `c` below `y` gets `x`.
  const struct {
    const char* what;
    const char* manifest;
    // The documented entries in manifest order; undocumented names are walked through but not
    // shown. In `dx=dx/f b=dx/f dx=dx/f` the first `dx` is the feature, the last the dependency of
    // the same name, and the via is the member as `default` spells it, `/f` included.
    const char* vias;
  } cases[] = {
      {"named by default: no via",
       "[features]\ndefault = [\"a\"]\n## A\na = []\n", "a="},
      {"directly", "[features]\ndefault = [\"a\"]\na = [\"b\"]\n## B\nb = []\n",
       "b=a"},
      {"through a chain of undocumented features",
       "[features]\ndefault = [\"a\"]\na = [\"b\"]\nb = [\"c\"]\n## C\nc = "
       "[]\n",
       "c=a"},
      {"the first member in the list's order",
       "[features]\ndefault = [\"y\", \"x\"]\nx = [\"c\"]\ny = [\"c\"]\n"
       "## C\nc = []\n",
       "c=y"},
      {"a member reached first through an earlier one keeps it",
       "[features]\ndefault = [\"x\", \"y\"]\nx = [\"y\"]\ny = [\"c\"]\n"
       "## C\nc = []\n",
       "c=x"},
      {"dep: enables the dependency's entry",
       "[features]\ndefault = [\"json\"]\njson = [\"dep:serde_json\"]\n"
       "[dependencies]\n## JSON\nserde_json = { version = \"1\", optional = "
       "true }\n",
       "serde_json=json"},
      {"the implicit feature of an optional dependency",
       "[features]\ndefault = [\"std\"]\nstd = [\"log\"]\n[dependencies]\n"
       "## Logs\nlog = { version = \"0.4\", optional = true }\n",
       "log=std"},
      {"NAME/feature enables the dependency",
       "[features]\ndefault = [\"std\"]\nstd = [\"serde/std\"]\n"
       "[dependencies]\n## Serde\nserde = { version = \"1\", optional = true "
       "}\n",
       "serde=std"},
      {"NAME?/feature does not",
       "[features]\ndefault = [\"std\"]\nstd = [\"serde?/std\"]\n"
       "[dependencies]\n## Serde\nserde = { version = \"1\", optional = true "
       "}\n",
       "serde="},
      {"dep: and NAME/ reach dependencies, not a feature of that name",
       "[features]\ndefault = [\"a\"]\na = [\"dep:b\", \"c/x\"]\n## B\nb = []\n"
       "## C\nc = []\n",
       "b= c="},
      {"a cycle ends",
       "[features]\ndefault = [\"a\"]\na = [\"b\"]\n## B\nb = [\"a\", \"c\"]\n"
       "## C\nc = [\"b\"]\n",
       "b=a c=a"},
      {"a member that is an item form",
       "[features]\ndefault = [\"dep:z\"]\n[dependencies]\n## Z\nz = { "
       "version = \"1\", optional = true }\n",
       "z=dep:z"},
      {"not reached", "[features]\ndefault = []\n## A\na = []\n", "a="},
      {"no default key", "[features]\nb = [\"a\"]\n## A\na = []\n", "a="},
      {"several default keys, in manifest order",
       "[features]\ndefault = [\"x\"]\ndefault = [\"y\"]\nx = []\ny = "
       "[\"c\"]\n## C\nc = []\n",
       "c=y"},
      {"a value over several lines",
       "[features]\ndefault = [\"a\"]\na = [\n  \"b\", # b\n  \"c\",\n]\n"
       "## C\nc = []\n",
       "c=a"},
      {"NAME/feature turns on the feature NAME and what it enables",
       "[features]\ndefault = [\"dx/f\"]\n## DX\ndx = [\"dep:dx\", \"b\"]\n"
       "## B\nb = []\n[dependencies]\n## The dependency\n"
       "dx = { version = \"1\", optional = true }\n",
       "dx=dx/f b=dx/f dx=dx/f"},
      {"... through a chain, with the optional dependency in its own table",
       "[features]\ndefault = [\"std\"]\nstd = [\"serde/std\"]\n"
       "serde = [\"dep:serde\", \"alloc\"]\n## Alloc\nalloc = []\n"
       "[dependencies.serde]\nversion = \"1\"\noptional = true\n",
       "alloc=std"},
      {"... and the feature that cargo makes of the dependency",
       "[features]\ndefault = [\"a\"]\na = [\"log/std\"]\n"
       "[target.'cfg(unix)'.dependencies]\n## Logs\n"
       "log = { version = \"1\", optional = true }\n",
       "log=a"},
      {"NAME/feature of a dependency that is not optional: no feature NAME",
       "[features]\ndefault = [\"dz/f\"]\n## DZ\ndz = [\"b\"]\n## B\nb = []\n"
       "[dependencies]\ndz = \"1\"\n",
       "dz= b="},
      {"a key named as an optional dependency turns it on only through its "
       "value",
       "[features]\ndefault = [\"a\"]\na = [\"dx\"]\n## DX\ndx = [\"b\"]\n"
       "## B\nb = []\nc = [\"dep:dx\"]\n[dependencies]\n## The dependency\n"
       "dx = { version = \"1\", optional = true }\n",
       "dx=a b=a dx="},
      {"every copy of a name, by the first member that reaches it",
       "[features]\ndefault = [\"a\", \"b\"]\nb = [\"shared\"]\n"
       "a = [\"shared/f\"]\n[target.'cfg(unix)'.dependencies]\n## One\n"
       "shared = { version = \"1\", optional = true }\n"
       "[target.'cfg(windows)'.dependencies]\n## Two\n"
       "shared = { version = \"1\", optional = true }\n",
       "shared=a shared=a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(vias(c.manifest), c.vias);
  }
}

// A long chain and a wide fan end without deep recursion.
TEST(DefaultVia, LongChain) {
  std::string manifest = "[features]\ndefault = [\"f0\"]\n";
  const int n = 100000;
  // Each feature lists its successor and `f0`, so `f0 = ["f1", "f0"]` names even itself. The walk
  // finds `f0` listed in 100000 values and must take it up only once, or it would not end.
  for (int i = 0; i < n; ++i) {
    manifest += "f" + std::to_string(i) + " = [\"f" + std::to_string(i + 1) +
                "\", \"f0\"]\n";
  }
  // The last feature closes the chain with an empty list. It alone has a `##` line, so the result
  // is a single pair, `f100000=f0`.
  manifest += "## End\nf" + std::to_string(n) + " = []\n";
  EXPECT_EQ(vias(manifest), "f" + std::to_string(n) + "=f0");
}

std::string render(const std::string& manifest, bool enables, bool implied,
                   const char* label = nullptr) {
  // The options take the label by pointer, so it has to live in a variable that outlasts the call
  // of `process_toml`. Without a label they get a null pointer, not a pointer to an empty text.
  const Text format = label ? T(label) : Text();
  // Each switch given on or off, as the C ABI takes them.
  const unsigned flags =
      (enables ? VH_ENABLES : VH_OFF(VH_ENABLES)) |
      (implied ? VH_IMPLIED_DEFAULTS : VH_OFF(VH_IMPLIED_DEFAULTS));
  const Result r = process_toml(
      T(manifest), render_options(label ? &format : nullptr, flags));
  EXPECT_TRUE(r.ok) << S(r.text);
  return S(r.text);
}

// `std` is named by `default`, `alloc` and `serde_json` are reached only through `std`, and `raw`
// is reached by nothing. The empty `##` documents `raw` without a text. `default` has no `##` line
// and so gets no bullet.
const char kManifest[] =
    "[features]\n"
    "default = [\"std\"]\n"
    "## Standard library\n"
    "std = [\"alloc\", 'dep:serde_json', \"serde?/std\"]\n"
    "## Allocation\n"
    "alloc = []\n"
    "##\n"
    "raw = [\"alloc\"]\n"
    "[dependencies]\n"
    "## JSON\n"
    "serde_json = { version = \"1\", optional = true }\n";

TEST(RenderOptions, ImpliedDefaults) {
  // `raw` enables `alloc`, but the walk goes from `default` downwards, so `raw` itself stays
  // unmarked. `std` keeps the plain mark, as `default` lists it directly.
  EXPECT_EQ(
      render(kManifest, false, true),
      "* **`std`** *(enabled by default)* \xE2\x80\x94  Standard library\n"
      "* **`alloc`** *(enabled by default via `std`)* \xE2\x80\x94  "
      "Allocation\n"
      "* **`raw`**\n"
      "* **`serde_json`** *(enabled by default via `std`)* "
      "\xE2\x80\x94  JSON\n");
}

TEST(RenderOptions, Enables) {
  // The items keep the order and form of the value, but each is shown in backticks whatever its
  // quotes were. An empty list, as that of `alloc`, gives no line, nor does a dependency such as
  // `serde_json`. The mark on `std` needs neither option.
  EXPECT_EQ(render(kManifest, true, false),
            "* **`std`** *(enabled by default)* \xE2\x80\x94  Standard library"
            "\n\n  Enables `alloc`, `dep:serde_json`, `serde?/std`.\n"
            "* **`alloc`** \xE2\x80\x94  Allocation\n"
            "* **`raw`**\n\n  Enables `alloc`.\n"
            "* **`serde_json`** \xE2\x80\x94  JSON\n");
}

TEST(RenderOptions, BothWithALabel) {
  // The label replaces only the name at the head of a bullet; the via and the enabled items keep
  // their backticks.
  EXPECT_EQ(render(kManifest, true, true, "<{feature}>"),
            "* <std> *(enabled by default)* \xE2\x80\x94  Standard library"
            "\n\n  Enables `alloc`, `dep:serde_json`, `serde?/std`.\n"
            "* <alloc> *(enabled by default via `std`)* \xE2\x80\x94  "
            "Allocation\n"
            "* <raw>\n\n  Enables `alloc`.\n"
            "* <serde_json> *(enabled by default via `std`)* \xE2\x80\x94  "
            "JSON\n");
}

// Without the options the list is the one without them, byte for byte.
TEST(RenderOptions, OffChangesNothing) {
  // `render` passes two explicit offs, while the right side leaves the options at `{}`; both have
  // to give the same list.
  EXPECT_EQ(render(kManifest, false, false),
            S(process_toml(T(kManifest), {}).text));
}

}  // namespace
}  // namespace varnhold
