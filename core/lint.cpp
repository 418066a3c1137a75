// The lint rules over a manifest's record and their wording.
#include "lint.h"

#include "append.h"
#include "sorted.h"
#include "splice.h"

namespace varnhold {

namespace {

int order(size_t a, size_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// Sorts the items of `v` by the qsort comparison `by`.
template <typename T>
void sort(Vec<T>& v, int (*by)(const void*, const void*)) {
  if (v.size() > 1) qsort(v.data(), v.size(), sizeof(T), by);
}

// True when an item of `v` (in line order) is at `line`.
template <typename T>
bool has_line(const Vec<T>& v, size_t line) {
  const size_t at =
      partition_point(v, [&](const T& x) { return x.line < line; });
  return at < v.size() && v[at].line == line;
}

void add(Vec<Finding>& out, FindingKind kind, size_t line, Text name,
         Text detail = Text()) {
  out.push(Finding{kind, line, name, detail, out.size()});
}

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

// True for a comment's text that is a setting put out of use, such as
// `serde = "1"` or `package.edition = "2021"`.
bool is_setting(Text text) {
  size_t i = 0;
  while (i < text.size &&
         (is_ascii_alnum(text[i]) || Text("_-.").find(text[i]) != npos)) {
    ++i;
  }
  return i > 0 && trim_start(text.sub(i)).starts_with("=");
}

// True for a Markdown heading with text: one to six `#` and a blank.
bool is_heading(Text text) {
  size_t i = 0;
  while (i < text.size && text[i] == '#') ++i;
  return i >= 1 && i <= 6 && i < text.size &&
         (text[i] == ' ' || text[i] == '\t') &&
         !trim_start(text.sub(i)).empty();
}

// The first `limit` characters of a UTF-8 text, with an ellipsis when it
// is longer.
void append_shortened(String& out, Text text, size_t limit) {
  size_t chars = 0, i = 0;
  for (; i < text.size; ++i) {
    if (!is_continuation(text[i]) && chars++ == limit) break;
  }
  out.append(text.sub(0, i));
  if (i < text.size) out.append("\xE2\x80\xA6");
}

}  // namespace

Text near_miss_text(Text line) {
  if (!line.starts_with("##") && !line.starts_with("#!")) return Text();
  Text rest = line.sub(2);
  if (rest.empty() || rest[0] == ' ') return Text();  // a marker
  if (rest[0] == '\t') rest = trim_start(rest);
  // `#!### Async` is a Markdown heading of the free text that lost its
  // blank; `###` lines, `#!/...` lines and rows of `#`, `-` or `=` are plain
  // comments by intent.
  if (line[1] == '!' && is_heading(rest)) return rest;
  if (rest.empty() || !(is_ascii_alnum(rest[0]) || rest[0] == '`') ||
      is_setting(rest)) {
    return Text();
  }
  return rest;
}

bool marker_in_list(const Scan& scan, size_t& from, Finding& found) {
  // A `##` line's text stands after the blank that the list puts before it;
  // a list of no entries is a fixed text.
  for (; scan.entries.size() && from < scan.list_lines.size(); ++from) {
    const Line& line = scan.list_lines[from];
    String listed;
    if (line.text[1] == '#') listed.append(' ');
    listed.append(line.text.sub(2));
    if (!reads_as_marker(listed.text())) continue;
    found = Finding{FindingKind::MarkerInList, line.number, Text(), line.text};
    return true;
  }
  return false;
}

Vec<Finding> findings_of(const Scan& scan) {
  Vec<Finding> out;
  Vec<bool> documented;  // by feature
  for (size_t i = 0; i < scan.features.size(); ++i) documented.push(false);
  for (size_t i = 0; i < scan.entries.size(); ++i) {
    if (scan.entries[i].feature_index != npos)
      documented[scan.entries[i].feature_index] = true;
  }
  // The features cargo has, and NAME of each "dep:NAME" with the first
  // feature that names it.
  Vec<Named> features, by_dep;
  for (size_t i = 0; i < scan.features.size(); ++i) {
    const FeatureValue& f = scan.features[i];
    ListItems items(scan.value(f));
    for (Text item; items.next(item);) {
      if (item.starts_with("dep:")) by_dep.push(Named{trim(item.sub(4)), i});
    }
    if (f.key == Text("default")) continue;
    features.push(Named{f.key, i});
    // Undocumented names that begin with `_` are internal.
    if (!documented[i] && !f.key.starts_with("_")) {
      add(out, FindingKind::UndocumentedFeature, f.line, f.key);
    }
  }
  sort_named(features);
  sort_named(by_dep);
  // A dependency listed in several tables (for several targets) is one
  // feature: documented once is enough, and it is reported once, at its
  // first documented listing, else at its first.
  Vec<Named> optional;
  for (size_t i = 0; i < scan.dependencies.size(); ++i) {
    const Dependency& d = scan.dependencies[i];
    if (d.optional) optional.push(Named{d.name, i});
    if (!d.optional && d.documented) {
      add(out, FindingKind::NotOptional, d.line, d.name);
    }
  }
  sort_named(optional);
  // The first documented listing of each optional dependency that has one.
  Vec<Named> documented_deps;
  for (size_t i = 0; i < optional.size();) {
    const Text name = optional[i].name;
    const size_t first = optional[i].index;
    size_t doc = npos;
    for (; i < optional.size() && optional[i].name == name; ++i) {
      const size_t d = optional[i].index;
      if (doc == npos && scan.dependencies[d].documented) doc = d;
    }
    if (doc != npos) documented_deps.push(Named{name, doc});
    const size_t named = find(by_dep, name);
    if (find(features, name) != npos) continue;
    if (doc != npos && named != npos) {
      add(out, FindingKind::HiddenDependency, scan.dependencies[doc].line, name,
          scan.features[by_dep[named].index].key);
    } else if (doc == npos && named == npos && !name.starts_with("_")) {
      add(out, FindingKind::UndocumentedDependency,
          scan.dependencies[first].line, name);
    }
  }
  // A feature that enables the optional dependency of its name as
  // "dep:NAME", both documented: the name shows twice.
  for (size_t i = 0; i < scan.entries.size(); ++i) {
    const Feature& e = scan.entries[i];
    if (e.feature_index == npos) continue;
    if (e.name == Text("default")) {
      add(out, FindingKind::DocumentedDefault, e.line, e.name);
      continue;
    }
    const size_t dep = find(documented_deps, e.name);
    ListItems items(scan.value(scan.features[e.feature_index]));
    for (Text item; dep != npos && items.next(item);) {
      if (item.starts_with("dep:") && trim(item.sub(4)) == e.name) {
        add(out, FindingKind::DocumentedTwice,
            scan.dependencies[documented_deps[dep].index].line, e.name);
        break;
      }
    }
  }
  // A `#!` line is always reported: with a blank it would be free text of
  // the list. A `##` line is reported when the key or table below it, after
  // any further comment lines, is an entry that it would document.
  for (size_t i = 0; i < scan.unmarked.size(); ++i) {
    const Line& line = scan.unmarked[i];
    const bool documentable = has_line(scan.features, line.below) ||
                              has_line(scan.dependencies, line.below);
    if (line.text[1] == '#' && !documentable) continue;
    if (near_miss_text(line.text).empty()) continue;
    add(out, FindingKind::NearMissMarker, line.number, Text(), line.text);
  }
  Finding marker;
  for (size_t i = 0; marker_in_list(scan, i, marker); ++i) {
    add(out, marker.kind, marker.line, marker.name, marker.detail);
  }
  sort(out, [](const void* a, const void* b) {
    const Finding& x = *static_cast<const Finding*>(a);
    const Finding& y = *static_cast<const Finding*>(b);
    return x.line != y.line ? order(x.line, y.line) : order(x.order, y.order);
  });
  return out;
}

namespace {

// What each kind of finding is called, how lint words it (the lead, and
// the rest of the message, in which `@` stands for the name and `%` for the
// detail; a near miss has words of its own, a manifest error is the
// manifest's message) and the summary line that counts it (-1: none). One
// row for each FindingKind, in its order.
struct KindInfo {
  const char* name;
  const char* title;
  bool warning;
  const char* lead;
  const char* rest;
  int summary;
};

constexpr KindInfo kKinds[] = {
    {"undocumented-feature", "undocumented feature", false, "undocumented",
     " feature `@`", 0},
    {"undocumented-dependency", "undocumented optional dependency", false,
     "undocumented", " optional dependency `@`", 0},
    {"not-optional", "documented dependency not optional", false,
     "not optional",
     ": dependency `@` is documented as a feature, but cargo has no feature "
     "`@`",
     1},
    {"hidden-dependency", "documented dependency without a feature", false,
     "no feature",
     ": dependency `@` is documented as a feature, but cargo has no feature "
     "`@`, as feature `%` enables it as `dep:@`",
     2},
    {"documented-twice", "feature documented twice", true, "documented twice",
     ": feature `@` and the dependency that it enables as `dep:@` both have "
     "## lines, so the list shows `@` twice; keep the ## lines of one",
     4},
    {"documented-default", "documented default", true, "documented default",
     ": the list shows `default` as a feature; write `#!` lines for free "
     "text about the defaults, which the list marks as enabled by default",
     4},
    {"near-miss-marker", "near-miss marker", true, "near-miss marker", "", 3},
    {"marker-in-list", "comment that reads as a sync marker", true,
     "marker in the list",
     ": `%` gives a line of the list that sync would take for one of its "
     "marker lines, so sync cannot write the list; put the marker in "
     "backticks",
     4},
    {"manifest-error", "manifest error", false, "", "", -1},
};

static_assert(sizeof kKinds / sizeof *kKinds ==
                  static_cast<size_t>(FindingKind::ManifestError) + 1,
              "one row for each kind, the last kind last");

const KindInfo& info(FindingKind kind) {
  return kKinds[static_cast<int>(kind)];
}

// The summary lines after lint's text report, in their order: "N " and the
// words for one or for several, then the rest; a warning's line is an error
// with --deny warnings, and may then read otherwise.
struct SummaryInfo {
  const char *one, *many, *rest, *denied;
  bool warning;
};

constexpr SummaryInfo kSummaryRows[kSummaries] = {
    {"feature or optional dependency has",
     "features or optional dependencies have",
     " no ## documentation: write a `## ...` line above each, or accept one "
     "with --allow NAME",
     nullptr, false},
    {"dependency is", "dependencies are",
     " documented but not optional: add `optional = true`, or take its ## "
     "lines away",
     nullptr, false},
    {"documented dependency has no feature: a feature enables it",
     "documented dependencies have no feature: features enable them",
     " as `dep:NAME`, so cargo makes none; write `NAME` instead of "
     "`dep:NAME` in [features], or take the ## lines away",
     nullptr, false},
    {"line looks like documentation, but the macro reads it as a plain "
     "comment: put a blank after its `##` or `#!`",
     "lines look like documentation, but the macro reads them as plain "
     "comments: put a blank after their `##` or `#!`",
     "", nullptr, true},
    {"warning", "warnings", " above; --deny warnings makes them fail the run",
     " above, denied by --deny warnings", true},
};

}  // namespace

const char* kind_name(FindingKind kind) { return info(kind).name; }

const char* title_of(FindingKind kind) { return info(kind).title; }

bool is_warning(FindingKind kind) { return info(kind).warning; }

int summary_of(FindingKind kind) { return info(kind).summary; }

SummaryWording summary_wording(size_t row, size_t count, bool deny) {
  const SummaryInfo& s = kSummaryRows[row];
  SummaryWording w;
  w.error = !s.warning || deny;
  append_all(w.text, count, " ", count == 1 ? s.one : s.many,
             deny && s.denied ? s.denied : s.rest);
  return w;
}

Wording wording_of(const Finding& f) {
  Wording w;
  String& m = w.message;
  put(w.lead, info(f.kind).lead);
  m.append(w.lead.text());
  for (const char* c = info(f.kind).rest; *c; ++c) {
    if (*c == '@') {
      m.append(f.name);
    } else if (*c == '%') {
      m.append(f.detail);
    } else {
      m.append(*c);
    }
  }
  if (f.kind != FindingKind::NearMissMarker) return w;
  const Text marker = f.detail.sub(0, 2);
  m.append(": `");
  if (f.detail.sub(2).starts_with("\t")) {
    append_all(m, marker, "` and a tab make a plain comment to the macro");
  } else {
    append_shortened(m, f.detail, 42);
    m.append("` is a plain comment to the macro");
  }
  append_all(m, "; write `", marker, " ");
  append_shortened(m, near_miss_text(f.detail), 40);
  m.append(marker == Text("##")
               ? Text("` to document the entry below")
               : Text("` to keep it as free text of the list"));
  return w;
}

String lint_message(const Scan& scan) {
  const Text error = scan.error.text();
  // What to do of the `##` lines that the macro refuses, after its message.
  const char* hint = nullptr;
  if (error.starts_with("Not a feature: ")) {  // above a table header
    hint =
        "`##` lines document the feature or optional dependency below them; "
        "`#!` is the marker for free text";
  } else if (error.starts_with("Comment cannot be associated with a "
                               "feature: ")) {
    hint =
        "`##` lines document features and optional dependencies only; a "
        "plain comment takes a single `#`";
  } else if (error.ends_with(" is not an optional dependency")) {
    switch (scan.error_table) {
      case DependencyTable::Plain:
        hint =
            "`##` lines document a dependency only when it is optional: make "
            "it `optional = true`, or write the comment with a single `#`";
        break;
      case DependencyTable::Dev:
        hint =
            "cargo allows no optional dev-dependency: write the comment with "
            "a single `#`";
        break;
      case DependencyTable::Workspace:
        hint =
            "cargo allows no `optional` in `[workspace.dependencies]`: "
            "document it in the member that makes it optional, or write the "
            "comment with a single `#`";
        break;
    }
  }
  String m;
  m.append(error);
  if (hint) append_all(m, " (", hint, ")");
  return m;
}

}  // namespace varnhold
