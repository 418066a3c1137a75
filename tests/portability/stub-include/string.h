/* The declarations of <string.h> that the crate's C++ uses, as the C standard
   gives them: for a syntax check on a target whose C headers are missing. */
#pragma once
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
void* memchr(const void* s, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
void* memcpy(void* to, const void* from, size_t n);
size_t strlen(const char* s);
#ifdef __cplusplus
}
#endif
