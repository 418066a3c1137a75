// The varnhold core: the manifest probe and the choice of the manifest file,
// the scanner and its record of a manifest, the feature list renderer and
// the "{feature}" label rule. The
// crate compiles it on the C headers only, so the macro links no C++ runtime;
// the command, the tests and the fuzzers call these same functions.
#pragma once

#include "containers.h"
#include "options.h"

namespace varnhold {

// ---------------------------------------------------------------- arguments

// True when a `feature_label` value holds the "{feature}" placeholder.
bool is_feature_label(Text value);

// ------------------------------------------------------------ manifest text

// The manifest split into trimmed lines at each line feed (a CR before the
// LF goes with it). With `drop` set, empty lines and plain `#` comment lines
// are skipped. A UTF-8 byte-order mark at the start is not part of the text.
class Lines {
 public:
  explicit Lines(Text text, bool drop = true);
  // The next line; false at the end of the text. With `every` set no line
  // is skipped.
  bool next(Text& line, bool every = false);
  // 1-based number of the line that `next` gave last.
  size_t line_number() const { return number_; }

 private:
  Text rest_;
  bool drop_;
  size_t number_ = 0;
};

// How `get_balanced` ended.
enum class Balance { Ok, Unbalanced, OpenAtEnd };

// Reads a value that may span lines by counting brackets and braces outside
// TOML's strings and comments, taking further lines from `lines` while one
// is open, and every line of a `"""` or `'''` string in it. The value is a
// view of its one line, or of `joined` when it took several. A one-line
// string that its line leaves open is Unbalanced.
Balance get_balanced(Text first, Lines& lines, String& joined, Text& value);

// Reads a key, or a table's name, from `line[at]` on: bare, quoted and
// dotted parts, each trimmed and unquoted, into `parts` (when not null),
// up to `end` ('=' or ']') outside quotes. The index of that `end`, or npos
// when the text is no key.
size_t read_key(Text line, size_t at, char end, Vec<Text>* parts);

// True for a table whose keys are dependencies, by its name's parts: the
// last ends with "dependencies".
bool is_dependency_table(const Vec<Text>& path);
// True for a dependency's own table, `[dependencies.NAME]`: the part before
// the last ends with "dependencies". `name` gets the last.
bool dependency_table(const Vec<Text>& path, Text& name);
// True when `value`, an inline table, holds the key `optional` with the
// value true.
bool is_optional_dependency(Text value);

// The names of a list value such as `["a", 'b', ]`, one at a time.
class ListItems {
 public:
  explicit ListItems(Text value);
  // False when the value is not enclosed in "[" and "]".
  bool is_list() const { return is_list_; }
  bool next(Text& name);

 private:
  Text rest_;
  bool is_list_ = false, done_ = false;
};

// True when the text holds a `## ` or `#! ` line that the line loop takes
// for documentation: outside every string and value.
bool has_doc_comments(Text text);

// Which manifest text to scan. `cargo publish` ships the author's file as
// Cargo.toml.orig beside a Cargo.toml without comments, so Cargo.toml.orig
// (`orig`, null when there is none or it could not be read) counts when
// only it holds documentation comment lines.
bool scans_orig(Text cargo_toml, const Text* orig);

// --------------------------------------------------------------- scanning

// A range of the bytes of one of the scan's strings.
struct Range {
  size_t at = 0, size = 0;
};

// A documented feature. Its comment texts are ranges of the scan's `notes`.
struct Feature {
  Text name;           // view into the manifest
  size_t line = 0;     // line of its key or table header
  Range top, comment;  // the `#!` text before it, its `##` text
  // A key of `[features]`: the index of its key and value in the scan's
  // `features`; npos for a dependency.
  size_t feature_index = npos;
};

// A key of `[features]` and its value, a range of the scan's `texts`.
struct FeatureValue {
  Text key;  // view into the manifest
  Range value;
  size_t line = 0;
};

// What cargo may make a feature of: a key with `optional = true` in a
// dependency table, or a dependency's own table, `[dependencies.NAME]`,
// with what its `optional` key says.
struct Dependency {
  Text name;  // view into the manifest
  size_t line = 0;
  bool documented = false, optional = false;
};

// Where a dependency is listed, as far as cargo lets it be optional there:
// no dev-dependency is, and no entry of `[workspace.dependencies]`.
enum class DependencyTable { Plain, Dev, Workspace };

// What `[package.metadata.varnhold]` gives of the list options
// (options.h): the label, with its escapes resolved, and the switches set
// to true and to false. A manifest without the table gives none.
struct ListTable {
  bool has_label = false;
  Range label;      // of the scan's `texts`
  Text label_text;  // a view of it, once the scan is done
  unsigned on = 0, off = 0;
};

// A comment line of the manifest, its 1-based number and the number of the
// key or table header line below it (0 for none).
struct Line {
  Text text;  // view into the manifest
  size_t number = 0, below = 0;
};

// The record of one manifest: the documented entries, every key of
// `[features]`, the dependencies, the `default` list, what `[package]` and
// `[workspace]` say, and the line of each of these and of an error.
struct Scan {
  bool ok = true;
  String error;           // when not ok
  size_t error_line = 0;  // when not ok: the line of the cause
  // When not ok for `##` lines above a dependency that is not optional: its
  // table, for lint's advice.
  DependencyTable error_table = DependencyTable::Plain;
  Vec<Feature> entries;
  String notes;  // every comment text, in manifest order
  // The `default` names, ranges of `texts`: sorted and without repeats
  // once the scan is done.
  Vec<Range> defaults;
  // Every key of `[features]`, documented or not, in manifest order: what
  // each feature enables.
  Vec<FeatureValue> features;
  // The bytes of the feature values, the `default` names and the package's
  // name.
  String texts;
  Range top, pending;            // `#!` and `##` text not attached yet
  size_t comment_line = 0;       // where the pending `##` text began
  Vec<Dependency> dependencies;  // in manifest order
  // The `##` and `#!` lines without the blank of a marker: plain comments.
  Vec<Line> unmarked;
  // The `#!` lines, and the `##` lines after the first of their comment:
  // each of them gives a line of the list of its own.
  Vec<Line> list_lines;
  // `[package]`'s `name` as written, quotes removed: a range of `texts`.
  Range package_name;
  ListTable options;  // of `[package.metadata.varnhold]`

  Text note(Range r) const { return notes.text().sub(r.at, r.size); }
  Text top_comment(const Feature& f) const { return note(f.top); }
  Text comment(const Feature& f) const { return note(f.comment); }
  Text top_comment() const { return note(top); }
  Text pending_comment() const { return note(pending); }
  bool is_default(Text name) const;
  Text text(Range r) const { return texts.text().sub(r.at, r.size); }
  Text value(const FeatureValue& f) const { return text(f.value); }
};

// The line loop over the whole manifest, up to the end-of-input step.
Scan scan_manifest(Text text);

struct Result {
  bool ok = false;
  String text;      // the Markdown, or the error message
  size_t line = 0;  // when not ok: the manifest line of the cause
};

// For each entry that the `default` list does not name but that is on by
// default all the same, through what a member enables as cargo reads it: a
// chain of features; `dep:NAME`, the dependency; `NAME/feature`, the
// dependency and, when it is optional, the feature NAME (a key, or the one
// cargo makes of the dependency); not `NAME?/feature`. A feature that is a
// key of `[features]` turns on the dependency of its name only through its
// value. The first member, in the list's order, through which the entry is
// reached; empty for every other entry.
Vec<Text> default_via(const Scan& scan);

// The switches of the options table (options.h), and those on by default.
#define VH_FLAG(name, flag, value) | (flag)
#define VH_ON(name, flag, value) | ((value)[0] == 't' ? (flag) : 0u)
constexpr unsigned kSwitches = 0u VH_LIST_OPTIONS(VH_FLAG);
constexpr unsigned kDefaultSwitches = 0u VH_LIST_OPTIONS(VH_ON);
#undef VH_FLAG
#undef VH_ON

// How the list is written. `label` is the feature_label format, or null for
// its default; `switches` holds the flags of the switches that are on
// (options.h): VH_ENABLES adds a paragraph naming what each feature
// enables, VH_IMPLIED_DEFAULTS marks the entries that are on by default
// through another feature.
struct RenderOptions {
  const Text* label = nullptr;
  unsigned switches = kDefaultSwitches;
  bool on(unsigned flag) const { return (switches & flag) != 0; }
};

// The label that the options give: theirs, or the default.
Text label_of(const RenderOptions& options);

// The options of the C ABI's `flags`: each switch given on or off as given,
// every other at its default.
RenderOptions render_options(const Text* label, unsigned flags);

// The options of a macro call or a command line over those of the
// manifest's table: an option given in `label` or `flags` wins, for that
// option only; one given in neither takes the table's value, else its
// default. The label may be a view of the scan's.
RenderOptions render_options(const Scan& scan, const Text* label,
                             unsigned flags);

// The index in the options table of the option that `name` is close to
// (another letter case, or up to two edits), or npos. A name is never
// close to itself.
size_t nearest_option(Text name);

// The end-of-input step: a comment left over, or the Markdown list.
Result render_features(const Scan& scan, const RenderOptions& options);

// Scan and render, with the options as given: the manifest's table is not
// read.
Result process_toml(Text text, const RenderOptions& options);

// Scan and render with the options of a call over the manifest's table.
Result expand_manifest(Text text, const Text* label, unsigned flags);

}  // namespace varnhold
