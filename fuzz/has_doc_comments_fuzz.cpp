// Fuzz target: the documentation comment probe, `has_doc_comments`, and the
// same through the C ABI, `vh_has_doc_comments`.
//
// Beyond "no crash": the probe allocates nothing; the C ABI gives the same
// answer; the answer does not change when the line feeds are written as
// CR LF, when every line is padded with blanks, when a line feed is added
// at the end, or when a byte-order mark is put in front; and a true answer
// needs a "## " or "#! " somewhere in the text.
#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge.h"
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

bool probe_counting(std::string_view text) {
  allocations = 0;
  counting = true;
  const bool answer =
      varnhold::has_doc_comments(varnhold::Text(text.data(), text.size()));
  const int abi = vh_has_doc_comments(text.data(), text.size());
  counting = false;
  check(allocations == 0, "the probe allocated memory", text);
  check(abi == (answer ? 1 : 0), "the C ABI's answer differs", text);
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
