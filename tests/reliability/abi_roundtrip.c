/* The C ABI round trip, as the proc macro makes it: vh_expand and
   vh_result_free over every kind of result, a few times each. Run under
   valgrind (and LeakSanitizer) by tests/reliability/run: no leak, no
   invalid read or write, and every answer checked. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bridge.h"

static int failures = 0;

static void write_file(const char *path, const char *data) {
  FILE *f = fopen(path, "wb");
  if (!f) {
    perror(path);
    exit(2);
  }
  fputs(data, f);
  fclose(f);
}

static vh_token ident(const char *text) {
  vh_token t = {VH_IDENT, 0, text, strlen(text)};
  return t;
}
static vh_token punct(char c) {
  vh_token t = {VH_PUNCT, (uint32_t)(unsigned char)c, NULL, 0};
  return t;
}
static vh_token literal(const char *text) {
  vh_token t = {VH_LITERAL, 0, text, strlen(text)};
  return t;
}
static vh_token group(void) {
  vh_token t = {VH_GROUP, 0, NULL, 0};
  return t;
}

static void expect(const char *what, const vh_token *tokens, size_t count,
                   uint32_t kind, int32_t token, const char *text) {
  int round;
  for (round = 0; round < 3; ++round) {
    vh_result r = vh_expand(tokens, count);
    int ok = r.kind == kind && r.text != NULL && r.text[r.len] == '\0' &&
             r.len == strlen(text) && memcmp(r.text, text, r.len) == 0 &&
             (kind != VH_RESULT_ARG_ERROR || r.token == token);
    if (!ok) {
      fprintf(stderr, "%s: kind %u token %d text \"%.*s\"\n", what,
              (unsigned)r.kind, (int)r.token, (int)r.len, r.text ? r.text : "");
      ++failures;
    }
    vh_result_free(&r);
    if (r.text != NULL || r.len != 0) {
      fprintf(stderr, "%s: vh_result_free left the text\n", what);
      ++failures;
    }
    vh_result_free(&r); /* a second free sees no text and does nothing */
  }
}

int main(void) {
  char root[] = "/tmp/varnhold-abi-XXXXXX";
  char dir[256], path[300];
  const char *cant = "::core::compile_error!{\"Can\\'t open Cargo.toml: ";
  char expected[512];
  if (!mkdtemp(root)) return 2;

  snprintf(dir, sizeof dir, "%s/documented", root);
  mkdir(dir, 0755);
  snprintf(path, sizeof path, "%s/Cargo.toml", dir);
  write_file(path,
             "[features]\ndefault = [\"std\"]\n## Standard \"library\"\n"
             "std = []\n## Z\xC3\xBCrich\nz = []\n");
  setenv("CARGO_MANIFEST_DIR", dir, 1);

  {
    vh_token label[] = {ident("feature_label"), punct('='),
                        literal("r#\"<b>{feature}</b>\"#")};
    vh_token escaped[] = {ident("feature_label"), punct('='),
                          literal("\"\\u{7b}feature}\\n\"sfx")};
    expect("no arguments", NULL, 0, VH_RESULT_LITERAL, -1,
           "* **`std`** *(enabled by default)* \xE2\x80\x94  Standard "
           "\"library\"\n* **`z`** \xE2\x80\x94  Z\xC3\xBCrich\n");
    expect("raw label", label, 3, VH_RESULT_LITERAL, -1,
           "* <b>std</b> *(enabled by default)* \xE2\x80\x94  Standard "
           "\"library\"\n* <b>z</b> \xE2\x80\x94  Z\xC3\xBCrich\n");
    expect("escaped label", escaped, 3, VH_RESULT_LITERAL, -1,
           "* std\n *(enabled by default)* \xE2\x80\x94  Standard "
           "\"library\"\n* z\n \xE2\x80\x94  Z\xC3\xBCrich\n");
  }

  {
    const char *key = "expected `feature_label`";
    const char *eq = "expected `=`";
    const char *str =
        "expected a string literal containing the substring \"{feature}\"";
    const char *tail = "unexpected token after the format string";
    vh_token t[6] = {ident("feature_label"),
                     punct('='),
                     literal("\"{feature}\""),
                     punct(','),
                     group(),
                     group()};
    vh_token other[] = {ident("label")};
    vh_token colon[] = {ident("feature_label"), punct(':')};
    vh_token bytes[] = {ident("feature_label"), punct('='),
                        literal("b\"{feature}\"")};
    vh_token grouped[] = {group()};
    expect("another key", other, 1, VH_RESULT_ARG_ERROR, 0, key);
    expect("a group", grouped, 1, VH_RESULT_ARG_ERROR, 0, key);
    expect("key alone", t, 1, VH_RESULT_ARG_ERROR, -1, eq);
    expect("colon", colon, 2, VH_RESULT_ARG_ERROR, 1, eq);
    expect("no value", t, 2, VH_RESULT_ARG_ERROR, -1, str);
    expect("byte string", bytes, 3, VH_RESULT_ARG_ERROR, 2, str);
    expect("surplus", t, 4, VH_RESULT_ARG_ERROR, 3, tail);
    expect("more than four tokens", t, 6, VH_RESULT_ARG_ERROR, 3, tail);
  }

  snprintf(dir, sizeof dir, "%s/scan-error", root);
  mkdir(dir, 0755);
  snprintf(path, sizeof path, "%s/Cargo.toml", dir);
  write_file(path, "[package]\n## \xC3\xA9 'x'\nname = \"x\"\n");
  setenv("CARGO_MANIFEST_DIR", dir, 1);
  expect("scan error", NULL, 0, VH_RESULT_SOURCE, -1,
         "::core::compile_error!{\"Comment cannot be associated with a "
         "feature: \\\"\\u{e9} \\'x\\'\\\"\"}");

  snprintf(dir, sizeof dir, "%s/not-utf8", root);
  mkdir(dir, 0755);
  snprintf(path, sizeof path, "%s/Cargo.toml", dir);
  write_file(path, "## \xFF\n");
  setenv("CARGO_MANIFEST_DIR", dir, 1);
  snprintf(expected, sizeof expected,
           "%sError { kind: InvalidData, message: \\\"stream did not "
           "contain valid UTF-8\\\" }\"}",
           cant);
  expect("not UTF-8", NULL, 0, VH_RESULT_SOURCE, -1, expected);

  snprintf(dir, sizeof dir, "%s/missing", root);
  mkdir(dir, 0755);
  setenv("CARGO_MANIFEST_DIR", dir, 1);
  snprintf(expected, sizeof expected,
           "%sOs { code: 2, kind: NotFound, message: \\\"No such file or "
           "directory\\\" }\"}",
           cant);
  expect("missing", NULL, 0, VH_RESULT_SOURCE, -1, expected);

  unsetenv("CARGO_MANIFEST_DIR");
  expect("variable not set", NULL, 0, VH_RESULT_ABORT, -1,
         "called `Result::unwrap()` on an `Err` value: NotPresent");
  setenv("CARGO_MANIFEST_DIR", "/x\xFFy\"", 1);
  expect("variable not Unicode", NULL, 0, VH_RESULT_ABORT, -1,
         "called `Result::unwrap()` on an `Err` value: "
         "NotUnicode(\"/x\\xFFy\\\"\")");

  vh_result_free(NULL);

  snprintf(path, sizeof path, "%s/documented/Cargo.toml", root);
  unlink(path);
  snprintf(path, sizeof path, "%s/scan-error/Cargo.toml", root);
  unlink(path);
  snprintf(path, sizeof path, "%s/not-utf8/Cargo.toml", root);
  unlink(path);
  snprintf(path, sizeof path, "%s/documented", root);
  rmdir(path);
  snprintf(path, sizeof path, "%s/scan-error", root);
  rmdir(path);
  snprintf(path, sizeof path, "%s/not-utf8", root);
  rmdir(path);
  snprintf(path, sizeof path, "%s/missing", root);
  rmdir(path);
  rmdir(root);

  printf("C ABI round trip: %d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
