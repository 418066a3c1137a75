// The manifest scanner: lines, balanced values, the rules for dependency
// tables and value lists, the line loop that pairs documentation comments
// with features and records the rest of the manifest, the probe for
// documentation comment lines and the choice of the manifest file.
#include "varnhold.h"

namespace varnhold {

Lines::Lines(Text text, bool drop) : rest_(text), drop_(drop) {
  // Cargo reads a manifest that starts with a byte-order mark; so does this.
  if (rest_.starts_with("\xEF\xBB\xBF")) rest_ = rest_.sub(3);
}

bool Lines::next(Text& line, bool every) {
  while (!rest_.empty()) {
    const size_t lf = rest_.find('\n');
    // The trim takes the CR before the LF too.
    line = trim(rest_.sub(0, lf));
    rest_ = lf == npos ? Text() : rest_.sub(lf + 1);
    ++number_;
    const bool plain = line.starts_with("#") && !line.starts_with("##") &&
                       !line.starts_with("#!");
    if (!drop_ || every || !(line.empty() || plain)) return true;
  }
  return false;
}

namespace {

// The strings as TOML reads them, followed beside the value reader's own
// rules only to find the multi-line ones: a `"""` or `'''` string may span
// lines, and every byte of it, its delimiters included, belongs to the value
// and to nothing else. One-line strings are followed so that the quotes in
// them open nothing.
class MultiLineStrings {
 public:
  // True when byte `i` of `line` is part of a multi-line string. Bytes are
  // given in order, each once.
  bool holds(Text line, size_t i) {
    if (skip_ != 0) {  // the rest of a delimiter
      --skip_;
      return true;
    }
    const char c = line[i];
    if (comment_) return false;
    if (quote_ == 0) {
      if (c == '#') {
        comment_ = true;
      } else if (c == '"' || c == '\'') {
        quote_ = c;
        multi_ = quotes(line, i) >= 3;
        if (multi_) skip_ = 2;
      }
      return multi_;
    }
    // A backslash in a double-quoted string escapes the byte after it.
    if (escape_ || (c == '\\' && quote_ == '"')) {
      escape_ = !escape_;
      return multi_;
    }
    if (c != quote_) return multi_;
    if (!multi_) {
      quote_ = 0;
      return false;
    }
    // One or two quotes are text; three end the string, and up to two more
    // before them are its last characters.
    const size_t n = quotes(line, i);
    skip_ = (n < 5 ? n : 5) - 1;
    if (n >= 3) {
      quote_ = 0;
      multi_ = false;
    }
    return true;
  }
  // A line ends, and a one-line string, an escape or a comment with it.
  void end_line() {
    if (!multi_) quote_ = 0;
    escape_ = comment_ = false;
  }
  bool open() const { return multi_; }

 private:
  // How many of `line[i]` stand in a row from `i` on.
  static size_t quotes(Text line, size_t i) {
    size_t n = 0;
    while (i + n < line.size && line[i + n] == line[i]) ++n;
    return n;
  }

  char quote_ = 0;  // of the open string, or 0
  bool multi_ = false, escape_ = false, comment_ = false;
  size_t skip_ = 0;
};

}  // namespace

Balance get_balanced(Text first, Lines& lines, String& joined, Text& value) {
  size_t depth = 0;
  bool in_string = false;  // goes on from one line to the next
  MultiLineStrings strings;
  Text piece = first;
  value = Text();
  joined.clear();
  for (;;) {
    bool escape = false;  // ends with the line
    size_t end = piece.size;
    for (size_t i = 0; i < piece.size; ++i) {
      if (strings.holds(piece, i)) {
        // A multi-line string stands where no other string is open.
        in_string = escape = false;
        continue;
      }
      if (end != piece.size) continue;  // the rest of the line is a comment
      const char c = piece[i];
      if (escape) {
        escape = false;
      } else if (in_string) {
        // An apostrophe ends a double-quoted string too.
        in_string = c != '"' && c != '\'';
        escape = c == '\\';
      } else if (c == '"') {
        in_string = true;
      } else if (c == '#') {
        end = i;
      } else if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        if (depth == 0) return Balance::Unbalanced;
        --depth;
      } else if (c == '\\') {
        escape = true;
      }
    }
    strings.end_line();
    piece = piece.sub(0, end);
    // The first piece that is not empty is a view of its line; the pieces
    // after it are joined to it in `joined`.
    if (value.empty()) {
      value = piece;
    } else {
      if (joined.size() == 0) joined.append(value);
      joined.append(piece);
      value = joined.text();
    }
    if (depth == 0 && !strings.open()) return Balance::Ok;
    // The lines of a multi-line string are all its own, empty or not.
    if (!lines.next(piece, strings.open())) return Balance::OpenAtEnd;
  }
}

bool is_dependency_table(Text table) { return table.ends_with("dependencies"); }

bool dependency_table(Text table, Text& name) {
  const size_t dot = table.rfind('.');
  if (dot == npos || !is_dependency_table(trim(table.sub(0, dot)))) {
    return false;
  }
  name = trim(table.sub(dot + 1));
  return true;
}

bool is_optional_dependency(Text value) {
  const size_t at = value.find("optional");
  if (at == npos) return false;
  const Text rest = trim(value.sub(at + 8));
  return rest.starts_with("=") && trim(rest.sub(1)).starts_with("true");
}

ListItems::ListItems(Text value) {
  const Text v = trim(value);
  is_list_ = v.starts_with("[") && v.sub(1).ends_with("]");
  done_ = !is_list_;
  if (is_list_) rest_ = v.sub(1, v.size - 2);
}

namespace {

// `text` without the quotes at either end: double quotes, and single quotes
// too when `single` is set.
Text strip_quotes(Text text, bool single) {
  const auto quote = [single](char c) {
    return c == '"' || (single && c == '\'');
  };
  while (!text.empty() && quote(text[0])) text = text.sub(1);
  while (!text.empty() && quote(text[text.size - 1])) {
    text = text.sub(0, text.size - 1);
  }
  return text;
}

}  // namespace

bool ListItems::next(Text& name) {
  while (!done_) {
    // Commas inside quotes split too.
    const size_t comma = rest_.find(',');
    const Text piece = trim(rest_.sub(0, comma));
    done_ = comma == npos;
    if (!done_) rest_ = rest_.sub(comma + 1);
    name = trim(strip_quotes(piece, true));
    if (!name.empty()) return true;
  }
  return false;
}

bool has_doc_comments(Text text) {
  const Text quotes = "\"\"\"";
  Lines lines(text, false);
  Text line;
  while (lines.next(line)) {
    // Lines are trimmed, so a marker with only white space after it fails.
    if (line.starts_with("## ") || line.starts_with("#! ")) return true;
    if (line.starts_with("#")) continue;
    const Text code = line.sub(0, line.find('#'));
    const size_t open = code.find(quotes);
    if (open == npos) continue;
    // A `"""` string is open: walk it until it closes.
    Text r = code.sub(open + 3);
    for (;;) {
      const size_t backslash = r.find('\\');
      if (backslash != npos) {
        // An escaped backslash or double quote is passed over whole.
        r = r.sub(backslash + 1);
        if (!r.empty() && (r[0] == '\\' || r[0] == '"')) r = r.sub(1);
        continue;
      }
      const size_t close = r.find(quotes);
      if (close == npos) {
        if (!lines.next(r)) return false;
        continue;
      }
      Text s = r.sub(close + 3);
      while (!s.empty() && s[0] == '"') s = s.sub(1);
      s = s.sub(0, s.find('#'));
      const size_t reopen = s.find(quotes);
      if (reopen == npos) break;
      r = s.sub(reopen + 3);
    }
  }
  return false;
}

bool scans_orig(Text cargo_toml, const Text* orig) {
  return orig && !has_doc_comments(cargo_toml) && has_doc_comments(*orig);
}

namespace {

int compare_texts(const void* a, const void* b) {
  return compare(*static_cast<const Text*>(a), *static_cast<const Text*>(b));
}

// Sorts the default names and drops repeats.
void settle_defaults(Scan& scan) {
  const size_t n = scan.defaults.size();
  if (n < 2) return;
  Vec<Text> names;
  for (size_t i = 0; i < n; ++i) {
    names.push(scan.value(scan.defaults[i]));
  }
  qsort(names.data(), n, sizeof(Text), compare_texts);
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i != 0 && names[i] == names[i - 1]) continue;
    scan.defaults[kept++] =
        Range{static_cast<size_t>(names[i].data - scan.values.text().data),
              names[i].size};
  }
  scan.defaults.truncate(kept);
}

// Ends the scan with the message that the pieces make up; false.
bool fail(Scan& scan, size_t line, Text a, Text b = Text(), Text c = Text()) {
  scan.ok = false;
  scan.error.append(a);
  scan.error.append(b);
  scan.error.append(c);
  scan.error_line = line;
  scan.entries.truncate(0);
  return false;
}

// Makes an entry of the pending comment and the `#!` text before it.
void record(Scan& scan, Text name, size_t line) {
  scan.entries.push(Feature{name, line, scan.top, scan.current});
  scan.top.size = scan.current.size = 0;
}

// `[package]`'s name or readme as written, quotes removed, kept in
// `values`; `readme = false` is none.
void note_package(Scan& scan, bool name, Text value) {
  Text v = trim(value);
  if (!name) scan.readme_off = v == "false";
  if (v.size >= 2 && (v[0] == '"' || v[0] == '\'') && v[v.size - 1] == v[0]) {
    v = v.sub(1, v.size - 2);
  }
  (name ? scan.package_name : scan.readme) =
      Range{scan.values.size(), name || !scan.readme_off ? v.size : 0};
  scan.values.append(v);
}

// The line loop; false when it ends with an error.
bool scan_lines(Scan& scan, Text text) {
  Lines lines(text);
  String joined;
  Text table;
  size_t settled = 0;  // default names that are sorted and unique
  size_t waiting = 0;  // unmarked lines from here on wait for a line below
  size_t open = npos;  // the dependency whose own table is open
  const auto reach = [&](size_t at) {
    while (waiting < scan.unmarked.size()) scan.unmarked[waiting++].below = at;
  };
  Text line;
  while (lines.next(line)) {
    const bool pending = scan.current.size != 0;
    const size_t at = lines.line_number();
    if (line.starts_with("#")) {
      // Only "##" and "#!" lines are left; a marker needs a blank after it.
      const Text rest = line.sub(2);
      if (!rest.empty() && rest[0] != ' ') {
        scan.unmarked.push(Line{line, at, 0});
        continue;
      }
      const bool top = line[1] == '!';
      if (top && pending) {
        return fail(scan, at,
                    "Cannot mix ## and #! comments between features.");
      }
      // A `#!` text after an entry begins with a line of its own; a `##`
      // line's text begins with a blank more.
      Range& text = top ? scan.top : scan.current;
      // Each `#!` line, and each `##` line after the first of its comment,
      // is a line of the list of its own.
      if (top || text.size != 0) scan.list_lines.push(Line{line, at, 0});
      if (text.size == 0) {
        text.at = scan.notes.size();
        if (top && scan.entries.size() != 0) scan.notes.append('\n');
        if (!top) scan.comment_line = at;
      }
      if (!top) scan.notes.append(' ');
      scan.notes.append(rest);
      scan.notes.append('\n');
      text.size = scan.notes.size() - text.at;
    } else if (line[0] == '[') {
      const Text rest = line.sub(1);
      const size_t close = rest.find(']');
      if (close == npos) {
        return fail(scan, at, "Parse error while parsing line: ", line);
      }
      table = trim(rest.sub(0, close));
      scan.has_package |= table == "package" || table.starts_with("package.");
      scan.has_workspace |=
          table == "workspace" || table.starts_with("workspace.");
      reach(at);
      Text name;
      const bool own = dependency_table(table, name);
      open = own ? scan.dependencies.size() : npos;
      if (own) scan.dependencies.push(Dependency{name, at, pending, false});
      if (!pending) continue;
      if (!own) return fail(scan, at, "Not a feature: `", line, "`");
      record(scan, name, at);
    } else if (const size_t eq = line.find('='); eq != npos) {
      const Text key = strip_quotes(trim(line.sub(0, eq)), false);
      Text value;
      const Balance balance =
          get_balanced(line.sub(eq + 1), lines, joined, value);
      if (balance != Balance::Ok) {
        // A value open at the end is reported at its key.
        return fail(
            scan, balance == Balance::OpenAtEnd ? at : lines.line_number(),
            "Parse error while parsing value ", key, ": unbalanced source");
      }
      if (table == "package" && (key == "name" || key == "readme")) {
        note_package(scan, key == "name", value);
      }
      scan.default_members |= table == "workspace" && key == "default-members";
      // The scanner's test, as if the table's line were `optional =VALUE`.
      if (open != npos && key == "optional") {
        scan.dependencies[open].optional = trim(value).starts_with("true");
      }
      const bool optional =
          is_dependency_table(table) && is_optional_dependency(value);
      if (optional) scan.dependencies.push(Dependency{key, at, pending, true});
      reach(at);
      const bool features = table == "features";
      if (features) {
        scan.features.push(
            FeatureValue{key, {scan.values.size(), value.size}, at});
        scan.values.append(value);
      }
      if (features && key == "default") {
        ListItems items(value);
        if (!items.is_list()) {
          return fail(scan, lines.line_number(),
                      "Parse error while parsing dependency ", key);
        }
        for (Text name; items.next(name);) {
          scan.defaults.push(Range{scan.values.size(), name.size});
          scan.values.append(name);
          // A name listed many times is held once, not once per listing.
          if (scan.defaults.size() >= 2 * settled + 64) {
            settle_defaults(scan);
            settled = scan.defaults.size();
          }
        }
      }
      if (!pending) continue;
      if (is_dependency_table(table) && !optional) {
        return fail(scan, lines.line_number(), "Dependency ", key,
                    " is not an optional dependency");
      }
      if (!is_dependency_table(table) && !features) {
        return fail(scan, lines.line_number(),
                    "Comment cannot be associated with a feature: \"",
                    trim(scan.current_comment()), "\"");
      }
      record(scan, key, at);
      if (features) {
        scan.entries[scan.entries.size() - 1].value = scan.features.size() - 1;
      }
    }
  }
  return true;
}

}  // namespace

bool Scan::is_default(Text name) const {
  size_t low = 0, high = defaults.size();
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    const int c = compare(value(defaults[mid]), name);
    if (c == 0) return true;
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return false;
}

Scan scan_manifest(Text text) {
  Scan scan;
  if (scan_lines(scan, text)) settle_defaults(scan);
  return scan;
}

}  // namespace varnhold
