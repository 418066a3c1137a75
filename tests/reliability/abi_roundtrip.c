/* The C ABI round trip, as the Rust binding and the command make it:
   vh_is_feature_label, vh_expand, the command's vh_print and vh_print_json,
   and vh_free over every kind of answer, a few times each. Run under valgrind
   (and LeakSanitizer) by tests/reliability/run: no leak, no invalid read or
   write, no read of uninitialised memory, and every answer checked. Texts are
   handed over in buffers of exactly their length, without a NUL, so that a read
   past the end is an invalid read. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "command.h"

static int failures = 0;

/* A copy of `text` in a buffer of exactly its length; null stays null. */
static char *exact(const char *text) {
  size_t len;
  char *copy;
  if (text == NULL) return NULL;
  len = strlen(text);
  copy = malloc(len ? len : 1);
  if (!copy) exit(2);
  memcpy(copy, text, len);
  return copy;
}

static size_t length(const char *text) { return text ? strlen(text) : 0; }

/* Checks one answer of vh_expand and releases it. */
static void check(const char *what, vh_result r, int ok, const char *text) {
  int good = r.status == (ok ? VH_OK : VH_ERROR) && r.text != NULL &&
             r.text[r.len] == '\0' && r.len == strlen(text) &&
             memcmp(r.text, text, r.len) == 0 && (ok ? r.line == 0 : 1);
  if (!good) {
    fprintf(stderr, "%s: status %d text \"%.*s\"\n", what, r.status, (int)r.len,
            r.text ? r.text : "");
    ++failures;
  }
  vh_free(r.text);
}

/* One package of the command, its files named "Cargo.toml" and
   "Cargo.toml.orig". */
static vh_package package_of(const char *toml, size_t len, const char *orig,
                             size_t orig_len) {
  vh_package p;
  memset(&p, 0, sizeof p);
  p.cargo_toml.ptr = toml;
  p.cargo_toml.len = len;
  p.orig.ptr = orig;
  p.orig.len = orig_len;
  p.shown.ptr = p.path.ptr = "Cargo.toml";
  p.shown.len = p.path.len = 10;
  p.orig_shown.ptr = p.orig_path.ptr = "Cargo.toml.orig";
  p.orig_shown.len = p.orig_path.len = 15;
  return p;
}

/* A text of an output, NUL-terminated, holding `piece`. */
static int holds(const char *text, size_t len, const char *piece) {
  return text != NULL && text[len] == '\0' && strlen(text) == len &&
         strstr(text, piece) != NULL;
}

/* Checks what the command prints of a package: the status, and a piece of
   each stream (with `whole`, all of standard output); and releases it. */
static void check_output(const char *what, vh_output o, int status,
                         const char *out, const char *err, int whole) {
  int good = o.status == status && holds(o.out, o.out_len, out) &&
             holds(o.err, o.err_len, err) &&
             (!whole || o.out_len == strlen(out));
  if (!good) {
    fprintf(stderr, "%s: output status %d \"%.*s\" \"%.*s\"\n", what, o.status,
            (int)o.out_len, o.out ? o.out : "", (int)o.err_len,
            o.err ? o.err : "");
    ++failures;
  }
  vh_free(o.out);
  vh_free(o.err);
}

/* Checks the command's list and its JSON document, whose manifest_path
   (or, with an error, the error's `-->` line) names the text scanned. */
static void check_command(const char *what, const vh_package *p,
                          const vh_request *request, int ok, const char *answer,
                          const char *manifest) {
  char piece[64];
  check_output(what, vh_print(p, 1, request), ok ? 0 : 1, ok ? answer : "",
               ok ? "" : answer, 1);
  snprintf(piece, sizeof piece, ok ? "\"manifest_path\": \"%s\"" : "--> %s",
           manifest);
  check_output(what, vh_print_json(p, 1, request), ok ? 0 : 1, ok ? piece : "",
               ok ? "" : piece, 0);
}

/* A documented Cargo.toml.orig and its list. */
static const char *const orig = "[features]\n## From the original\na = []\n";
static const char *const orig_list =
    "* **`a`** \xE2\x80\x94  From the original\n";

static void manifest(const char *what, const char *text, const char *label,
                     unsigned flags, int ok, const char *answer,
                     int documented) {
  size_t len = strlen(text);
  char *buffer = exact(text);
  char *format = exact(label);
  int round;
  char *original = exact(orig);
  for (round = 0; round < 3; ++round) {
    /* The probe: beside a documented Cargo.toml.orig, Cargo.toml is
       scanned when it is documented, else the original. */
    check(what, vh_expand(buffer, len, NULL, 0, format, length(label), flags),
          ok, answer);
    if (documented) {
      check(what,
            vh_expand(buffer, len, original, strlen(orig), format,
                      length(label), flags),
            ok, answer);
    } else {
      check(what, vh_expand(buffer, len, original, strlen(orig), NULL, 0, 0), 1,
            orig_list);
    }
    {
      const vh_package alone = package_of(buffer, len, NULL, 0);
      const vh_package beside = package_of(buffer, len, original, strlen(orig));
      vh_request request;
      memset(&request, 0, sizeof request);
      request.label.ptr = format;
      request.label.len = length(label);
      request.flags = flags;
      check_command(what, &alone, &request, ok, answer, "Cargo.toml");
      if (documented) {
        check_command(what, &beside, &request, ok, answer, "Cargo.toml");
      } else {
        request.label.ptr = NULL;
        request.flags = 0;
        check_command(what, &beside, &request, 1, orig_list, "Cargo.toml.orig");
      }
    }
  }
  free(original);
  free(buffer);
  free(format);
}

/* The expansion of Cargo.toml's text beside Cargo.toml.orig's (null: none)
   is `answer`. */
static void choice(const char *what, const char *cargo_toml,
                   const char *original, const char *answer) {
  char *toml = exact(cargo_toml);
  char *fallback = exact(original);
  check(what,
        vh_expand(toml, length(cargo_toml), fallback, length(original), NULL, 0,
                  0),
        1, answer);
  free(toml);
  free(fallback);
}

static void feature_label(const char *text, int answer) {
  char *buffer = exact(text);
  int got = vh_is_feature_label(buffer, length(text));
  if (got != answer) {
    fprintf(stderr, "label \"%s\": %d, not %d\n", text, got, answer);
    ++failures;
  }
  free(buffer);
}

int main(void) {
  const char *documented =
      "[features]\ndefault = [\"std\"]\n## Standard \"library\"\n"
      "std = []\n## Z\xC3\xBCrich\nz = []\n";
  const char *plain = "[features]\na = []\n";
  const char *none = "*No documented features in Cargo.toml*";
  /* `full` is on by default and turns `std` on; `dep:d` turns the
     optional dependency on. */
  const char *chain =
      "[features]\ndefault = [\"full\"]\n## All\nfull = [\"std\", "
      "\"dep:d\"]\n## Std\nstd = []\n[dependencies]\n## D\nd = { version = "
      "\"1\", optional = true }\n";

  manifest("no label", documented, NULL, 0, 1,
           "* **`std`** *(enabled by default)* \xE2\x80\x94  Standard "
           "\"library\"\n* **`z`** \xE2\x80\x94  Z\xC3\xBCrich\n",
           1);
  manifest("label", documented, "<b>{feature}</b>", 0, 1,
           "* <b>std</b> *(enabled by default)* \xE2\x80\x94  Standard "
           "\"library\"\n* <b>z</b> \xE2\x80\x94  Z\xC3\xBCrich\n",
           1);
  manifest("label of two lines", documented, "{feature}\n", 0, 1,
           "* std\n *(enabled by default)* \xE2\x80\x94  Standard "
           "\"library\"\n* z\n \xE2\x80\x94  Z\xC3\xBCrich\n",
           1);
  manifest("enables", chain, NULL, VH_ENABLES, 1,
           "* **`full`** *(enabled by default)* \xE2\x80\x94  All\n\n"
           "  Enables `std`, `dep:d`.\n"
           "* **`std`** \xE2\x80\x94  Std\n* **`d`** \xE2\x80\x94  D\n",
           1);
  manifest("implied defaults", chain, "<{feature}>", VH_IMPLIED_DEFAULTS, 1,
           "* <full> *(enabled by default)* \xE2\x80\x94  All\n"
           "* <std> *(enabled by default via `full`)* \xE2\x80\x94  Std\n"
           "* <d> *(enabled by default via `full`)* \xE2\x80\x94  D\n",
           1);
  manifest("both flags", chain, NULL, VH_ENABLES | VH_IMPLIED_DEFAULTS, 1,
           "* **`full`** *(enabled by default)* \xE2\x80\x94  All\n\n"
           "  Enables `std`, `dep:d`.\n"
           "* **`std`** *(enabled by default via `full`)* \xE2\x80\x94  Std\n"
           "* **`d`** *(enabled by default via `full`)* \xE2\x80\x94  D\n",
           1);
  manifest("byte-order mark", "\xEF\xBB\xBF[features]\n## A\na = []\n", NULL, 0,
           1, "* **`a`** \xE2\x80\x94  A\n", 1);
  manifest("nothing documented", plain, NULL, 0, 1,
           "*No documented features in Cargo.toml*", 0);
  manifest("empty", "", NULL, VH_ENABLES | VH_IMPLIED_DEFAULTS, 1,
           "*No documented features in Cargo.toml*", 0);
  manifest("scan error", "[package]\n## \xC3\xA9 'x'\nname = \"x\"\n", NULL, 0,
           0, "Comment cannot be associated with a feature: \"\xC3\xA9 'x'\"",
           1);
  manifest("value open at the end", "[features]\nlist = [\n  \"a\",\n", NULL,
           VH_ENABLES, 0,
           "Parse error while parsing value list: unbalanced source", 0);
  manifest("comment left over", "[features]\n## dangling\n", "<{feature}>",
           VH_IMPLIED_DEFAULTS, 0,
           "Found comment not associated with a feature", 1);
  /* Neither the probe nor the scan reads a line inside a string as a
     comment; the bare `##` after it, which the probe does not count,
     documents `y`. */
  manifest("inside a string",
           "[features]\nx = \"\"\"\n## inside\n\"\"\"\n##\ny = []\n", NULL, 0,
           1, "* **`y`**\n", 0);

  {
    const char *documented_list =
        "* **`std`** *(enabled by default)* \xE2\x80\x94  Standard "
        "\"library\"\n* **`z`** \xE2\x80\x94  Z\xC3\xBCrich\n";
    choice("documented Cargo.toml, no original", documented, NULL,
           documented_list);
    choice("documented Cargo.toml beside a documented original", documented,
           orig, documented_list);
    choice("plain Cargo.toml, no original", plain, NULL, none);
    choice("plain Cargo.toml, documented original", plain, orig, orig_list);
    choice("plain Cargo.toml, plain original", plain, plain, none);
    choice("plain Cargo.toml, empty original", plain, "", none);
    choice("plain Cargo.toml, an original that does not parse", plain,
           "[features]\ndefault = \"std\"\n", none);
    choice("empty Cargo.toml, documented original", "", orig, orig_list);
  }

  feature_label("{feature}", 1);
  feature_label("<b>{feature}</b> and {feature}", 1);
  feature_label("{feat{feature}ure}", 1);
  feature_label("", 0);
  feature_label("{feature", 0);
  feature_label("{Feature}", 0);

  vh_free(NULL);

  printf("C ABI round trip: %d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
