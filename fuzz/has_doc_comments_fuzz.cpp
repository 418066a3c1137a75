// Fuzz target: the documentation comment probe, `has_doc_comments`.
//
// Beyond "no crash": the probe allocates nothing; its answer does not
// change when the line feeds are written as CR LF, when every line is
// padded with blanks, or when a line feed is added at the end; and a true
// answer needs a "## " or "#! " somewhere in the text.
#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
  bool answer = varnhold::has_doc_comments(text);
  counting = false;
  check(allocations == 0, "the probe allocated memory", text);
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
  for (const std::string& variant :
       {with_crlf(text), padded_lines(text), std::string(text) + "\n"}) {
    check(probe_counting(variant) == answer,
          "a rewrite of the line ends or padding changed the answer", text);
  }
  return 0;
}
