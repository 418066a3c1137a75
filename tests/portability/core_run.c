/* The core's answer for one manifest file, through the C ABI only: built
   with a C compiler for a 32-bit and a big-endian target and linked with the
   core's archive, which needs no C++ runtime. Prints what
   `expand_main file PATH` prints: "ok" or "err", then the text. */
#include <stdio.h>
#include <stdlib.h>

#include "abi.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: core_run MANIFEST\n");
    return 2;
  }
  FILE *file = fopen(argv[1], "rb");
  if (!file) {
    perror(argv[1]);
    return 2;
  }
  char *text = NULL;
  size_t len = 0;
  size_t cap = 0;
  for (;;) {
    if (len == cap) {
      cap = cap ? cap * 2 : 4096;
      text = realloc(text, cap);
      if (!text) return 2;
    }
    size_t got = fread(text + len, 1, cap - len, file);
    if (got == 0) break;
    len += got;
  }
  fclose(file);
  vh_result result = vh_expand(text, len, NULL, 0, NULL, 0, 0);
  fputs(result.status == VH_OK ? "ok\n" : "err\n", stdout);
  fwrite(result.text, 1, result.len, stdout);
  vh_free(result.text);
  free(text);
  return 0;
}
