/* The C ABI of the splice: the feature list put between the marker lines of
   a README or a Rust file, text in and text out. The command calls it; the
   macro does not. vh_splice and its constants are declared in abi.h; its
   answer is a vh_result. VH_OK holds the new text, VH_CURRENT the text as it
   is, VH_NO_SECTION the message that says where the marker lines go, and
   VH_ERROR the message and the file's line (0 when none). When a line of the
   list would read as a marker line, `line` is that line's number within the
   list, counted from 1, and not a line of the file. */
#ifndef VARNHOLD_SPLICE_ABI_H
#define VARNHOLD_SPLICE_ABI_H

#include "abi.h"

typedef vh_result vh_splice_result;

#endif
