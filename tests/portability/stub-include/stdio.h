/* The declarations of <stdio.h> that the crate's C++ uses, as the C standard
   gives them: for a syntax check on a target whose C headers are missing. */
#pragma once
typedef struct FILE FILE;
#ifdef __cplusplus
extern "C" {
#endif
extern FILE* stderr;
int fprintf(FILE* stream, const char* format, ...);
#ifdef __cplusplus
}
#endif
