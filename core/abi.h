/* The C ABI of the varnhold core: text in, text out, one call per job. The
   macro's binding (src/) and the command (cli/) call these functions;
   nothing calls back, and nothing here unwinds. Texts are UTF-8 (a manifest
   may hold other bytes in its comments), given as a pointer and a length
   and not NUL-terminated; a null pointer stands for "none". The core reads
   what it is given during the call only. */
#ifndef VARNHOLD_ABI_H
#define VARNHOLD_ABI_H

#include <stddef.h>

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
#define VH_NO_SECTION 2 /* vh_splice: the file holds no marker line */
#define VH_CURRENT 3    /* vh_splice: the section holds the list already */

/* Options of the list; 0 gives the plain list. */
#define VH_ENABLES 1u          /* a paragraph naming what a feature enables */
#define VH_IMPLIED_DEFAULTS 2u /* marks what is on by default via a member */

/* 1 when a feature_label value holds the "{feature}" placeholder, else 0. */
int vh_is_feature_label(const char *label, size_t label_len) VH_NOEXCEPT;

/* The macro's expansion: chooses between Cargo.toml's text and
   Cargo.toml.orig's (`orig` null when there is none or it could not be
   read), scans the chosen text and renders its list. `label` null means
   the default label. VH_OK with the Markdown, or VH_ERROR. */
vh_result vh_expand(const char *cargo_toml, size_t cargo_toml_len,
                    const char *orig, size_t orig_len, const char *label,
                    size_t label_len, unsigned flags) VH_NOEXCEPT;

/* The command's record of a manifest: the same choice as vh_expand, one
   scan, and everything the command prints of it, as one JSON object (VH_OK
   always; a manifest error is a member of the record). The members are
   described in core/record.h. */
vh_result vh_record(const char *cargo_toml, size_t cargo_toml_len,
                    const char *orig, size_t orig_len, const char *label,
                    size_t label_len, unsigned flags) VH_NOEXCEPT;

/* Where a file holds its section. */
#define VH_MARKDOWN 0 /* marker lines of their own */
#define VH_RUST 1     /* marker lines in a `//!` or `///` doc comment */

/* The file text with `list` spliced in between its marker lines: VH_OK with
   the new text, VH_CURRENT with the text as it is, VH_NO_SECTION with the
   message that says where the marker lines go, or VH_ERROR with the message
   and the file's line (0 when none). When a line of the list would read as
   a marker line, `line` is that line's number within the list, counted from
   1, and not a line of the file. `name` is the file as messages name it,
   `rerun` the command a message suggests; `syntax` is VH_MARKDOWN or
   VH_RUST. */
vh_result vh_splice(const char *file, size_t file_len, const char *list,
                    size_t list_len, const char *name, size_t name_len,
                    const char *rerun, size_t rerun_len,
                    int syntax) VH_NOEXCEPT;

/* Releases the text of a vh_result; null is ignored. */
void vh_free(char *text) VH_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
