/* The command's calls of the core: one call per output, finished text back.
   The command passes what only it knows (the paths as it shows them, the
   package names cargo gives, the options, whether a stream takes colours,
   what cargo's TOML reader says of a manifest) and prints or writes what
   comes back. The texts follow abi.h's rules. */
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
  unsigned flags;       /* VH_ENABLES, VH_IMPLIED_DEFAULTS, and those below */
  const vh_text *allow; /* lint: the names accepted without documentation */
  size_t allow_count;
} vh_request;

#define VH_COLOR_OUT 0x100u     /* escape codes on standard output */
#define VH_COLOR_ERR 0x200u     /* and on standard error */
#define VH_QUIET 0x400u         /* no status lines */
#define VH_DENY_WARNINGS 0x800u /* lint: warnings fail the run */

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
