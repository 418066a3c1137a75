/* The C ABI of the splice: the feature list put between the marker lines of
   a README or a Rust file, text in and text out. The command calls it; the
   macro does not. Texts are given as a pointer and a length (not
   NUL-terminated); they are read during the call only. */
#ifndef VARNHOLD_SPLICE_ABI_H
#define VARNHOLD_SPLICE_ABI_H

#include "abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VH_OK 0
#define VH_ERROR 1
#define VH_NO_SECTION 2 /* vh_splice: the file holds no marker line */
#define VH_CURRENT 3    /* vh_splice: the section holds the list already */

#define VH_MARKDOWN 0 /* marker lines of their own */
#define VH_RUST 1     /* marker lines in a `//!` or `///` doc comment */

/* `len` bytes at `text`, followed by a NUL; the caller owns `text` and
   releases it once with vh_free. */
typedef struct vh_splice_result {
  int status;
  char *text;
  size_t len;
  size_t line;
} vh_splice_result;

/* The file text with `list` spliced in between its marker lines: VH_OK with
   the new text, VH_CURRENT with the text as it is, VH_NO_SECTION with the
   message that says where the marker lines go, or VH_ERROR with the message
   and the file's line (0 when none). When a line of the list would read as
   a marker line, `line` is that line's number within the list, counted from
   1, and not a line of the file. `name` is the file as messages name it,
   `rerun` the command a message suggests; `syntax` is VH_MARKDOWN or VH_RUST.
 */
vh_splice_result vh_splice(const char *file, size_t file_len, const char *list,
                           size_t list_len, const char *name, size_t name_len,
                           const char *rerun, size_t rerun_len,
                           int syntax) VH_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
