// The C ABI over the core (abi.h). The core is compiled without exceptions,
// so nothing unwinds out of these functions.
#include "abi.h"

#include "varnhold.h"

using varnhold::Text;

extern "C" int vh_choose_manifest(const char* cargo_toml, size_t cargo_toml_len,
                                  const char* orig, size_t orig_len) noexcept {
  const Text fallback(orig, orig_len);
  switch (varnhold::choose_manifest(Text(cargo_toml, cargo_toml_len),
                                    orig ? &fallback : nullptr)) {
    case varnhold::ManifestChoice::ReadOrig:
      return VH_READ_ORIG;
    case varnhold::ManifestChoice::Orig:
      return VH_SCAN_ORIG;
    case varnhold::ManifestChoice::CargoToml:
      break;
  }
  return VH_SCAN_CARGO_TOML;
}

extern "C" int vh_is_feature_label(const char* label,
                                   size_t label_len) noexcept {
  return varnhold::is_feature_label(Text(label, label_len)) ? 1 : 0;
}

extern "C" vh_result vh_process_toml(const char* text, size_t len,
                                     const char* label, size_t label_len,
                                     unsigned flags) noexcept {
  const Text format(label, label_len);
  varnhold::RenderOptions options;
  options.label = label ? &format : nullptr;
  options.enables = (flags & VH_ENABLES) != 0;
  options.implied_defaults = (flags & VH_IMPLIED_DEFAULTS) != 0;
  varnhold::Result result = varnhold::process_toml(Text(text, len), options);
  const size_t size = result.text.size();
  return vh_result{result.ok ? 1 : 0, result.text.release(), size};
}

extern "C" void vh_free(char* text) noexcept { free(text); }
