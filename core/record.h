// The command's part of the core: the lint rules over a manifest's record,
// the text of its comments as the author wrote it, and the record as one
// JSON object, which vh_record (abi.h) hands out:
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

#include "varnhold.h"

namespace varnhold {

// ------------------------------------------------------------- messages

// Appends a text, or a number in decimal.
void put(String& out, Text text);
void put(String& out, const char* text);
void put(String& out, size_t number);

// Appends each piece, texts and numbers, in turn.
template <typename... Pieces>
void append_all(String& out, const Pieces&... pieces) {
  (put(out, pieces), ...);
}

// True for the bytes of a UTF-8 character after its first.
inline bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// ----------------------------------------------------------------- JSON

// A JSON text, compact, written as it goes.
class JsonWriter {
 public:
  JsonWriter& open(char bracket);   // '{' or '['
  JsonWriter& close(char bracket);  // '}' or ']'
  JsonWriter& key(Text name);       // a member's name; its value comes next
  JsonWriter& string(Text value);
  JsonWriter& string(const char* value) {
    return string(Text(value, strlen(value)));
  }
  // null for the empty text
  JsonWriter& string_or_null(Text value) {
    return value.empty() ? null() : string(value);
  }
  JsonWriter& number(size_t value) { return raw(value); }
  // a line number, null for 0
  JsonWriter& line(size_t line) { return line == 0 ? null() : number(line); }
  JsonWriter& boolean(bool value) { return raw(value ? "true" : "false"); }
  JsonWriter& null() { return raw("null"); }
  String& text() { return out_; }

 private:
  // The text, after the comma that all but the first item of an array or
  // object have.
  String& item() {
    if (comma_) out_.append(',');
    comma_ = true;
    return out_;
  }
  // A value written as it is: a number or a literal.
  template <typename Value>
  JsonWriter& raw(const Value& value) {
    put(item(), value);
    return *this;
  }
  String out_;
  bool comma_ = false;
};

// `text` as a JSON string, quotes included: `"`, `\`, and the control
// characters escaped (`\n` and the like, else `\u00XX`), other bytes as
// they are, and each invalid UTF-8 sequence as U+FFFD.
void append_json_string(String& out, Text text);

// ----------------------------------------------------------------- lint

// The kinds of finding, in the order of the rows of lint.cpp's table of
// their names and wordings.
enum class FindingKind {
  UndocumentedFeature,
  UndocumentedDependency,
  // A documented dependency table without `optional = true`.
  NotOptional,
  // A documented optional dependency that a feature enables as
  // "dep:NAME", so cargo makes no feature of it.
  HiddenDependency,
  // A feature documented beside the optional dependency of its name that
  // it enables as "dep:NAME": the list shows the name twice. A warning.
  DocumentedTwice,
  // `##` lines above `default = [...]`: the list shows `default` as a
  // feature. A warning.
  DocumentedDefault,
  // A `##text`, `#!text` or `##` and a tab line: a plain comment to the
  // macro, though it looks like documentation. A warning.
  NearMissMarker,
  // A `##` or `#!` line whose line of the list reads as one of sync's
  // marker lines, so that sync cannot write the list. A warning.
  MarkerInList,
};

struct Finding {
  FindingKind kind = FindingKind::UndocumentedFeature;
  size_t line = 0;
  Text name;  // empty for a near miss
  // HiddenDependency: the feature that names "dep:NAME"; NearMissMarker:
  // the line as written (trimmed).
  Text detail;
  size_t order = 0;  // keeps findings of one line in the order found
};

// What lint reports of a manifest scanned without error, in line order:
// the undocumented features; the undocumented optional dependencies that
// cargo makes a feature of (none for one that a feature names as
// "dep:NAME") and that no feature of the same name stands for; the
// documented dependencies that the list shows but cargo has no feature
// for; the names documented twice; a documented `default`; and the
// near-miss markers.
Vec<Finding> findings_of(const Scan& scan);

// True for the findings that are warnings; the others are errors.
bool is_warning(FindingKind kind);

// A failed scan's message as lint gives it: the macro's, with a hint for
// `##` lines above a table header.
String lint_message(const Scan& scan);

// True when a line of the list would read as one of sync's marker lines in
// the file the list is written to.
bool reads_as_marker(Text list_line);

// The text of an unmarked `##` or `#!` line that was most likely meant as
// documentation, after its marker (and a tab); empty for any other line.
Text near_miss_text(Text line);

// How lint words a finding: `lead` is the part that the text output
// colours, `message` the whole sentence, `lead` first.
struct Wording {
  String lead;
  String message;
};
Wording wording_of(const Finding& finding);
const char* kind_name(FindingKind kind);  // "undocumented-feature", ...
const char* title_of(FindingKind kind);   // "undocumented feature", ...

// ---------------------------------------------------------------- record

// The text of `##` lines (`comment`) or `#!` lines (`top`) as the author
// wrote it. The line feed that the scanner puts before the `#!` text after
// an entry makes a blank line, which goes with the others.
void append_doc(String& out, Text comment);
void append_top_doc(String& out, Text top);

// The record of a manifest text as the JSON object described above; `list`
// is the scan's rendered list, of no account when the scan failed.
String record_json(const Scan& scan, const Result& list, bool from_orig,
                   Text text);

}  // namespace varnhold
