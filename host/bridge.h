/* The C ABI between the Rust proc-macro binding and the C++ core. */
#ifndef VARNHOLD_BRIDGE_H
#define VARNHOLD_BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Token kinds, as the Rust side classifies `TokenTree` items. */
enum { VH_IDENT = 0, VH_PUNCT = 1, VH_LITERAL = 2, VH_GROUP = 3 };

/* One argument token: the ident's text or the literal's source text (not
   NUL-terminated), or the punct's character. */
typedef struct vh_token {
  uint32_t kind;
  uint32_t punct;
  const char *text;
  size_t len;
} vh_token;

/* Result kinds. */
enum {
  VH_RESULT_LITERAL = 0,   /* text: the value of the one string literal */
  VH_RESULT_SOURCE = 1,    /* text: source of the error expansion */
  VH_RESULT_ARG_ERROR = 2, /* text: the message; token: index or -1 */
  VH_RESULT_ABORT = 3      /* text: the abort text */
};

/* `text` is owned by the C++ side and released with `vh_result_free`. */
typedef struct vh_result {
  uint32_t kind;
  int32_t token;
  char *text;
  size_t len;
} vh_result;

/* One whole expansion over at most the first four argument tokens. Never
   throws; on exhausted memory it answers VH_RESULT_ABORT with no text. */
vh_result vh_expand(const vh_token *tokens, size_t count);

/* Releases the text of a result; a null text is ignored. */
void vh_result_free(vh_result *result);

#ifdef __cplusplus
}
#endif

#endif
