/* The command's calls of the C ABI, beside those of abi.h, whose rules
   they follow: texts in as a pointer and a length, read during the call
   only; each text handed out is the caller's, to release once with
   vh_free. Only the command compiles their code (the names after
   `command:` in sources.txt), so the crate ships neither them nor this
   header. One call per output gives the finished text: the command
   passes what only it knows (the paths as it shows them, the package
   names cargo gives, the options, whether a stream takes colours, what
   cargo's TOML reader says of a manifest, the file that sync writes) and
   prints what comes back. */
#ifndef VARNHOLD_COMMAND_H
#define VARNHOLD_COMMAND_H

#include "abi.h"

#ifdef __cplusplus
extern "C" {
#endif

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

/* sync: the list of one package written between the marker lines of a
   file. VH_CHECK changes nothing and tells whether the file is current;
   VH_ALONE is for the run's one package, whose file and section must be
   there (of several, a package without them is passed over). */
#define VH_CHECK 4096u
#define VH_ALONE 8192u

/* The file that sync writes the list to. */
typedef struct vh_target {
  vh_text text;       /* its bytes; null when the package has none, */
  vh_text unreadable; /* or the sentence that says why it cannot be read */
  vh_text shown;      /* the file as messages name it */
  vh_text rerun;      /* the command that a message suggests */
  int syntax;         /* VH_MARKDOWN or VH_RUST */
} vh_target;

/* Where a file holds its section. */
#define VH_MARKDOWN 0 /* marker lines of their own */
#define VH_RUST 1     /* marker lines in a `//!` or `///` doc comment */

/* What sync does with the file, in `printed.status`. */
#define VH_NO_SECTION 2 /* passed over: no file or no section, not alone */
#define VH_CURRENT 3    /* the section holds the list already */
#define VH_STALE 4      /* with VH_CHECK: the section is out of date */

/* The answer of vh_sync: with VH_OK, `file` holds the new text, and
   `printed.out` what to print once it is written; with VH_STALE, `file`
   holds the text that the file would get and `printed.err` the message,
   after which the command ends with status 1; with VH_CURRENT the status
   line is on `printed.out`; VH_ERROR has its message on `printed.err`.
   The caller releases `file` and the printed texts once each with
   vh_free. */
typedef struct vh_synced {
  vh_output printed;
  char *file;
  size_t file_len;
} vh_synced;

/* The list of the package, with the request's label and flags (VH_CHECK,
   VH_ALONE, VH_QUIET and the colours among them), spliced into the
   target's text. A manifest error, a missing file or section (alone) and
   a list line that would read as a marker line are errors. */
vh_synced vh_sync(const vh_package *package, const vh_target *target,
                  const vh_request *request) VH_NOEXCEPT;

/* The lines after every package is synced: of `packages` packages,
   `synced` had a section; the files of `stale` are out of date (VH_CHECK);
   `status` is the run's so far, which comes back, or 1 when no package of
   several had a section. */
vh_output vh_sync_summary(size_t packages, size_t synced, const vh_text *stale,
                          size_t stale_count, int status,
                          const vh_request *request) VH_NOEXCEPT;

/* The marker lines of sync, each after `indent` and with a line feed, for
   the command's help: VH_OK always. */
vh_result vh_marker_lines(const char *indent, size_t indent_len) VH_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
