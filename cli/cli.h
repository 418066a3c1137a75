// The varnhold command: the pieces that the command's entry point puts
// together (manifest report, README section, diff, atomic write).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "varnhold.h"

namespace varnhold::cli {

// ------------------------------------------------------------ manifest report

// A feature key or an optional dependency that carries no `##` line.
struct Undocumented {
  std::size_t line = 0;
  bool dependency = false;  // an optional dependency rather than a feature
  std::string name;
};

// What a documented entry is, beyond what the scanner records.
struct EntryInfo {
  bool dependency = false;
  std::vector<std::string> enables;  // names in the value list of a feature
};

// The scan of one manifest text with everything the command reports on.
// The feature names in `scan.entries` are views into the text, which must
// outlive the report.
struct Report {
  bool ok = false;
  std::string error;     // when not ok: the message the macro would give
  std::size_t line = 0;  // when not ok: 1-based line, 0 when none applies
  Scan scan;
  std::vector<EntryInfo> info;  // one per entry of `scan.entries`
  std::vector<Undocumented> undocumented;
};

// Scans the text the way the macro does (its errors included) and collects,
// on the way, the undocumented features and optional dependencies.
Report report_manifest(std::string_view text);

// The names in a `[ "a", "b/c", 'dep:x' ]` value; nothing for other values.
std::vector<std::string> list_names(std::string_view value);

// The documented features as a JSON array, one object per entry.
std::string features_json(const Report& report);

// The text of `##` or `#!` lines as the author wrote it: markers, the one
// blank after them and blank lines at both ends removed.
std::string doc_text(std::string_view comment);
std::string top_doc_text(std::string_view top_comment, bool after_entry);

// ----------------------------------------------------------- README section

inline constexpr std::string_view kBeginMarker = "<!-- varnhold:begin -->";
inline constexpr std::string_view kEndMarker = "<!-- varnhold:end -->";

struct SectionResult {
  bool ok = false;
  std::string text;   // the whole file with the section replaced
  std::string error;  // when not ok
};

// Replaces the lines between the marker lines of `file` with `list` (which
// gets a final line feed when it has none). `name` is the file's name for
// the messages.
SectionResult replace_section(std::string_view file, std::string_view list,
                              std::string_view name);

// A unified diff of two texts with three lines of context; empty when the
// texts are equal. `color` adds terminal colours.
std::string unified_diff(std::string_view before, std::string_view after,
                         std::string_view name, bool color);

struct WriteResult {
  bool ok = false;
  std::string error;
};

// Writes `text` to a temporary file beside `path` and renames it over
// `path`, keeping the permission bits of the file it replaces.
WriteResult write_atomically(const std::string& path, std::string_view text);

}  // namespace varnhold::cli
