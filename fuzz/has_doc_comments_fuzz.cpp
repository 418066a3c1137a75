// Fuzz target: the documentation comment probe, `has_doc_comments`, and the
// choice of the manifest text that rests on it, `scans_orig`, and through
// the C ABI, `vh_expand`.
//
// Beyond "no crash": the probe and the choice allocate nothing; the choice
// follows the probe: Cargo.toml's text is scanned when it is documented,
// else Cargo.toml.orig's, when there is one and it is documented; the C
// ABI's expansion of the two texts is that of the text chosen; the answer
// does not change when the line feeds are written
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

// The expansion of Cargo.toml's text beside Cargo.toml.orig's (null: none),
// its status and its text.
std::string expand(std::string_view cargo_toml, const std::string_view* orig) {
  vh_result r = vh_expand(cargo_toml.data(), cargo_toml.size(),
                          orig ? orig->data() : nullptr,
                          orig ? orig->size() : 0, nullptr, 0, 0);
  std::string answer = std::to_string(r.status) + std::string(r.text, r.len);
  vh_free(r.text);
  return answer;
}

bool probe_counting(std::string_view text) {
  const varnhold::Text t(text.data(), text.size());
  const varnhold::Text documented(kDocumented.data(), kDocumented.size());
  const varnhold::Text plain(kPlain.data(), kPlain.size());
  allocations = 0;
  counting = true;
  const bool answer = varnhold::has_doc_comments(t);
  // The text as Cargo.toml, without and beside an original; then as
  // Cargo.toml.orig beside a Cargo.toml without documentation lines.
  const bool alone = varnhold::scans_orig(t, nullptr);
  const bool documented_orig = varnhold::scans_orig(t, &documented);
  const bool plain_orig = varnhold::scans_orig(t, &plain);
  const bool as_orig = varnhold::scans_orig(plain, &t);
  counting = false;
  check(allocations == 0, "the probe or the choice allocated memory", text);
  check(!alone, "Cargo.toml.orig chosen where there is none", text);
  check(documented_orig == !answer && !plain_orig,
        "the choice beside Cargo.toml.orig differs", text);
  check(as_orig == answer, "the choice of this text as Cargo.toml.orig differs",
        text);
  check(expand(text, &kDocumented) ==
            (answer ? expand(text, nullptr) : expand(kDocumented, nullptr)),
        "the C ABI's expansion beside Cargo.toml.orig differs", text);
  check(expand(kPlain, &text) ==
            (answer ? expand(text, nullptr) : expand(kPlain, nullptr)),
        "the C ABI's expansion of this text as Cargo.toml.orig differs", text);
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
