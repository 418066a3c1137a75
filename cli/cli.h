// The varnhold command: the pieces that its entry point puts together (the
// packages to act on, the manifest report, the README section, the diff,
// the atomic write). The rules themselves come from the core, varnhold.h.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "varnhold.h"

// The package's version, which the build script passes in.
#ifndef VARNHOLD_VERSION
#define VARNHOLD_VERSION "unknown"
#endif

extern "C" {
// The whole command, called by the Rust `main` (src/main.rs) with the
// arguments as `main` gets them; answers the exit status. Nothing is thrown.
int varnhold_cli_main(int argc, char** argv) noexcept;
}

namespace varnhold::cli {

inline Text text_of(std::string_view s) { return Text(s.data(), s.size()); }
inline std::string_view view_of(Text t) { return {t.data, t.size}; }
inline std::string string_of(Text t) { return {t.data, t.size}; }

// ------------------------------------------------------------------- files

struct FileText {
  bool ok = false;
  std::string text;  // the content, or the error message
};

// Reads a whole manifest, which must be UTF-8. The error is a sentence such
// as "can't read Cargo.toml: No such file or directory".
FileText read_manifest_file(const std::string& path);

// Reads a file that the command updates; it may hold any bytes. The error
// is a sentence such as "can't read README.md: Permission denied".
FileText read_plain_file(const std::string& path);

// The manifest file that the macro would scan: `cargo_toml`, or, when it is
// a Cargo.toml, the Cargo.toml.orig beside it as the core's choose_manifest
// decides. An unreadable Cargo.toml.orig is passed over.
struct Manifest {
  bool ok = false;
  std::string path;  // the file read (absolute), or the one that failed
  std::string text;  // its text, or the error message
};
Manifest load_manifest(const std::string& cargo_toml);

// `path` made absolute against the current directory (not resolved).
std::string absolute_path(const std::string& path);
// How a path is shown: relative to the current directory when inside it.
std::string display_path(const std::string& path);
std::string parent_dir(const std::string& path);
bool is_directory(const std::string& path);
bool is_file(const std::string& path);

// --------------------------------------------------------------- packages

// One package to act on.
struct Package {
  std::string name;      // empty when the manifest names none
  std::string manifest;  // absolute path of its Cargo.toml (or the file named)
  // From `cargo metadata`: the README's absolute path, empty for none.
  // Otherwise the manifest's own `readme` setting decides.
  bool readme_known = false;
  std::string readme;
};

// Which packages a run acts on, by cargo's rules.
struct Selection {
  std::string manifest_path;          // --manifest-path or PATH, or empty
  std::vector<std::string> packages;  // -p/--package
  bool workspace = false;             // --workspace
  // --exclude: names or glob patterns of members to leave out of
  // --workspace.
  std::vector<std::string> exclude;
  // --locked, --frozen, --offline: passed on to `cargo metadata`.
  std::vector<std::string> cargo_flags;
};

struct Selected {
  bool ok = false;
  int status = 1;     // when not ok: 1, or 2 for a usage error
  std::string error;  // when not ok
  std::vector<Package> packages;
  std::vector<std::string> unmatched_excludes;  // --exclude naming no member
};

Selected select_packages(const Selection& selection);

// ------------------------------------------------------------ manifest report

// Something `lint` reports.
struct Finding {
  enum Kind {
    UndocumentedFeature,
    UndocumentedDependency,
    NotOptional,
    // A documented optional dependency that a feature enables as
    // "dep:NAME", so cargo makes no feature of it.
    HiddenDependency,
    // A `##text`, `#!text` or `##` and a tab line: a plain comment to the
    // macro, though it looks like documentation. A warning.
    NearMissMarker,
    ManifestError,  // the macro's error for the manifest
  };
  Kind kind = UndocumentedFeature;
  std::size_t line = 0;
  std::string name;  // empty for a near miss and a manifest error
  // HiddenDependency: the feature that names "dep:NAME"; NearMissMarker:
  // the line as written (trimmed); ManifestError: the message.
  std::string detail;
};

// How lint words a finding: `lead` is the part that the text output
// colours, the message is `lead` followed by `rest`.
struct Wording {
  std::string lead;
  std::string rest;
  std::string message() const { return lead + rest; }
};
Wording wording_of(const Finding& finding);
// "undocumented-feature", "near-miss-marker", ...: the `kind` of the JSON
// report; a near miss is the only warning.
const char* kind_name(Finding::Kind kind);
inline bool is_warning(Finding::Kind kind) {
  return kind == Finding::NearMissMarker;
}

// One finding of `lint` with where it was found, as the machine formats
// give it.
struct LintItem {
  std::string file;      // as the text output shows it
  std::size_t line = 0;  // 0 when none applies
  std::string package;   // empty when unknown
  Finding finding;
};

// `lint --format json`: one document with every finding.
std::string lint_json(const std::vector<LintItem>& items);
// `lint --format github`: one workflow command of GitHub Actions per
// finding, each on a line of its own. `file` of each is the path to show.
std::string github_commands(const std::vector<LintItem>& items);
// The escapes of a workflow command: for the message, and for the value of
// a property, which escapes `:` and `,` too.
std::string github_escape_data(std::string_view text);
std::string github_escape_property(std::string_view text);

// What a documented entry is, beyond what the scanner records.
struct EntryInfo {
  bool dependency = false;
  std::vector<std::string> enables;  // names in the value list of a feature
};

// The scan of one manifest text with everything the command reports on.
// The scan's views point into `text`, which the report keeps where a move
// leaves it.
struct Report {
  bool ok = false;
  std::string error;     // when not ok: the message the macro would give
  std::size_t line = 0;  // when not ok: 1-based line, 0 when none applies
  std::unique_ptr<const std::string> text;
  std::unique_ptr<Scan> scan;
  std::vector<EntryInfo> info;    // one per entry of `scan->entries`
  std::vector<Finding> findings;  // before --allow and the `_` rule
  std::string package_name;       // [package] name, when the text gives it
  std::string readme;             // [package] readme as written, or empty
  bool readme_off = false;        // `readme = false`
};

// Scans the text the way the macro does (its errors included) and collects
// on the way what lint and the JSON report need.
Report report_manifest(std::string text);

// A package with the report of the manifest file read for it.
struct Loaded {
  std::string name;  // the package's name, or empty when none is known
  std::string path;  // the file read (absolute)
  Report report;
};

// One JSON document: per package, its documented features and the free
// text after the last of them.
std::string features_json(const std::vector<Loaded>& packages);

// The text of `##` or `#!` lines as the author wrote it: markers, the one
// blank after them and blank lines at both ends removed.
std::string doc_text(std::string_view comment);
std::string top_doc_text(std::string_view top_comment, bool after_entry);

// ------------------------------------------------------------------- help

enum class HelpTopic { General, Sync, Lint };

// The help, laid out for the name that the command goes by (`program`) so
// that each description column lines up and no line passes 80 columns.
std::string help_text(std::string_view program, HelpTopic topic);

// ----------------------------------------------------------- README section

inline constexpr std::string_view kBeginMarker = "<!-- varnhold:begin -->";
inline constexpr std::string_view kEndMarker = "<!-- varnhold:end -->";

struct SectionResult {
  bool ok = false;
  bool no_section = false;  // when not ok: the file has no marker at all
  bool current = false;     // the section already holds the list
  std::string text;         // the whole file with the section replaced
  std::string error;        // when not ok
};

// Where a file holds its section: Markdown marker lines, or marker lines in
// a Rust doc comment (`//! <!-- varnhold:begin -->`, or after `///`).
enum class Syntax { Markdown, Rust };

// Rust for a file whose name ends with `.rs`, else Markdown.
Syntax syntax_of(std::string_view path);

// Replaces the lines between the marker lines of `file` with `list` (which
// gets a final line feed when it has none); lines of the list that hold only
// blanks are written empty. The section counts as current when it differs
// from that only in such lines. `name` is the file's name in the messages,
// `rerun` the command that a message about missing markers suggests.
// In a Rust file the markers count only on doc comment lines outside code
// blocks, and each line of the list is written after the marker line's
// prefix (its indentation, `//!` or `///`, and the blanks after that); a
// line of blanks as the bare `//!` or `///`.
SectionResult replace_section(std::string_view file, std::string_view list,
                              std::string_view name, std::string_view rerun,
                              Syntax syntax);

// A unified diff of two texts with three lines of context; empty when the
// texts are equal. `color` adds terminal colours.
std::string unified_diff(std::string_view before, std::string_view after,
                         std::string_view name, bool color);

struct WriteResult {
  bool ok = false;
  std::string error;
};

// Writes `text` to a temporary file beside `path` and renames it over
// `path`, keeping the owner, the group and the permission bits of the file
// it replaces. A file without write permission for its owner is left as it
// is, with an error, also when root runs the command. The signals that end
// a process from outside wait until the temporary file is renamed or
// removed; a write beyond the file-size limit is an error.
WriteResult write_atomically(const std::string& path, std::string_view text);

}  // namespace varnhold::cli
