// The end-of-input step: a comment left without a feature, or the Markdown
// list of the documented features; and which entries are on by default
// through another feature.
#include "sorted.h"
#include "varnhold.h"

namespace varnhold {

namespace {

const Text kPlaceholder = "{feature}";

// The default of the row whose flag is 0, feature_label's.
#define VH_LABEL(name, flag, value) (flag) == 0 ? Text(value):
const Text kDefaultLabel = VH_LIST_OPTIONS(VH_LABEL) Text();
#undef VH_LABEL

// The walk from the members of `default` through what features enable, as
// cargo reads their items. Each name is marked once, by the first member
// that reaches it: a name's entries are marked when the first of them has a
// member, never empty, in `via_`. The values of a name's keys are walked
// once, all of them when the name is first reached, so that a key written
// many times costs once per copy and not once per copy for each visit.
class DefaultWalk {
 public:
  explicit DefaultWalk(const Scan& scan) : scan_(scan) {
    for (size_t i = 0; i < scan.features.size(); ++i) {
      keys_.push(Named{scan.features[i].key, i});
      walked_.push(false);
    }
    for (size_t i = 0; i < scan.entries.size(); ++i) {
      const bool feature = scan.entries[i].feature_index != npos;
      (feature ? features_ : dependencies_)
          .push(Named{scan.entries[i].name, i});
      via_.push(Text());
    }
    for (size_t i = 0; i < scan.dependencies.size(); ++i) {
      if (scan.dependencies[i].optional) {
        optional_.push(Named{scan.dependencies[i].name, i});
      }
    }
    sort_named(keys_);
    sort_named(features_);
    sort_named(dependencies_);
    sort_named(optional_);
  }

  // Everything that `member` turns on, directly or through a chain.
  void walk(Text member) {
    enable(member, member);
    while (pending_.size() != 0) {
      const size_t feature = pending_[pending_.size() - 1];
      pending_.truncate(pending_.size() - 1);
      ListItems items(scan_.value(scan_.features[feature]));
      for (Text item; items.next(item);) enable(item, member);
    }
  }

  Vec<Text>& via() { return via_; }

 private:
  // One item of a value list.
  void enable(Text item, Text member) {
    if (item.starts_with("dep:")) {
      mark(dependencies_, trim(item.sub(4)), member);
      return;
    }
    const size_t slash = item.find('/');
    if (slash != npos) {
      // `NAME/feature` turns the dependency on, and for an optional one
      // the feature NAME too; `NAME?/feature` only when something else
      // does.
      const Text dependency = item.sub(0, slash);
      if (dependency.ends_with("?")) return;
      mark(dependencies_, dependency, member);
      if (find(optional_, dependency) == npos) return;
      item = dependency;
    }
    size_t k = find(keys_, item);
    if (k == npos) {
      // No key of that name: the feature that cargo makes of an optional
      // dependency.
      mark(dependencies_, item, member);
      return;
    }
    mark(features_, item, member);
    if (walked_[k]) return;  // cycles end here
    walked_[k] = true;
    for (; k < keys_.size() && keys_[k].name == item; ++k) {
      pending_.push(keys_[k].index);
    }
  }

  // The entries of that name are on through `member`, unless an earlier
  // member turned them on.
  void mark(const Vec<Named>& kind, Text name, Text member) {
    const size_t first = find(kind, name);
    if (first == npos || !via_[kind[first].index].empty()) return;
    for (size_t e = first; e < kind.size() && kind[e].name == name; ++e) {
      via_[kind[e].index] = member;
    }
  }

  const Scan& scan_;
  Vec<Named> keys_;          // the keys of `[features]`, sorted
  Vec<Named> features_;      // the entries of `[features]` keys, sorted
  Vec<Named> dependencies_;  // the entries of dependencies, sorted
  Vec<Named> optional_;      // the optional dependencies, sorted
  Vec<bool> walked_;         // by name, at its first key in `keys_`
  Vec<size_t> pending_;
  Vec<Text> via_;  // by entry
};

// ", `item`" for every item of a feature's value list, after "Enables".
void append_enables(String& out, Text value) {
  ListItems items(value);
  Text separator = "\n\n  Enables `";
  const size_t before = out.size();
  for (Text item; items.next(item);) {
    out.append(separator);
    out.append(item);
    out.append('`');
    separator = ", `";
  }
  if (out.size() != before) out.append('.');
}

}  // namespace

bool is_feature_label(Text value) { return value.find(kPlaceholder) != npos; }

Vec<Text> default_via(const Scan& scan) {
  DefaultWalk walk(scan);
  for (size_t i = 0; i < scan.features.size(); ++i) {
    if (scan.features[i].key != Text("default")) continue;
    ListItems members(scan.value(scan.features[i]));
    for (Text member; members.next(member);) walk.walk(member);
  }
  // The members themselves are marked as named by `default`.
  Vec<Text> via = static_cast<Vec<Text>&&>(walk.via());
  for (size_t i = 0; i < scan.entries.size(); ++i) {
    if (scan.is_default(scan.entries[i].name)) via[i] = Text();
  }
  return via;
}

Result render_features(const Scan& scan, const RenderOptions& options) {
  Result result;
  if (scan.pending.size != 0) {
    result.text.append("Found comment not associated with a feature");
    result.line = scan.comment_line;
    return result;
  }
  result.ok = true;
  if (scan.entries.size() == 0) {
    result.text.append("*No documented features in Cargo.toml*");
    return result;
  }
  Vec<Text> via;
  if (options.on(VH_IMPLIED_DEFAULTS)) via = default_via(scan);
  const Text format = options.label ? *options.label : kDefaultLabel;
  String& out = result.text;
  for (size_t i = 0; i < scan.entries.size(); ++i) {
    const Feature& f = scan.entries[i];
    out.append(scan.top_comment(f));
    out.append("* ");
    // Every placeholder, left to right; the name is not searched again.
    Text rest = format;
    for (size_t at; (at = rest.find(kPlaceholder)) != npos;) {
      out.append(rest.sub(0, at));
      out.append(f.name);
      rest = rest.sub(at + kPlaceholder.size);
    }
    out.append(rest);
    if (scan.is_default(f.name)) {
      out.append(" *(enabled by default)*");
    } else if (via.size() != 0 && !via[i].empty()) {
      out.append(" *(enabled by default via `");
      out.append(via[i]);
      out.append("`)*");
    }
    // A blank comment gives no dash.
    const Text comment = trim_end(scan.comment(f));
    if (!comment.empty()) {
      out.append(" \xE2\x80\x94");
      out.append(comment);
    }
    if (options.on(VH_ENABLES) && f.feature_index != npos) {
      append_enables(out, scan.value(scan.features[f.feature_index]));
    }
    out.append('\n');
  }
  out.append(scan.top_comment());
  return result;
}

RenderOptions render_options(const Text* label, unsigned flags) {
  const unsigned off = (flags >> VH_OFF_SHIFT) & kSwitches;
  // A flag given on wins over the same flag given off.
  return RenderOptions{label, (flags & kSwitches) | (kDefaultSwitches & ~off)};
}

Text label_of(const RenderOptions& options) {
  return options.label ? *options.label : kDefaultLabel;
}

RenderOptions render_options(const Scan& scan, const Text* label,
                             unsigned flags) {
  const ListTable& table = scan.options;
  // The table speaks for the switches that `flags` leaves out.
  const unsigned given = (flags | (flags >> VH_OFF_SHIFT)) & kSwitches;
  const unsigned from_table = (table.on & ~given) | VH_OFF(table.off & ~given);
  if (!label && table.has_label) label = &table.label_text;
  return render_options(label, flags | from_table);
}

namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The edit distance of `a` and `b`, letter case aside, when it is at most
// `most`; otherwise more than `most`.
size_t distance(Text a, Text b, size_t most) {
  if (a.size > b.size + most || b.size > a.size + most) return most + 1;
  // One row of the table at a time; the names of options are short.
  Vec<size_t> row;
  for (size_t j = 0; j <= b.size; ++j) row.push(j);
  for (size_t i = 1; i <= a.size; ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size; ++j) {
      const size_t above = row[j];
      const size_t change = diagonal + (lower(a[i - 1]) != lower(b[j - 1]));
      const size_t best =
          above + 1 < row[j - 1] + 1 ? above + 1 : row[j - 1] + 1;
      row[j] = change < best ? change : best;
      diagonal = above;
    }
  }
  return row[b.size];
}

#define VH_NAME(name, flag, value) Text(#name),
const Text kOptionNames[] = {VH_LIST_OPTIONS(VH_NAME)};
#undef VH_NAME

}  // namespace

size_t nearest_option(Text name) {
  size_t best = npos, least = 3;
  for (size_t i = 0; i < sizeof kOptionNames / sizeof kOptionNames[0]; ++i) {
    if (name == kOptionNames[i]) return npos;
    const size_t d = distance(name, kOptionNames[i], 2);
    if (d < least) best = i, least = d;
  }
  return best;
}

Result expand_manifest(Text text, const Text* label, unsigned flags) {
  Scan scan = scan_manifest(text);
  if (scan.ok) return render_features(scan, render_options(scan, label, flags));
  Result result;
  result.text = static_cast<String&&>(scan.error);
  result.line = scan.error_line;
  return result;
}

Result process_toml(Text text, const RenderOptions& options) {
  Scan scan = scan_manifest(text);
  if (scan.ok) return render_features(scan, options);
  Result result;
  result.text = static_cast<String&&>(scan.error);
  result.line = scan.error_line;
  return result;
}

}  // namespace varnhold
