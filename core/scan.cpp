// The manifest scanner: lines, balanced values, the rules for dependency
// tables and value lists, the line loop that pairs documentation comments
// with features and records the rest of the manifest, the probe for
// documentation comment lines and the choice of the manifest file.
#include "sorted.h"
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

// TOML's lexical layer, a byte at a time: which bytes belong to a string
// (its quotes included) and which to a comment. The four string kinds:
// escapes in `"` and `"""` strings only; a one-line string ends at its own
// quote character; a multi-line one at three quotes, of which up to two more
// before them are its last characters; `#` begins a comment outside strings.
// The probe, the value reader and the keys and table names of the line loop
// all read through it.
class Toml {
 public:
  enum Kind { kCode, kString, kComment };

  // What byte `i` of `line` is. Bytes are given in order, each once, and
  // the lines in order.
  Kind at(Text line, size_t i) {
    if (skip_ != 0) {  // the rest of a run of quotes
      --skip_;
      return kString;
    }
    const char c = line[i];
    if (comment_) return kComment;
    if (quote_ == 0) {
      if (c == '#') {
        comment_ = true;
        return kComment;
      }
      if (c == '"' || c == '\'') {
        quote_ = c;
        multi_ = quotes(line, i, 3) == 3;
        if (multi_) skip_ = 2;
        return kString;
      }
      return kCode;
    }
    if (escape_) {
      escape_ = false;
    } else if (c == '\\' && quote_ == '"') {
      escape_ = true;
    } else if (c == quote_ && !multi_) {
      quote_ = 0;
    } else if (c == quote_) {
      // One or two quotes are text; three end the string. Counting no
      // further than five keeps a long run of quotes linear.
      const size_t n = quotes(line, i, 5);
      skip_ = n - 1;
      if (n >= 3) quote_ = 0, multi_ = false;
    }
    return kString;
  }
  // A line ends, and an escape or a comment with it. False when a one-line
  // string was still open: it never closes.
  bool end_line() {
    const bool closed = multi_ || quote_ == 0;
    if (!multi_) quote_ = 0;
    escape_ = comment_ = false;
    skip_ = 0;
    return closed;
  }
  // A multi-line string goes on past the line.
  bool open() const { return multi_; }
  bool in_string() const { return quote_ != 0; }

 private:
  // How many of `line[i]` stand in a row from `i` on, up to `most`.
  static size_t quotes(Text line, size_t i, size_t most) {
    size_t n = 0;
    while (n < most && i + n < line.size && line[i + n] == line[i]) ++n;
    return n;
  }

  char quote_ = 0;  // of the open string, or 0
  bool multi_ = false, escape_ = false, comment_ = false;
  size_t skip_ = 0;
};

// Reads a value from `first` on: counts brackets and braces outside strings
// and comments, and takes further lines from `lines` while one is open or a
// multi-line string goes on. With `joined`, `value` gets the text of its
// pieces, each cut at its comment: a view of the one line, or `joined` when
// it took several. `end` gets the end of its last piece.
Balance read_value(Text first, Lines& lines, String* joined, Text* value,
                   const char** end) {
  size_t depth = 0;
  Toml toml;
  Text piece = first;
  if (value) *value = Text();
  if (joined) joined->clear();
  for (;;) {
    size_t cut = piece.size;
    for (size_t i = 0; i < piece.size; ++i) {
      const Toml::Kind kind = toml.at(piece, i);
      if (kind == Toml::kComment) {
        cut = i;
        break;
      }
      if (kind == Toml::kString) continue;
      const char c = piece[i];
      if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        if (depth == 0) return Balance::Unbalanced;
        --depth;
      }
    }
    if (!toml.end_line()) return Balance::Unbalanced;
    // An empty piece may be a view of no text at all.
    if (end && piece.size != 0) *end = piece.data + piece.size;
    piece = piece.sub(0, cut);
    // The first piece that is not empty is a view of its line; the pieces
    // after it are joined to it in `joined`.
    if (!value) {
    } else if (value->empty()) {
      *value = piece;
    } else {
      if (joined->size() == 0) joined->append(*value);
      joined->append(piece);
      *value = joined->text();
    }
    if (depth == 0 && !toml.open()) return Balance::Ok;
    // The lines of a multi-line string are all its own, empty or not.
    if (!lines.next(piece, toml.open())) return Balance::OpenAtEnd;
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

Balance get_balanced(Text first, Lines& lines, String& joined, Text& value) {
  return read_value(first, lines, &joined, &value, nullptr);
}

size_t read_key(Text line, size_t at, char end, Vec<Text>* parts) {
  // A part is a quoted string, unquoted, or the bare text up to a dot, the
  // end or a quote, trimmed.
  Toml toml;
  if (parts) parts->truncate(0);
  size_t i = at;
  for (;;) {
    while (i < line.size && is_blank(line[i])) toml.at(line, i++);
    if (i < line.size && (line[i] == '"' || line[i] == '\'')) {
      const size_t open = i;
      while (i < line.size && toml.at(line, i) == Toml::kString) {
        ++i;
        if (!toml.in_string()) break;
      }
      if (toml.in_string() || i - open < 2) return npos;
      if (parts) parts->push(line.sub(open + 1, i - open - 2));
      while (i < line.size && is_blank(line[i])) toml.at(line, i++);
    } else {
      const size_t from = i;
      while (i < line.size && line[i] != '.' && line[i] != end &&
             line[i] != '"' && line[i] != '\'') {
        if (toml.at(line, i) == Toml::kComment) return npos;
        ++i;
      }
      if (parts) parts->push(trim(line.sub(from, i - from)));
    }
    if (i >= line.size) return npos;
    if (line[i] == end) return i;
    if (line[i] != '.') return npos;
    toml.at(line, i++);
  }
}

bool is_dependency_table(const Vec<Text>& path) {
  return path.size() != 0 && path[path.size() - 1].ends_with("dependencies");
}

bool dependency_table(const Vec<Text>& path, Text& name) {
  const size_t n = path.size();
  if (n < 2 || !path[n - 2].ends_with("dependencies")) return false;
  name = path[n - 1];
  return true;
}

bool is_optional_dependency(Text value) {
  // The keys of the inline table that the value is, at its own depth.
  Toml toml;
  Vec<Text> parts;
  size_t depth = 0;
  bool table = false;  // the value is an inline table
  bool key = false;    // a key of it may begin here
  Lines lines(value);
  for (Text line; lines.next(line, toml.open());) {
    for (size_t i = 0; i < line.size; ++i) {
      if (key && !is_blank(line[i]) && line[i] != '#') {
        key = false;
        const size_t eq = read_key(line, i, '=', &parts);
        if (eq != npos) {
          const Text rest = trim_start(line.sub(eq + 1)), tail = rest.sub(4);
          if (parts.size() == 1 && parts[0] == "optional" &&
              rest.starts_with("true") &&
              (tail.empty() || is_blank(tail[0]) || tail[0] == ',' ||
               tail[0] == '}' || tail[0] == '#')) {
            return true;
          }
          // The key's quotes are strings that open nothing.
          for (; i < eq; ++i) toml.at(line, i);
        }
      }
      const Toml::Kind kind = toml.at(line, i);
      if (kind == Toml::kComment) break;
      if (kind == Toml::kString) continue;
      const char c = line[i];
      if (c == '{' || c == '[') {
        if (depth == 0) table = key = c == '{';
        ++depth;
      } else if ((c == '}' || c == ']') && depth != 0) {
        --depth;
      } else if (c == ',' && depth == 1) {
        key = table;
      }
    }
    toml.end_line();
  }
  return false;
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
  // The line loop's reading, without its record: a marked comment line
  // that the loop would take as documentation.
  Lines lines(text);
  Text line;
  while (lines.next(line)) {
    // Lines are trimmed, so a marker with only white space after it fails.
    if (line.starts_with("## ") || line.starts_with("#! ")) return true;
    if (line.starts_with("#") || line.starts_with("[")) continue;
    const size_t eq = read_key(line, 0, '=', nullptr);
    if (eq != npos && read_value(line.sub(eq + 1), lines, nullptr, nullptr,
                                 nullptr) == Balance::OpenAtEnd) {
      return false;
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
  for (size_t i = 0; i < n; ++i) names.push(scan.text(scan.defaults[i]));
  qsort(names.data(), n, sizeof(Text), compare_texts);
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i != 0 && names[i] == names[i - 1]) continue;
    scan.defaults[kept++] =
        Range{static_cast<size_t>(names[i].data - scan.texts.text().data),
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
  scan.entries.push(Feature{name, line, scan.top, scan.pending});
  scan.top.size = scan.pending.size = 0;
}

// `[package]`'s name as written, quotes removed, kept in `texts`.
void note_name(Scan& scan, Text value) {
  Text v = trim(value);
  if (v.size >= 2 && (v[0] == '"' || v[0] == '\'') && v[v.size - 1] == v[0]) {
    v = v.sub(1, v.size - 2);
  }
  scan.package_name = Range{scan.texts.size(), v.size};
  scan.texts.append(v);
}

// ------------------------------------------- [package.metadata.varnhold]

const Text kTableName = "[package.metadata.varnhold]";

// How far `path` lies in the table: 0 outside it, 1 for the table itself, 2
// for a table within it, whose name is `path[3]`.
int in_list_table(const Vec<Text>& path) {
  if (path.size() < 3 || path[0] != "package" || path[1] != "metadata" ||
      path[2] != "varnhold") {
    return 0;
  }
  return path.size() == 3 ? 1 : 2;
}

void append_utf8(String& out, unsigned long c) {
  const auto byte = [&](unsigned long b) { out.append(static_cast<char>(b)); };
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    byte(0xC0 | (c >> 6));
    byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    byte(0xE0 | (c >> 12));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  } else {
    byte(0xF0 | (c >> 18));
    byte(0x80 | ((c >> 12) & 0x3F));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  }
}

// The value of a TOML string into `out`, escapes resolved; false for a
// value that is no string. The value reader joins the lines of a multi-line
// string without their line feeds, and so does this.
bool string_value(Text v, String& out) {
  const bool multi = v.starts_with("\"\"\"") || v.starts_with("'''");
  const size_t q = multi ? 3 : 1;
  if (v.size < 2 * q || (v[0] != '"' && v[0] != '\'')) return false;
  if (!v.sub(v.size - q).starts_with(v.sub(0, q))) return false;
  const Text body = v.sub(q, v.size - 2 * q);
  if (v[0] == '\'') {
    out.append(body);
    return true;
  }
  // Each escape letter and the byte that it stands for.
  const char* const plain = "b\bt\tn\nf\fr\r\"\"\\\\e\x1b";
  for (size_t i = 0; i < body.size; ++i) {
    if (body[i] != '\\') {
      out.append(body[i]);
      continue;
    }
    if (++i == body.size) return false;
    const char c = body[i];
    size_t digits = c == 'u' ? 4 : c == 'U' ? 8 : 0;
    if (digits == 0) {
      size_t k = 0;
      while (plain[k] && plain[k] != c) k += 2;
      if (!plain[k]) return false;
      out.append(plain[k + 1]);
      continue;
    }
    if (body.size - i <= digits) return false;
    unsigned long code = 0;
    for (; digits != 0; --digits) {
      const char h = body[++i];
      const int d = h >= '0' && h <= '9'   ? h - '0'
                    : h >= 'a' && h <= 'f' ? h - 'a' + 10
                    : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                           : -1;
      if (d < 0) return false;
      code = code * 16 + static_cast<unsigned long>(d);
    }
    if (code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return false;
    append_utf8(out, code);
  }
  return true;
}

// The table's message about `key`: "`KEY` in [package.metadata.varnhold]"
// and the rest.
bool table_fail(Scan& scan, size_t line, Text key, Text rest) {
  String message;
  message.append("`");
  message.append(key);
  message.append("` in ");
  message.append(kTableName);
  message.append(rest);
  return fail(scan, line, message.text());
}

// The options' names, as the messages about the table name them.
#define VH_NAME(name, flag, value) Text(#name),
const Text kNames[] = {VH_LIST_OPTIONS(VH_NAME)};
#undef VH_NAME
#define VH_FLAG_OF(name, flag, value) flag,
const unsigned kFlags[] = {VH_LIST_OPTIONS(VH_FLAG_OF)};
#undef VH_FLAG_OF
constexpr size_t kOptions = sizeof kNames / sizeof kNames[0];

// One key of the table and its value (`table` set when the key holds a
// table rather than a value); false with the scan's error.
bool table_key(Scan& scan, size_t line, Text key, Text value, bool table) {
  size_t index = 0;
  while (index < kOptions && kNames[index] != key) ++index;
  if (index == kOptions) {
    String message;
    message.append("unknown key `");
    message.append(key);
    message.append("` in ");
    message.append(kTableName);
    const size_t near = nearest_option(key);
    if (near != npos) {
      message.append("; did you mean `");
      message.append(kNames[near]);
      message.append("`?");
    } else {
      message.append("; the keys are ");
      for (size_t i = 0; i < kOptions; ++i) {
        if (i + 1 == kOptions) {
          message.append(" and ");
        } else if (i != 0) {
          message.append(", ");
        }
        message.append('`');
        message.append(kNames[i]);
        message.append('`');
      }
    }
    return fail(scan, line, message.text());
  }
  const unsigned flag = kFlags[index];
  ListTable& t = scan.options;
  const bool given = flag == 0 ? t.has_label : ((t.on | t.off) & flag) != 0;
  if (given && !table) return table_fail(scan, line, key, " is given twice");
  const Text v = trim(value);
  if (flag != 0) {
    const bool on = v == "true";
    if (table || (!on && v != "false")) {
      return table_fail(scan, line, key, " must be `true` or `false`");
    }
    (on ? t.on : t.off) |= flag;
    return true;
  }
  String label;
  if (table || !string_value(v, label) || !is_feature_label(label.text())) {
    return table_fail(scan, line, key,
                      " must be a string containing \"{feature}\"");
  }
  t.has_label = true;
  t.label = Range{scan.texts.size(), label.size()};
  scan.texts.append(label.text());
  return true;
}

// The keys of an inline table written as the table's value, `varnhold = {
// ... }`, each read as a key of the table.
bool inline_table(Scan& scan, size_t line, Text value) {
  const Text v = trim(value);
  if (!v.starts_with("{") || !v.sub(1).ends_with("}")) {
    return fail(scan, line, kTableName, " must be a table");
  }
  const Text body = v.sub(1, v.size - 2);
  Toml toml;
  size_t depth = 0, from = 0;
  Vec<Text> parts;
  for (size_t i = 0; i <= body.size; ++i) {
    if (i < body.size) {
      if (toml.at(body, i) != Toml::kCode) continue;
      const char c = body[i];
      if (c == '[' || c == '{') ++depth;
      if ((c == ']' || c == '}') && depth != 0) --depth;
      if (c != ',' || depth != 0) continue;
    }
    const Text piece = trim(body.sub(from, i - from));
    from = i + 1;
    if (piece.empty()) continue;
    const size_t eq = read_key(piece, 0, '=', &parts);
    if (eq == npos || parts.size() == 0) {
      return fail(scan, line, "Parse error while parsing line: ", piece);
    }
    if (!table_key(scan, line, parts[0], piece.sub(eq + 1), parts.size() > 1)) {
      return false;
    }
  }
  return true;
}

// The kind of the dependency table of `n` parts that `path` begins with.
DependencyTable table_of(const Vec<Text>& path, size_t n) {
  if (n == 2 && path[0] == "workspace" && path[1] == "dependencies") {
    return DependencyTable::Workspace;
  }
  const Text last = path[n - 1];
  return last == "dev-dependencies" || last == "dev_dependencies"
             ? DependencyTable::Dev
             : DependencyTable::Plain;
}

// A key that a dotted key gives a dependency, such as `NAME.optional =
// true` in `[dependencies]`: the keys of one dependency may stand apart
// within their table.
struct DottedKey {
  Text name;
  // The parts of the key before its last, each ended by a NUL, in the
  // table's `prefixes`: the same for the keys of one dependency, however
  // they are quoted.
  Range prefix;
  size_t order, line;
  bool documented, optional;
  DependencyTable table;
};

// The dotted keys of dependencies in the current table.
struct DottedKeys {
  Vec<DottedKey> keys;
  String prefixes;
};

// A dotted key with its prefix, once the table's keys are all known.
struct Keyed {
  Text prefix;
  DottedKey key;
};

int compare_keyed(const void* a, const void* b) {
  const Keyed& x = *static_cast<const Keyed*>(a);
  const Keyed& y = *static_cast<const Keyed*>(b);
  const int c = compare(x.prefix, y.prefix);
  return c != 0                      ? c
         : x.key.order < y.key.order ? -1
                                     : x.key.order > y.key.order;
}

int compare_order(const void* a, const void* b) {
  const size_t x = static_cast<const DottedKey*>(a)->order;
  const size_t y = static_cast<const DottedKey*>(b)->order;
  return x < y ? -1 : x > y;
}

// At the end of a table: each dependency that its dotted keys made, once,
// in the order of its first key; a documented one must be optional, and is
// known to be only now. False when one is not.
bool settle_dotted(Scan& scan, DottedKeys& dotted) {
  const size_t n = dotted.keys.size();
  if (n == 0) return true;
  Vec<Keyed> sorted;
  for (size_t i = 0; i < n; ++i) {
    const Range r = dotted.keys[i].prefix;
    sorted.push(
        Keyed{dotted.prefixes.text().sub(r.at, r.size), dotted.keys[i]});
  }
  qsort(sorted.data(), n, sizeof(Keyed), compare_keyed);
  Vec<DottedKey> kept;
  for (size_t i = 0; i < n;) {
    DottedKey first = sorted[i].key;
    for (++i; i < n && sorted[i].prefix == sorted[i - 1].prefix; ++i) {
      const DottedKey& k = sorted[i].key;
      first.optional |= k.optional;
      // The line of the dependency is that of its documentation.
      if (!first.documented && k.documented) {
        first.documented = true;
        first.line = k.line;
      }
    }
    kept.push(first);
  }
  qsort(kept.data(), kept.size(), sizeof(DottedKey), compare_order);
  for (size_t i = 0; i < kept.size(); ++i) {
    const DottedKey& k = kept[i];
    scan.dependencies.push(
        Dependency{k.name, k.line, k.documented, k.optional});
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].documented && !kept[i].optional) {
      scan.error_table = kept[i].table;
      return fail(scan, kept[i].line, "Dependency ", kept[i].name,
                  " is not an optional dependency");
    }
  }
  dotted.keys.truncate(0);
  dotted.prefixes.clear();
  return true;
}

// The line loop; false when it ends with an error.
bool scan_lines(Scan& scan, Text text) {
  Lines lines(text);
  String joined;
  // The current table's name, by its parts; a key's table, which is that
  // and the parts of a dotted key before its last; the parts of a key.
  Vec<Text> table, path, key_parts;
  bool array = false;  // an array of tables: none of them is one of ours
  DottedKeys dotted;
  size_t settled = 0;  // default names that are sorted and unique
  size_t waiting = 0;  // unmarked lines from here on wait for a line below
  size_t open = npos;  // the dependency whose own table is open
  const auto reach = [&](size_t at) {
    while (waiting < scan.unmarked.size()) scan.unmarked[waiting++].below = at;
  };
  const auto is = [](const Vec<Text>& parts, Text name) {
    return parts.size() == 1 && parts[0] == name;
  };
  Text line;
  while (lines.next(line)) {
    const bool pending = scan.pending.size != 0;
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
      Range& text = top ? scan.top : scan.pending;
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
      if (!settle_dotted(scan, dotted)) return false;
      array = line.starts_with("[[");
      const size_t close = read_key(line, array ? 2 : 1, ']', &table);
      if (close == npos || (array && !line.sub(close).starts_with("]]"))) {
        return fail(scan, at, "Parse error while parsing line: ", line);
      }
      reach(at);
      const int listed = in_list_table(table);
      if (listed != 0 && array) {
        return fail(scan, at, kTableName, " must be a table");
      }
      // A table within it is a key that holds a table.
      if (listed == 2 && !table_key(scan, at, table[3], Text(), true)) {
        return false;
      }
      Text name;
      const bool own = !array && dependency_table(table, name);
      open = own ? scan.dependencies.size() : npos;
      if (own) scan.dependencies.push(Dependency{name, at, pending, false});
      if (!pending) continue;
      if (!own) return fail(scan, at, "Not a feature: `", line, "`");
      record(scan, name, at);
    } else if (const size_t eq = read_key(line, 0, '=', &key_parts);
               eq != npos) {
      // The key as written, for the messages about its value.
      const Text key = strip_quotes(trim(line.sub(0, eq)), false);
      Text value;
      const char* const from = line.data + eq + 1;
      const char* end = from;
      const Balance balance =
          read_value(line.sub(eq + 1), lines, &joined, &value, &end);
      if (balance != Balance::Ok) {
        // A value open at the end is reported at its key.
        return fail(
            scan, balance == Balance::OpenAtEnd ? at : lines.line_number(),
            "Parse error while parsing value ", key, ": unbalanced source");
      }
      // The value as the manifest has it, over its lines.
      const Text raw(from, static_cast<size_t>(end - from));
      path.truncate(0);
      if (!array) {
        for (size_t i = 0; i < table.size(); ++i) path.push(table[i]);
        for (size_t i = 0; i + 1 < key_parts.size(); ++i) {
          path.push(key_parts[i]);
        }
      }
      const Text name = key_parts[key_parts.size() - 1];
      if (is(path, "package") && name == "name") note_name(scan, value);
      const int listed = in_list_table(path);
      const bool whole = path.size() == 2 && path[0] == "package" &&
                         path[1] == "metadata" && name == "varnhold";
      if (listed != 0 && !table_key(scan, at, listed == 1 ? name : path[3],
                                    value, listed == 2)) {
        return false;
      }
      if (whole && !inline_table(scan, at, value)) return false;
      // A key of a dependency's own table: of the open one, or of the
      // dependency that the key's own parts name.
      Text dependency;
      const bool of_dependency = dependency_table(path, dependency);
      const bool by_key = of_dependency && path.size() > table.size();
      const bool is_true = name == "optional" && trim(value) == "true";
      if (of_dependency && !by_key && open != npos && name == "optional") {
        scan.dependencies[open].optional = is_true;
      }
      if (by_key) {
        const size_t from = dotted.prefixes.size();
        for (size_t i = 0; i + 1 < key_parts.size(); ++i) {
          dotted.prefixes.append(key_parts[i]);
          dotted.prefixes.append('\0');
        }
        const Range prefix{from, dotted.prefixes.size() - from};
        dotted.keys.push(DottedKey{dependency, prefix, dotted.keys.size(), at,
                                   pending, is_true,
                                   table_of(path, path.size() - 1)});
      }
      const bool dependencies = is_dependency_table(path);
      const bool optional = dependencies && is_optional_dependency(raw);
      if (optional) scan.dependencies.push(Dependency{name, at, pending, true});
      reach(at);
      const bool features = is(path, "features");
      if (features) {
        scan.features.push(
            FeatureValue{name, {scan.texts.size(), value.size}, at});
        scan.texts.append(value);
      }
      if (features && name == "default") {
        ListItems items(value);
        if (!items.is_list()) {
          return fail(scan, lines.line_number(),
                      "Parse error while parsing dependency ", name);
        }
        for (Text item; items.next(item);) {
          scan.defaults.push(Range{scan.texts.size(), item.size});
          scan.texts.append(item);
          // A name listed many times is held once, not once per listing.
          if (scan.defaults.size() >= 2 * settled + 64) {
            settle_defaults(scan);
            settled = scan.defaults.size();
          }
        }
      }
      if (!pending) continue;
      if (by_key) {
        // Whether the dependency is optional is known at the table's end.
        record(scan, dependency, at);
        continue;
      }
      if (dependencies && !optional) {
        scan.error_table = table_of(path, path.size());
        return fail(scan, lines.line_number(), "Dependency ", name,
                    " is not an optional dependency");
      }
      if (!dependencies && !features) {
        return fail(scan, lines.line_number(),
                    "Comment cannot be associated with a feature: \"",
                    trim(scan.pending_comment()), "\"");
      }
      record(scan, name, at);
      if (features) {
        scan.entries[scan.entries.size() - 1].feature_index =
            scan.features.size() - 1;
      }
    }
  }
  return settle_dotted(scan, dotted);
}

}  // namespace

bool Scan::is_default(Text name) const {
  const size_t at = partition_point(
      defaults, [&](Range d) { return compare(text(d), name) < 0; });
  return at < defaults.size() && text(defaults[at]) == name;
}

Scan scan_manifest(Text text) {
  Scan scan;
  if (scan_lines(scan, text)) settle_defaults(scan);
  ListTable& t = scan.options;
  if (t.has_label) t.label_text = scan.text(t.label);
  return scan;
}

}  // namespace varnhold
