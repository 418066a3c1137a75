/* The declarations of <stdlib.h> that the crate's C++ uses, as the C standard
   gives them: for a syntax check on a target whose C headers are missing. */
#pragma once
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
void* realloc(void* block, size_t size);
void free(void* block);
[[noreturn]] void abort(void);
void qsort(void* base, size_t count, size_t size,
           int (*compare)(const void*, const void*));
#ifdef __cplusplus
}
#endif
