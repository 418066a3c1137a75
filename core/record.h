// The command's record of a manifest: the text of its comments as the
// author wrote it, and the record as one JSON object, which vh_record
// (command.h) hands out:
//
//   {"manifest": "Cargo.toml" | "Cargo.toml.orig",  the text that was scanned
//    "package": {"name": STR | null,       [package] name, quotes removed
//                "readme": STR | null,     [package] readme as written
//                "readme_off": BOOL,       `readme = false`
//                "has_package": BOOL,      a [package] or [package.*] table
//                "has_workspace": BOOL,    a [workspace] or [workspace.*] one
//                "default_members": BOOL}, [workspace] sets default-members
//    "error": null | {"message": STR, "line": N | null,
//                     "lint_message": STR, "excerpt": STR | null},
//             the macro's error for the text, the message as lint words
//             it, and the text's line `line` without its line end (past 72
//             characters, its first 72 and "…"); name and readme are those
//             that come before the error
//    "list": STR | null,        the Markdown list with the label and the
//                               flags given; null with an error
//    "features": [{"name": STR,
//                  "kind": "feature" | "dependency",
//                  "default": BOOL,             named by `default`
//                  "default_via": STR | null,   on by default through it
//                  "doc": STR,                  the `##` text
//                  "top_doc": STR,              the `#!` text before it
//                  "enables": [STR...],         its value list's items
//                  "line": N}],                 line of its key or table
//    "end_doc": STR,            the `#!` text after the last entry
//    "findings": [{"kind": "undocumented-feature" | "undocumented-dependency"
//                          | "not-optional" | "hidden-dependency"
//                          | "documented-twice" | "documented-default"
//                          | "near-miss-marker" | "marker-in-list",
//                  "level": "error" | "warning",
//                  "line": N | null,
//                  "name": STR | null,       the feature or dependency
//                  "lead": STR,              the message's first words
//                  "message": STR,           lead and the rest
//                  "title": STR}]}           what kind of finding it is
//
// `features` and `findings` are empty, and `end_doc` too, with an error.
// Findings come in line order; names beginning with `_` are internal, and
// are not reported as undocumented. The texts "doc", "top_doc" and
// "end_doc" are the comment lines without their markers, the one blank
// after a marker and blank lines at both ends. Bytes that are not UTF-8
// are written as U+FFFD.
#pragma once

#include "json.h"
#include "varnhold.h"

namespace varnhold {

// The text of `##` lines (`comment`) or `#!` lines (`top`) as the author
// wrote it. The line feed that the scanner puts before the `#!` text after
// an entry makes a blank line, which goes with the others.
void append_doc(String& out, Text comment);
void append_top_doc(String& out, Text top);

// The documented entries of a scan as the items of a JSON array, as the
// record's `features` describes them.
void write_entries(JsonWriter& j, const Scan& scan);

// Physical line `number` of a text (1-based), without its line end; empty
// past the end.
Text physical_line(Text text, size_t number);

// A manifest line as the command shows it under an error: whole when it has
// at most 72 characters, else its first ones and "…".
void append_excerpt(String& out, Text line);

// The record of a manifest text as the JSON object described above; `list`
// is the scan's rendered list, of no account when the scan failed.
String record_json(const Scan& scan, const Result& list, bool from_orig,
                   Text text);

}  // namespace varnhold
