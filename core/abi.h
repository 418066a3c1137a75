/* The C ABI of the varnhold core: text in, text out, one call per job. The
   macro's binding (src/) calls these functions, and so does the command
   (cli/), whose own calls are in command.h; nothing calls back, and nothing
   here unwinds. Texts are UTF-8 (a manifest may hold other bytes in its
   comments), given as a pointer and a length and not NUL-terminated; a null
   pointer stands for "none". The core reads what it is given during the
   call only. */
#ifndef VARNHOLD_ABI_H
#define VARNHOLD_ABI_H

#include <stddef.h>

#include "options.h"

#ifdef __cplusplus
#define VH_NOEXCEPT noexcept
extern "C" {
#else
#define VH_NOEXCEPT
#endif

/* The answer of a job. `text` holds `len` bytes followed by a NUL: the
   answer, or with VH_ERROR the error message. `line` is, with VH_ERROR,
   the 1-based manifest line of the cause, 0 when none applies. The caller
   owns `text` and releases it once with vh_free. */
typedef struct vh_result {
  int status;
  char *text;
  size_t len;
  size_t line;
} vh_result;

#define VH_OK 0
#define VH_ERROR 1

/* 1 when a feature_label value holds the "{feature}" placeholder, else 0. */
int vh_is_feature_label(const char *label, size_t label_len) VH_NOEXCEPT;

/* The option of the table (options.h, by its row, from 0) that `name` is
   close to: the same but for letter case, or up to two edits away; -1 for
   none, and for a name that is an option's. */
int vh_nearest_option(const char *name, size_t name_len) VH_NOEXCEPT;

/* The macro's expansion: chooses between Cargo.toml's text and
   Cargo.toml.orig's (`orig` null when there is none or it could not be
   read), scans the chosen text and renders its list. `label` null means
   the default label; `flags` holds the switches given on or off
   (options.h), 0 leaving each at its default. VH_OK with the Markdown, or
   VH_ERROR. */
vh_result vh_expand(const char *cargo_toml, size_t cargo_toml_len,
                    const char *orig, size_t orig_len, const char *label,
                    size_t label_len, unsigned flags) VH_NOEXCEPT;

/* Releases the text of a vh_result; null is ignored. */
void vh_free(char *text) VH_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
