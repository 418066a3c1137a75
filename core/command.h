/* The command's calls of the C ABI, beside those of abi.h, whose rules
   they follow: texts in as a pointer and a length, read during the call
   only; each text handed out is the caller's, to release once with
   vh_free. Only the command compiles their code (the names after
   `command:` in sources.txt), so the crate ships neither them nor this
   header. */
#ifndef VARNHOLD_COMMAND_H
#define VARNHOLD_COMMAND_H

#include "abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VH_NO_SECTION 2 /* vh_splice: the file holds no marker line */
#define VH_CURRENT 3    /* vh_splice: the section holds the list already */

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

#ifdef __cplusplus
}
#endif

#endif
