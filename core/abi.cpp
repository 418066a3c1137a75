// The C ABI over the core (abi.h) that the crate compiles. The core is
// compiled without exceptions, so nothing unwinds out of these functions.
#include "abi.h"

#include "varnhold.h"

using varnhold::Text;

extern "C" int vh_is_feature_label(const char* label,
                                   size_t label_len) noexcept {
  return varnhold::is_feature_label(Text(label, label_len)) ? 1 : 0;
}

extern "C" int vh_nearest_option(const char* name, size_t name_len) noexcept {
  const size_t i = varnhold::nearest_option(Text(name, name_len));
  return i == varnhold::npos ? -1 : static_cast<int>(i);
}

extern "C" vh_result vh_expand(const char* cargo_toml, size_t cargo_toml_len,
                               const char* orig, size_t orig_len,
                               const char* label, size_t label_len,
                               unsigned flags) noexcept {
  const Text cargo(cargo_toml, cargo_toml_len), fallback(orig, orig_len),
      format(label, label_len);
  const bool from_orig =
      varnhold::scans_orig(cargo, orig ? &fallback : nullptr);
  varnhold::Result result = varnhold::expand_manifest(
      from_orig ? fallback : cargo, label ? &format : nullptr, flags);
  const size_t size = result.text.size();
  return vh_result{result.ok ? VH_OK : VH_ERROR, result.text.release(), size,
                   result.line};
}

// `free` matches the malloc block that `String::release` hands out.
extern "C" void vh_free(char* text) noexcept { free(text); }
