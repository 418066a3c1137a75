/* The C ABI between the Rust binding and the C++ core. The binding gathers
   the inputs (the argument tokens, the environment, the manifest files); the
   core answers: the argument grammar, the probe, the scan and the render. */
#ifndef VARNHOLD_BRIDGE_H
#define VARNHOLD_BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One argument token. `kind` is a number of varnhold::TokenKind
   (core/varnhold.h): 0 ident, 1 punct, 2 literal, 3 group; host/abi.rs
   holds the same numbers for Rust, and bridge.cpp checks at compile time
   that both agree. `text` is the ident's text or the literal's source text
   (not NUL-terminated), `punct` the punct's character. */
typedef struct vh_token {
  uint32_t kind;
  uint32_t punct;
  const char *text;
  size_t len;
} vh_token;

/* An answer: `ok`, and a text that the core allocated (null for no label)
   and that `vh_free` releases. For an argument error `token` is the index of
   the offending token, or -1 for the call site. */
typedef struct vh_result {
  uint32_t ok;
  int32_t token;
  char *text;
  size_t len;
} vh_result;

/* The argument grammar over the first `count` tokens (at most four are
   read). ok: `text` is the feature_label value, or null without one; else
   `text` is the message. */
vh_result vh_parse_args(const vh_token *tokens, size_t count);

/* 1 when the manifest text holds a documentation comment line for the
   probe, else 0. */
int vh_has_doc_comments(const char *text, size_t len);

/* Scans a manifest text and renders its feature list. `label` null: the
   default label. ok: `text` is the Markdown; else the error message. */
vh_result vh_process_toml(const char *text, size_t len, const char *label,
                          size_t label_len);

/* Releases the text of an answer; a null text is ignored. */
void vh_free(vh_result *result);

#ifdef __cplusplus
}
#endif

#endif
