// The lint rules over a manifest's record and their wording.
#include "record.h"

namespace varnhold {

namespace {

// A name and what it stands for (an index), sortable by the name and then
// the index.
struct Named {
  Text name;
  size_t index;
};

int compare_named(const void* a, const void* b) {
  const Named& x = *static_cast<const Named*>(a);
  const Named& y = *static_cast<const Named*>(b);
  const int c = compare(x.name, y.name);
  if (c != 0) return c;
  return x.index < y.index ? -1 : x.index > y.index ? 1 : 0;
}

void sort_named(Vec<Named>& v) {
  if (v.size() > 1) qsort(v.data(), v.size(), sizeof(Named), compare_named);
}

// The first item of `v` with this name (the lowest index), or null.
const Named* find(const Vec<Named>& v, Text name) {
  size_t low = 0, high = v.size();
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (compare(v[mid].name, name) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low < v.size() && v[low].name == name ? &v[low] : nullptr;
}

int compare_findings(const void* a, const void* b) {
  const Finding& x = *static_cast<const Finding*>(a);
  const Finding& y = *static_cast<const Finding*>(b);
  if (x.line != y.line) return x.line < y.line ? -1 : 1;
  return x.order < y.order ? -1 : x.order > y.order ? 1 : 0;
}

// True when an item of `v` (in line order) is at `line`.
template <typename T>
bool has_line(const Vec<T>& v, size_t line) {
  size_t low = 0, high = v.size();
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (v[mid].line < line) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low < v.size() && v[low].line == line;
}

void add(Vec<Finding>& out, FindingKind kind, size_t line, Text name,
         Text detail = Text()) {
  // Undocumented names that begin with `_` are internal.
  const bool undocumented = kind == FindingKind::UndocumentedFeature ||
                            kind == FindingKind::UndocumentedDependency;
  if (undocumented && name.starts_with("_")) return;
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
  while (i < text.size && (is_ascii_alnum(text[i]) || text[i] == '_' ||
                           text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  return i > 0 && trim_start(text.sub(i)).starts_with("=");
}

// The first `limit` characters of a UTF-8 text, with an ellipsis when it
// is longer.
void append_shortened(String& out, Text text, size_t limit) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == limit) {
      out.append(text.sub(0, i));
      out.append("\xE2\x80\xA6");
      return;
    }
  }
  out.append(text);
}

}  // namespace

Text near_miss_text(Text line) {
  if (!line.starts_with("##") && !line.starts_with("#!")) return Text();
  Text rest = line.sub(2);
  if (rest.empty() || rest[0] == ' ') return Text();  // a marker
  // `###` headings, `#!/...` lines and rows of `#`, `-` or `=` are plain
  // comments by intent.
  if (rest[0] == '\t') rest = trim_start(rest);
  if (rest.empty() || !(is_ascii_alnum(rest[0]) || rest[0] == '`') ||
      is_setting(rest)) {
    return Text();
  }
  return rest;
}

Vec<Finding> findings_of(const Scan& scan) {
  Vec<Finding> out;
  Vec<bool> documented;  // by feature
  for (size_t i = 0; i < scan.features.size(); ++i) documented.push(false);
  for (size_t i = 0; i < scan.entries.size(); ++i) {
    if (scan.entries[i].value != npos) documented[scan.entries[i].value] = true;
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
    if (!documented[i]) {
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
  for (size_t i = 0; i < optional.size();) {
    const Text name = optional[i].name;
    const Dependency* first = &scan.dependencies[optional[i].index];
    const Dependency* first_documented = nullptr;
    for (; i < optional.size() && optional[i].name == name; ++i) {
      const Dependency& d = scan.dependencies[optional[i].index];
      if (d.documented && !first_documented) first_documented = &d;
    }
    const Named* named = find(by_dep, name);
    if (find(features, name)) continue;
    if (first_documented && named) {
      add(out, FindingKind::HiddenDependency, first_documented->line, name,
          scan.features[named->index].key);
    } else if (!first_documented && !named) {
      add(out, FindingKind::UndocumentedDependency, first->line, name);
    }
  }
  // A feature that enables the optional dependency of its name as
  // "dep:NAME", both documented: the name shows twice.
  for (size_t i = 0; i < scan.entries.size(); ++i) {
    const Feature& e = scan.entries[i];
    if (e.value == npos) continue;
    if (e.name == Text("default")) {
      add(out, FindingKind::DocumentedDefault, e.line, e.name);
      continue;
    }
    const Named* dep = find(optional, e.name);
    if (!dep) continue;
    bool enables = false;
    ListItems items(scan.value(scan.features[e.value]));
    for (Text item; items.next(item);) {
      enables =
          enables || (item.starts_with("dep:") && trim(item.sub(4)) == e.name);
    }
    for (; enables && dep < optional.data() + optional.size() &&
           dep->name == e.name;
         ++dep) {
      const Dependency& d = scan.dependencies[dep->index];
      if (!d.documented) continue;
      add(out, FindingKind::DocumentedTwice, d.line, e.name);
      break;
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
  if (out.size() > 1) {
    qsort(out.data(), out.size(), sizeof(Finding), compare_findings);
  }
  return out;
}

const char* kind_name(FindingKind kind) {
  const char* const names[] = {
      "undocumented-feature", "undocumented-dependency", "not-optional",
      "hidden-dependency",    "documented-twice",        "documented-default",
      "near-miss-marker"};
  return names[static_cast<int>(kind)];
}

const char* title_of(FindingKind kind) {
  const char* const titles[] = {"undocumented feature",
                                "undocumented optional dependency",
                                "documented dependency not optional",
                                "documented dependency without a feature",
                                "feature documented twice",
                                "documented default",
                                "near-miss marker"};
  return titles[static_cast<int>(kind)];
}

Wording wording_of(const Finding& f) {
  Wording w;
  String& m = w.message;
  switch (f.kind) {
    case FindingKind::UndocumentedFeature:
    case FindingKind::UndocumentedDependency:
      w.lead.append("undocumented");
      append_all(m, "undocumented ",
                 f.kind == FindingKind::UndocumentedFeature
                     ? Text("feature `")
                     : Text("optional dependency `"),
                 f.name, "`");
      break;
    case FindingKind::NotOptional:
    case FindingKind::HiddenDependency:
      w.lead.append(f.kind == FindingKind::NotOptional ? Text("not optional")
                                                       : Text("no feature"));
      append_all(m, w.lead.text(), ": dependency `", f.name,
                 "` is documented as a feature, but cargo has no feature `",
                 f.name, "`");
      if (f.kind == FindingKind::HiddenDependency) {
        append_all(m, ", as feature `", f.detail,
                   "` enables it as `dep:", f.name, "`");
      }
      break;
    case FindingKind::DocumentedTwice:
      w.lead.append("documented twice");
      append_all(m, "documented twice: feature `", f.name,
                 "` and the dependency that it enables as `dep:", f.name,
                 "` both have ## lines, so the list shows `", f.name,
                 "` twice; keep the ## lines of one");
      break;
    case FindingKind::DocumentedDefault:
      w.lead.append("documented default");
      m.append(
          "documented default: the list shows `default` as a feature; write "
          "`#!` lines for free text about the defaults, which the list marks "
          "as enabled by default");
      break;
    case FindingKind::NearMissMarker: {
      const Text marker = f.detail.sub(0, 2);
      w.lead.append("near-miss marker");
      m.append("near-miss marker: `");
      if (f.detail.sub(2).starts_with("\t")) {
        append_all(m, marker, "` and a tab make a plain comment to the macro");
      } else {
        append_shortened(m, f.detail, 42);
        m.append("` is a plain comment to the macro");
      }
      append_all(m, "; write `", marker, " ");
      append_shortened(m, near_miss_text(f.detail), 40);
      m.append(marker == Text("##") ? Text("` to document the entry below")
                                    : Text("` to keep it as free text of "
                                           "the list"));
      break;
    }
  }
  return w;
}

bool is_warning(FindingKind kind) {
  return kind == FindingKind::DocumentedTwice ||
         kind == FindingKind::DocumentedDefault ||
         kind == FindingKind::NearMissMarker;
}

String lint_message(const Scan& scan) {
  String m;
  m.append(scan.error.text());
  // The macro's message for `##` lines above a table header.
  if (scan.error.text().starts_with("Not a feature: ")) {
    m.append(
        " (`##` lines document the feature or optional dependency below "
        "them; `#!` is the marker for free text)");
  }
  return m;
}

}  // namespace varnhold
