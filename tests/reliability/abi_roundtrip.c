/* The C ABI round trip, as the Rust binding makes it: vh_parse_args,
   vh_has_doc_comments, vh_process_toml and vh_free over every kind of
   answer, a few times each. Run under valgrind (and LeakSanitizer) by
   tests/reliability/run: no leak, no invalid read or write, no read of
   uninitialised memory, and every answer checked. Texts are handed over in
   buffers of exactly their length, without a NUL, so that a read past the
   end is an invalid read. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bridge.h"

/* The numbers of varnhold::TokenKind. */
enum { IDENT = 0, PUNCT = 1, LITERAL = 2, GROUP = 3 };

static int failures = 0;

/* A copy of `text` in a buffer of exactly its length, for `release`. */
static char *exact(const char *text, size_t len) {
  char *copy = malloc(len ? len : 1);
  if (!copy) exit(2);
  memcpy(copy, text, len);
  return copy;
}

static char *owned[64];
static size_t owned_count = 0;

static vh_token token(uint32_t kind, uint32_t punct, const char *text) {
  vh_token t = {kind, punct, NULL, 0};
  if (text) {
    t.len = strlen(text);
    t.text = exact(text, t.len);
    owned[owned_count++] = (char *)t.text;
  }
  return t;
}
static vh_token ident(const char *text) { return token(IDENT, 0, text); }
static vh_token punct(char c) {
  return token(PUNCT, (uint32_t)(unsigned char)c, NULL);
}
static vh_token literal(const char *text) { return token(LITERAL, 0, text); }
static vh_token group(void) { return token(GROUP, 0, NULL); }

/* Checks one answer and frees it, twice over: a freed answer holds no text. */
static void check(const char *what, vh_result r, uint32_t ok, int32_t tok,
                  const char *text) {
  int good = r.ok == ok && r.token == tok;
  if (text == NULL) {
    good = good && r.text == NULL && r.len == 0;
  } else {
    good = good && r.text != NULL && r.text[r.len] == '\0' &&
           r.len == strlen(text) && memcmp(r.text, text, r.len) == 0;
  }
  if (!good) {
    fprintf(stderr, "%s: ok %u token %d text \"%.*s\"\n", what, (unsigned)r.ok,
            (int)r.token, (int)r.len, r.text ? r.text : "");
    ++failures;
  }
  vh_free(&r);
  if (r.text != NULL || r.len != 0) {
    fprintf(stderr, "%s: vh_free left the text\n", what);
    ++failures;
  }
  vh_free(&r);
}

static void args(const char *what, const vh_token *tokens, size_t count,
                 uint32_t ok, int32_t tok, const char *text) {
  int round;
  for (round = 0; round < 3; ++round) {
    check(what, vh_parse_args(tokens, count), ok, tok, text);
  }
}

static void manifest(const char *what, const char *text, const char *label,
                     uint32_t ok, const char *answer, int documented) {
  size_t len = strlen(text);
  char *buffer = exact(text, len);
  char *format = label ? exact(label, strlen(label)) : NULL;
  int round;
  for (round = 0; round < 3; ++round) {
    int probe = vh_has_doc_comments(buffer, len);
    if (probe != documented) {
      fprintf(stderr, "%s: the probe answered %d\n", what, probe);
      ++failures;
    }
    check(what, vh_process_toml(buffer, len, format, label ? strlen(label) : 0),
          ok, -1, answer);
  }
  free(buffer);
  free(format);
}

int main(void) {
  const char *key = "expected `feature_label`";
  const char *eq = "expected `=`";
  const char *str =
      "expected a string literal containing the substring \"{feature}\"";
  const char *tail = "unexpected token after the format string";
  const char *documented =
      "[features]\ndefault = [\"std\"]\n## Standard \"library\"\n"
      "std = []\n## Z\xC3\xBCrich\nz = []\n";
  size_t i;

  {
    vh_token label[3];
    vh_token escaped[3];
    vh_token t[6];
    vh_token other[1];
    vh_token colon[2];
    vh_token bytes[3];
    vh_token grouped[1];
    label[0] = ident("feature_label");
    label[1] = punct('=');
    label[2] = literal("r#\"<b>{feature}</b>\"#");
    escaped[0] = ident("feature_label");
    escaped[1] = punct('=');
    escaped[2] = literal("\"\\u{7b}feature}\\n\"sfx");
    t[0] = ident("feature_label");
    t[1] = punct('=');
    t[2] = literal("\"{feature}\"");
    t[3] = punct(',');
    t[4] = group();
    t[5] = group();
    other[0] = ident("label");
    colon[0] = ident("feature_label");
    colon[1] = punct(':');
    bytes[0] = ident("feature_label");
    bytes[1] = punct('=');
    bytes[2] = literal("b\"{feature}\"");
    grouped[0] = group();

    args("no arguments", NULL, 0, 1, -1, NULL);
    args("raw label", label, 3, 1, -1, "<b>{feature}</b>");
    args("escaped label", escaped, 3, 1, -1, "{feature}\n");
    args("another key", other, 1, 0, 0, key);
    args("a group", grouped, 1, 0, 0, key);
    args("key alone", t, 1, 0, -1, eq);
    args("colon", colon, 2, 0, 1, eq);
    args("no value", t, 2, 0, -1, str);
    args("byte string", bytes, 3, 0, 2, str);
    args("surplus", t, 4, 0, 3, tail);
    args("more than four tokens", t, 6, 0, 3, tail);
  }

  manifest("no label", documented, NULL, 1,
           "* **`std`** *(enabled by default)* \xE2\x80\x94  Standard "
           "\"library\"\n* **`z`** \xE2\x80\x94  Z\xC3\xBCrich\n",
           1);
  manifest("label", documented, "<b>{feature}</b>", 1,
           "* <b>std</b> *(enabled by default)* \xE2\x80\x94  Standard "
           "\"library\"\n* <b>z</b> \xE2\x80\x94  Z\xC3\xBCrich\n",
           1);
  manifest("label of two lines", documented, "{feature}\n", 1,
           "* std\n *(enabled by default)* \xE2\x80\x94  Standard "
           "\"library\"\n* z\n \xE2\x80\x94  Z\xC3\xBCrich\n",
           1);
  manifest("byte-order mark", "\xEF\xBB\xBF[features]\n## A\na = []\n", NULL, 1,
           "* **`a`** \xE2\x80\x94  A\n", 1);
  manifest("nothing documented", "[features]\na = []\n", NULL, 1,
           "*No documented features in Cargo.toml*", 0);
  manifest("empty", "", NULL, 1, "*No documented features in Cargo.toml*", 0);
  manifest("scan error", "[package]\n## \xC3\xA9 'x'\nname = \"x\"\n", NULL, 0,
           "Comment cannot be associated with a feature: \"\xC3\xA9 'x'\"", 1);
  manifest("value open at the end", "[features]\nlist = [\n  \"a\",\n", NULL, 0,
           "Parse error while parsing value list: unbalanced source", 0);
  manifest("comment left over", "[features]\n## dangling\n", "<{feature}>", 0,
           "Found comment not associated with a feature", 1);
  /* The probe does not count a line inside a string; the scan reads it. */
  manifest("inside a string",
           "[features]\nx = \"\"\"\n## inside\n\"\"\"\ny = []\n", NULL, 1,
           "* **`y`** \xE2\x80\x94  inside\n", 0);

  vh_free(NULL);
  for (i = 0; i < owned_count; ++i) free(owned[i]);

  printf("C ABI round trip: %d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
