// The splice of `sync` (splice.cpp): the feature list put between the
// marker lines of a README or of a Rust file's doc comment.
#pragma once

#include "append.h"

namespace varnhold {

// sync's marker lines.
constexpr char kBeginMarker[] = "<!-- varnhold:begin -->";
constexpr char kEndMarker[] = "<!-- varnhold:end -->";

// The file text with `list` spliced in between its marker lines (of a Rust
// doc comment with `rust`): VH_OK with the new text in `out`, VH_CURRENT
// with the text as it is, VH_NO_SECTION with the message that says where
// the marker lines go, or VH_ERROR with the message and the file's line in
// `line` (0 when none). `name` is the file as messages name it, `rerun` the
// command a message suggests. The caller has made sure that no line of the
// list reads as a marker line (reads_as_marker).
int splice(Text file, Text list, Text name, Text rerun, bool rust, String& out,
           size_t& line);

// True when a line of the list would read as one of the marker lines in
// the file the list is written to.
bool reads_as_marker(Text list_line);

// The two marker lines, each after `indent` and with its line feed.
void append_marker_lines(String& out, Text indent);

}  // namespace varnhold
