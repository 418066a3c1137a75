/* The C ABI of the varnhold core: text in, text out. The macro's Rust
   binding calls these functions; nothing calls back, and nothing here
   unwinds. Texts are UTF-8, given as a pointer and a length (not
   NUL-terminated). */
#ifndef VARNHOLD_ABI_H
#define VARNHOLD_ABI_H

#include <stddef.h>

#ifdef __cplusplus
#define VH_NOEXCEPT noexcept
extern "C" {
#else
#define VH_NOEXCEPT
#endif

/* The answers of vh_choose_manifest. */
#define VH_SCAN_CARGO_TOML 0 /* scan Cargo.toml's text */
#define VH_READ_ORIG 1       /* read Cargo.toml.orig, then ask again */
#define VH_SCAN_ORIG 2       /* scan Cargo.toml.orig's text */

/* Which manifest text an expansion scans. `orig` is null while
   Cargo.toml.orig has not been read; when reading it fails, Cargo.toml's
   text is scanned. Reads the texts during the call only. */
int vh_choose_manifest(const char *cargo_toml, size_t cargo_toml_len,
                       const char *orig, size_t orig_len) VH_NOEXCEPT;

/* 1 when a feature_label value holds the "{feature}" placeholder, else 0.
   Reads the text during the call only. */
int vh_is_feature_label(const char *label, size_t label_len) VH_NOEXCEPT;

/* The answer of vh_process_toml: `ok`, and `len` bytes at `text` (followed
   by a NUL): the Markdown when ok, else the error message. The caller owns
   `text` and releases it once with vh_free. */
typedef struct vh_result {
  int ok;
  char *text;
  size_t len;
} vh_result;

/* Flags of vh_process_toml; 0 gives the plain list. */
#define VH_ENABLES 1u /* a paragraph naming what a feature enables */
#define VH_IMPLIED_DEFAULTS                         \
  2u /* marks what is on by default through another \
        feature */

/* Scans a manifest text and renders its feature list; `label` null means
   the default label. Reads both texts during the call only. */
vh_result vh_process_toml(const char *text, size_t len, const char *label,
                          size_t label_len, unsigned flags) VH_NOEXCEPT;

/* Releases the text of a vh_result; null is ignored. */
void vh_free(char *text) VH_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
