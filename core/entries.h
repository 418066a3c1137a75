// The documented entries of a manifest as the command's JSON gives them:
// the text of their comments as the author wrote it, and the line under a
// manifest error.
#pragma once

#include "json.h"
#include "varnhold.h"

namespace varnhold {

// The text of `##` lines (`comment`) or `#!` lines (`top`) as the author
// wrote it. The line feed that the scanner puts before the `#!` text after
// an entry makes a blank line, which goes with the others.
void append_doc(String& out, Text comment);
void append_top_doc(String& out, Text top);

// The documented entries of a scan as the items of a JSON array: for each,
// {"name", "kind": "feature" | "dependency", "default": named by
// `default`, "default_via": the member through which it is on by default
// or null, "doc": the `##` text, "top_doc": the `#!` text before it,
// "enables": its value list's items, "line": of its key or table}. The
// texts are the comment lines without their markers, the one blank after
// a marker and blank lines at both ends; bytes that are not UTF-8 are
// written as U+FFFD.
void write_entries(JsonWriter& j, const Scan& scan);

// Physical line `number` of a text (1-based), without its line end; empty
// past the end.
Text physical_line(Text text, size_t number);

// A manifest line as the command shows it under an error: whole when it has
// at most 72 characters, else its first ones and "…".
void append_excerpt(String& out, Text line);

}  // namespace varnhold
