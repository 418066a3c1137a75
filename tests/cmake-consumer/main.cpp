// Uses varnhold::core from the installed package: renders a small manifest
// and compares the Markdown with what the crate's macro would expand to.
#include <cstdio>
#include <string>

#include <varnhold.h>

int main() {
  const char* manifest =
      "[features]\n"
      "default = [\"std\"]\n"
      "## Use the standard library\n"
      "std = []\n";
  const std::string expected =
      "* **`std`** *(enabled by default)* \xE2\x80\x94  Use the standard "
      "library\n";
  varnhold::TextResult result = varnhold::process_toml(manifest, {});
  if (!result.ok || result.text != expected) {
    std::fprintf(stderr, "unexpected result (ok=%d):\n%s\n", result.ok,
                 result.text.c_str());
    return 1;
  }
  std::printf("consumer: varnhold::core rendered the feature list\n");
  return 0;
}
