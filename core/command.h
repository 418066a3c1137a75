/* The command's calls of the C ABI, beside those of abi.h, whose rules
   they follow: texts in as a pointer and a length, read during the call
   only; each text handed out is the caller's, to release once with
   vh_free. Only the command compiles their code (the names after
   `command:` in sources.txt), so the crate ships neither them nor this
   header. Beside the record and the splice, one call per output gives
   the finished text: the command passes what only it knows (the paths as
   it shows them, the package names cargo gives, the options, whether a
   stream takes colours, what cargo's TOML reader says of a manifest) and
   prints what comes back. */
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

/* A text given to the core; `ptr` null for none. */
typedef struct vh_text {
  const char *ptr;
  size_t len;
} vh_text;

/* One package as the command has read it. */
typedef struct vh_package {
  vh_text cargo_toml; /* null when it cannot be read, */
  vh_text unreadable; /* and then the sentence that says why */
  vh_text orig;       /* Cargo.toml.orig beside it; null: none or unreadable */
  /* The two files as messages show them, and as absolute paths. */
  vh_text shown, orig_shown, path, orig_path;
  vh_text name; /* cargo's name of the package; null: the manifest's */
  /* Why cargo cannot read Cargo.toml (and Cargo.toml.orig) as TOML, on one
     line, and the 1-based line where its reader stops (0: none); null
     reasons when it can. */
  vh_text rejection, orig_rejection;
  size_t rejection_line, orig_rejection_line;
} vh_package;

/* The options of a run. */
typedef struct vh_request {
  vh_text label;        /* the list's feature_label; null for the default */
  unsigned flags;       /* the switches given (options.h), and those below */
  const vh_text *allow; /* lint: the names accepted without documentation */
  size_t allow_count;
} vh_request;

#define VH_COLOR_OUT 256u      /* escape codes on standard output */
#define VH_COLOR_ERR 512u      /* and on standard error */
#define VH_QUIET 1024u         /* no status lines */
#define VH_DENY_WARNINGS 2048u /* lint: warnings fail the run */

/* What the command prints: `out` for standard output and `err` for
   standard error (each `len` bytes and a NUL; either may be empty), and
   the exit status, 0 or 1. The caller releases each text once with
   vh_free. */
typedef struct vh_output {
  int status;
  char *out;
  size_t out_len;
  char *err;
  size_t err_len;
} vh_output;

/* The list of each package, as the macro expands it; of several, each
   under a `==> FILE (NAME) <==` line. A package whose manifest has an error
   gets its message on `err`, with the file's line. */
vh_output vh_print(const vh_package *packages, size_t count,
                   const vh_request *request) VH_NOEXCEPT;

/* The documented entries of every package as one JSON document; with an
   error in any manifest, the messages and no document. */
vh_output vh_print_json(const vh_package *packages, size_t count,
                        const vh_request *request) VH_NOEXCEPT;

/* The lint report of the packages, less the findings whose names the
   request allows, in the format given, with its summary lines. */
#define VH_LINT_TEXT 0
#define VH_LINT_JSON 1
#define VH_LINT_GITHUB 2
vh_output vh_lint(const vh_package *packages, size_t count,
                  const vh_request *request, int format) VH_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
