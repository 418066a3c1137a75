// The lint rules over a manifest's scan and their wording; the code is in
// lint.cpp.
#pragma once

#include "append.h"
#include "varnhold.h"

namespace varnhold {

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
  // A `##text`, `#!text`, `#!### Heading` or `##` and a tab line: a plain
  // comment to the macro, though it looks like documentation. A warning.
  NearMissMarker,
  // A `##` or `#!` line whose line of the list reads as one of sync's
  // marker lines, so that sync cannot write the list. A warning.
  MarkerInList,
  // A manifest that the macro or cargo's TOML reader rejects: the command's
  // report of it, not a finding of the scan.
  ManifestError,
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

// A failed scan's message as lint gives it: the macro's, with what to do
// of `##` lines above a table header, a key outside `[features]` and the
// dependency tables, or a dependency that is not optional (told apart by
// where cargo lets it be optional).
String lint_message(const Scan& scan);

// The first of the scan's `##` and `#!` lines from its list line `from` on
// whose line of the list reads as one of sync's marker lines, as a
// MarkerInList finding; false when there is none. The one test of the list
// for marker lines: lint reports them, sync writes no list that holds one.
bool marker_in_list(const Scan& scan, size_t& from, Finding& found);

// The text of an unmarked `##` or `#!` line that was most likely meant as
// documentation, after its marker (and a tab), such as a Markdown heading
// after `#!`; empty for any other line.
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

// The summary lines of lint's text report: each kind is counted by one of
// them (summary_of gives its row), or by none (-1).
constexpr size_t kSummaries = 5;
int summary_of(FindingKind kind);
struct SummaryWording {
  bool error;  // else a warning
  String text;
};
// The line of row `row` for `count` findings.
SummaryWording summary_wording(size_t row, size_t count, bool deny);

// `text` escaped for a GitHub workflow command: its message, or with
// `property` the value of a property, which escapes `:` and `,` too.
void append_github_escaped(String& out, Text text, bool property);

}  // namespace varnhold
