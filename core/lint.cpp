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
  for (size_t i = 0; i < scan.unmarked.size(); ++i) {
    const Line& line = scan.unmarked[i];
    if (near_miss_text(line.text).empty()) continue;
    add(out, FindingKind::NearMissMarker, line.number, Text(), line.text);
  }
  if (out.size() > 1) {
    qsort(out.data(), out.size(), sizeof(Finding), compare_findings);
  }
  return out;
}

const char* kind_name(FindingKind kind) {
  switch (kind) {
    case FindingKind::UndocumentedFeature:
      return "undocumented-feature";
    case FindingKind::UndocumentedDependency:
      return "undocumented-dependency";
    case FindingKind::NotOptional:
      return "not-optional";
    case FindingKind::HiddenDependency:
      return "hidden-dependency";
    case FindingKind::NearMissMarker:
      break;
  }
  return "near-miss-marker";
}

const char* title_of(FindingKind kind) {
  switch (kind) {
    case FindingKind::UndocumentedFeature:
      return "undocumented feature";
    case FindingKind::UndocumentedDependency:
      return "undocumented optional dependency";
    case FindingKind::NotOptional:
      return "documented dependency not optional";
    case FindingKind::HiddenDependency:
      return "documented dependency without a feature";
    case FindingKind::NearMissMarker:
      break;
  }
  return "near-miss marker";
}

Wording wording_of(const Finding& f) {
  Wording w;
  String& m = w.message;
  const auto code = [&m](Text name) {
    m.append('`');
    m.append(name);
    m.append('`');
  };
  const Text no_feature =
      " is documented as a feature, but cargo has no "
      "feature ";
  switch (f.kind) {
    case FindingKind::UndocumentedFeature:
    case FindingKind::UndocumentedDependency:
      w.lead.append("undocumented");
      m.append(f.kind == FindingKind::UndocumentedFeature
                   ? Text("undocumented feature ")
                   : Text("undocumented optional dependency "));
      code(f.name);
      break;
    case FindingKind::NotOptional:
    case FindingKind::HiddenDependency:
      w.lead.append(f.kind == FindingKind::NotOptional ? Text("not optional")
                                                       : Text("no feature"));
      m.append(w.lead.text());
      m.append(": dependency ");
      code(f.name);
      m.append(no_feature);
      code(f.name);
      if (f.kind == FindingKind::NotOptional) break;
      m.append(", as feature ");
      code(f.detail);
      m.append(" enables it as `dep:");
      m.append(f.name);
      m.append('`');
      break;
    case FindingKind::NearMissMarker: {
      const Text marker = f.detail.sub(0, 2);
      w.lead.append("near-miss marker");
      m.append("near-miss marker: `");
      if (f.detail.sub(2).starts_with("\t")) {
        m.append(marker);
        m.append("` and a tab make a plain comment to the macro");
      } else {
        append_shortened(m, f.detail, 42);
        m.append("` is a plain comment to the macro");
      }
      m.append("; write `");
      m.append(marker);
      m.append(' ');
      append_shortened(m, near_miss_text(f.detail), 40);
      m.append(marker == Text("##") ? Text("` to document the entry below")
                                    : Text("` to keep it as free text of "
                                           "the list"));
      break;
    }
  }
  return w;
}

}  // namespace varnhold
