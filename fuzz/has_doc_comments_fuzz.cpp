// Fuzz target: the documentation comment probe, `has_doc_comments`, and the
// choice of the manifest file that rests on it, `choose_manifest` and
// `vh_choose_manifest` through the C ABI.
//
// Beyond "no crash": the probe and the choice allocate nothing; the C ABI
// answers as the probe does: Cargo.toml is scanned at once when it is
// documented, else Cargo.toml.orig is read, and scanned when it is
// documented; the answer does not change when the line feeds are written
// as CR LF, when every line is padded with blanks, when a line feed is added
// at the end, or when a byte-order mark is put in front; and a true answer
// needs a "## " or "#! " somewhere in the text.
#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "abi.h"
#include "invariants.h"
#include "varnhold.h"

namespace {

using namespace fuzzcheck;

// Allocations seen while `counting` is set, on this thread only.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

void on_malloc(const volatile void*, std::size_t) {
  if (counting) ++allocations;
}
void on_free(const volatile void*) {}

constexpr std::string_view kDocumented = "[features]\n## A\na = []\n";
constexpr std::string_view kPlain = "[features]\na = []\n";

bool probe_counting(std::string_view text) {
  allocations = 0;
  counting = true;
  const bool answer =
      varnhold::has_doc_comments(varnhold::Text(text.data(), text.size()));
  // The text as Cargo.toml, without and beside an original; then as
  // Cargo.toml.orig beside a Cargo.toml without documentation lines.
  const int alone = vh_choose_manifest(text.data(), text.size(), nullptr, 0);
  const int documented_orig = vh_choose_manifest(
      text.data(), text.size(), kDocumented.data(), kDocumented.size());
  const int plain_orig = vh_choose_manifest(text.data(), text.size(),
                                            kPlain.data(), kPlain.size());
  const int as_orig = vh_choose_manifest(kPlain.data(), kPlain.size(),
                                         text.data(), text.size());
  counting = false;
  check(allocations == 0, "the probe or the choice allocated memory", text);
  check(alone == (answer ? VH_SCAN_CARGO_TOML : VH_READ_ORIG),
        "the C ABI's probe differs", text);
  check(documented_orig == (answer ? VH_SCAN_CARGO_TOML : VH_SCAN_ORIG) &&
            plain_orig == VH_SCAN_CARGO_TOML,
        "the choice beside Cargo.toml.orig differs", text);
  check(as_orig == (answer ? VH_SCAN_ORIG : VH_SCAN_CARGO_TOML),
        "the choice of this text as Cargo.toml.orig differs", text);
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  bool answer = probe_counting(text);
  if (answer) {
    check(text.find("## ") != std::string_view::npos ||
              text.find("#! ") != std::string_view::npos,
          "true without a marker and a blank", text);
  }
  if (!valid_utf8(text)) return 0;
  for (const std::string& variant : same_meaning(text)) {
    check(probe_counting(variant) == answer,
          "a rewrite of line ends, padding or the start changed the answer",
          text);
  }
  return 0;
}
