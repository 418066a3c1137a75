// The manifest scanner: lines, balanced values, the line loop that pairs
// documentation comments with features, the probe, and the list renderer.
#include <algorithm>
#include <cstring>

#include "varnhold.h"

namespace varnhold {

namespace {

// Prefix and suffix tests on a constant, compared in place.
bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         std::char_traits<char>::compare(s.data(), prefix.data(),
                                         prefix.size()) == 0;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         std::char_traits<char>::compare(s.data() + s.size() - suffix.size(),
                                         suffix.data(), suffix.size()) == 0;
}

// The text after the first occurrence of `needle`, or nothing.
std::optional<std::string_view> after(std::string_view s,
                                      std::string_view needle) {
  std::size_t at = s.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  return s.substr(at + needle.size());
}

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// `trim_start`, `trim_end` and `trim` with the ASCII ends that nearly every
// manifest line has handled here; a byte above U+007F at an end goes to the
// full Unicode trim, which gives the same result for the rest.
inline std::string_view trim_start_fast(std::string_view s) {
  const char* b = s.data();
  const char* const e = b + s.size();
  while (b < e && is_ascii_space(*b)) ++b;
  if (b < e && !is_ascii(*b)) return trim_start({b, std::size_t(e - b)});
  return {b, std::size_t(e - b)};
}

inline std::string_view trim_end_fast(std::string_view s) {
  const char* const b = s.data();
  const char* e = b + s.size();
  while (e > b && is_ascii_space(e[-1])) --e;
  if (e > b && !is_ascii(e[-1])) return trim_end({b, std::size_t(e - b)});
  return {b, std::size_t(e - b)};
}

inline std::string_view trim_fast(std::string_view s) {
  const char* b = s.data();
  const char* e = b + s.size();
  while (b < e && is_ascii_space(*b)) ++b;
  while (e > b && is_ascii_space(e[-1])) --e;
  if (b < e && (!is_ascii(*b) || !is_ascii(e[-1]))) {
    return trim({b, std::size_t(e - b)});
  }
  return {b, std::size_t(e - b)};
}

// Appends a blank (when `space` is set), `rest` and a line feed, growing the
// text once.
void append_line(std::string& to, bool space, std::string_view rest) {
  const std::size_t old = to.size();
  to.resize(old + (space ? 1 : 0) + rest.size() + 1);
  char* p = &to[old];
  if (space) *p++ = ' ';
  if (!rest.empty()) std::memcpy(p, rest.data(), rest.size());
  p[rest.size()] = '\n';
}

// Splits off the next line at LF; false at the end of the text. The CR before
// the LF stays on the line: every caller trims it away.
inline bool next_raw_line(std::string_view& rest, std::string_view& line) {
  if (rest.empty()) return false;
  const char* begin = rest.data();
  const void* lf = std::memchr(begin, '\n', rest.size());
  if (!lf) {
    line = rest;
    rest = {};
    return true;
  }
  const std::size_t n =
      static_cast<std::size_t>(static_cast<const char*>(lf) - begin);
  line = std::string_view(begin, n);
  rest.remove_prefix(n + 1);
  return true;
}

}  // namespace

// ------------------------------------------------------------ ManifestLines

std::optional<std::string_view> ManifestLines::next() {
  std::string_view line;
  while (next_raw_line(rest_, line)) {
    ++line_;
    line = trim_fast(line);  // also takes the CR before the LF
    if (!drop_) return line;
    if (line.empty()) continue;
    if (line[0] == '#' &&
        (line.size() < 2 || (line[1] != '#' && line[1] != '!'))) {
      continue;
    }
    return line;
  }
  return std::nullopt;
}

// ------------------------------------------------------------ balanced values

void Value::append(std::string_view piece) {
  if (!owned_) {
    // Room for a few more pieces of about this size.
    storage_.reserve(2 * (view_.size() + piece.size()) + 32);
    storage_.assign(view_.data(), view_.size());
    owned_ = true;
  }
  storage_.append(piece.data(), piece.size());
}

namespace {

// The bytes that the value reader acts on, in or out of a string; all others
// are passed over.
struct ValueBytes {
  bool special[256] = {};
  constexpr ValueBytes() {
    for (unsigned char c : {'"', '\'', '\\', '#', '[', '{', ']', '}'}) {
      special[c] = true;
    }
  }
};
constexpr ValueBytes kValueBytes;

}  // namespace

BalancedResult get_balanced(std::string_view first, ManifestLines& lines) {
  BalancedResult result;
  std::size_t depth = 0;
  bool in_string = false;
  bool started = false;
  std::string_view piece = first;
  for (;;) {
    // A backslash skips the byte after it; the escape ends with the piece.
    const std::size_t n = piece.size();
    std::size_t i = 0;
    for (; i < n; ++i) {
      if (!kValueBytes.special[static_cast<unsigned char>(piece[i])]) continue;
      const char c = piece[i];
      if (in_string) {
        if (c == '"' || c == '\'') {
          in_string = false;
        } else if (c == '\\') {
          ++i;
        }
      } else if (c == '"') {
        in_string = true;
      } else if (c == '#') {
        break;
      } else if (c == '[' || c == '{') {
        ++depth;
      } else if (c == '\\') {
        ++i;
      } else if (c == ']' || c == '}') {
        if (depth == 0) {
          result.message = "unbalanced source";
          return result;
        }
        --depth;
      }
    }
    piece = piece.substr(0, std::min(i, n));
    if (!started) {
      result.value.set_view(piece);
      started = !piece.empty();
    } else {
      result.value.append(piece);
    }
    if (depth == 0) {
      result.ok = true;
      return result;
    }
    std::optional<std::string_view> line = lines.next();
    if (!line) {
      result.message = "unbalanced source";
      result.at_end = true;
      return result;
    }
    piece = *line;
  }
}

bool is_optional_dependency(std::string_view value) {
  std::optional<std::string_view> rest = after(value, "optional");
  if (!rest) return false;
  std::string_view v = trim(*rest);
  if (!starts_with(v, "=")) return false;
  return starts_with(trim(v.substr(1)), "true");
}

// ------------------------------------------------------------------ scanning

void ScanObserver::header(std::string_view, std::size_t, bool) {}
void ScanObserver::key(std::string_view, std::string_view, std::string_view,
                       std::size_t, bool) {}

bool Scan::is_default(std::string_view name) const {
  return std::binary_search(
      default_features.begin(), default_features.end(), name,
      [](std::string_view a, std::string_view b) { return a < b; });
}

namespace {

// Sorts the default names and drops repeats.
void settle_names(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

// Adds the names of a `default = [...]` value; false when it is no list.
// Repeats are dropped whenever the list has doubled, so a name listed many
// times is not held many times.
bool add_default_list(std::string_view value, std::vector<std::string>& out) {
  std::size_t settled = out.size();
  std::string_view v = trim(value);
  if (!starts_with(v, "[")) return false;
  v.remove_prefix(1);
  if (!ends_with(v, "]")) return false;
  v.remove_suffix(1);
  for (;;) {
    std::size_t comma = v.find(',');
    std::string_view piece = trim(v.substr(0, comma));
    while (!piece.empty() && (piece.front() == '"' || piece.front() == '\'')) {
      piece.remove_prefix(1);
    }
    while (!piece.empty() && (piece.back() == '"' || piece.back() == '\'')) {
      piece.remove_suffix(1);
    }
    piece = trim(piece);
    if (!piece.empty()) {
      out.emplace_back(piece);
      if (out.size() >= 2 * settled + 64) {
        settle_names(out);
        settled = out.size();
      }
    }
    if (comma == std::string_view::npos) return true;
    v.remove_prefix(comma + 1);
  }
}

std::string_view strip_double_quotes(std::string_view key) {
  while (!key.empty() && key.front() == '"') key.remove_prefix(1);
  while (!key.empty() && key.back() == '"') key.remove_suffix(1);
  return key;
}

}  // namespace

Scan scan_manifest(std::string_view text, ScanObserver* observer) {
  Scan scan;
  ManifestLines lines(text);
  // Documented features take some 100 bytes of manifest each; room reserved
  // beyond what is used is never touched.
  scan.entries.reserve(text.size() / 96 + 4);
  std::string_view current_table;
  auto fail = [&](std::string message, std::size_t line = 0) {
    scan.error = std::move(message);
    scan.error_line = line != 0 ? line : lines.line_number();
    scan.entries.clear();
    return std::move(scan);
  };
  // The comment texts are copied, not moved, so that their buffers keep the
  // capacity they have grown to: a comment then costs one allocation.
  auto record = [&](std::string_view name, std::size_t line) {
    scan.entries.push_back(
        FeatureEntry{name, scan.top_comment, scan.current_comment, line});
    scan.top_comment.clear();
    scan.current_comment.clear();
  };

  while (std::optional<std::string_view> next = lines.next()) {
    std::string_view line = *next;
    const bool pending = !scan.current_comment.empty();
    if (starts_with(line, "#!")) {
      std::string_view rest = line.substr(2);
      if (!rest.empty() && rest[0] != ' ') continue;
      if (pending) {
        return fail("Cannot mix ## and #! comments between features.");
      }
      if (scan.top_comment.empty() && !scan.entries.empty()) {
        scan.top_comment = "\n";
      }
      append_line(scan.top_comment, false, rest);
    } else if (starts_with(line, "##")) {
      std::string_view rest = line.substr(2);
      if (!rest.empty() && rest[0] != ' ') continue;
      if (!pending) scan.comment_line = lines.line_number();
      append_line(scan.current_comment, true, rest);
    } else if (starts_with(line, "[")) {
      std::string_view rest = line.substr(1);
      std::size_t close = rest.find(']');
      if (close == std::string_view::npos) {
        return fail("Parse error while parsing line: " + std::string(line));
      }
      current_table = trim_fast(rest.substr(0, close));
      const std::size_t at = lines.line_number();
      if (observer) observer->header(current_table, at, pending);
      if (!pending) continue;
      std::size_t dot = current_table.rfind('.');
      if (dot == std::string_view::npos ||
          !ends_with(trim(current_table.substr(0, dot)), "dependencies")) {
        return fail("Not a feature: `" + std::string(line) + "`");
      }
      record(trim(current_table.substr(dot + 1)), at);
    } else if (std::size_t eq = line.find('='); eq != std::string_view::npos) {
      const std::size_t at = lines.line_number();
      std::string_view key = strip_double_quotes(trim_fast(line.substr(0, eq)));
      BalancedResult value = get_balanced(line.substr(eq + 1), lines);
      if (!value.ok) {
        return fail("Parse error while parsing value " + std::string(key) +
                        ": " + value.message,
                    value.at_end ? at : 0);
      }
      if (current_table == "features" && key == "default") {
        if (!add_default_list(value.value.view(), scan.default_features)) {
          return fail("Parse error while parsing dependency " +
                      std::string(key));
        }
      }
      if (observer) {
        observer->key(current_table, key, value.value.view(), at, pending);
      }
      if (!pending) continue;
      if (ends_with(current_table, "dependencies")) {
        if (!is_optional_dependency(value.value.view())) {
          return fail("Dependency " + std::string(key) +
                      " is not an optional dependency");
        }
      } else if (current_table != "features") {
        return fail("Comment cannot be associated with a feature: \"" +
                    std::string(trim(scan.current_comment)) + "\"");
      }
      record(key, at);
    }
  }

  settle_names(scan.default_features);
  scan.ok = true;
  return scan;
}

// ------------------------------------------------------------------ rendering

TextResult render_features(const Scan& scan, const Args& args) {
  TextResult result;
  if (!scan.current_comment.empty()) {
    result.text = "Found comment not associated with a feature";
    result.line = scan.comment_line;
    return result;
  }
  result.ok = true;
  if (scan.entries.empty()) {
    result.text = "*No documented features in Cargo.toml*";
    return result;
  }
  static constexpr std::string_view placeholder = "{feature}";
  static constexpr std::string_view by_default = " *(enabled by default)*";
  static constexpr std::string_view dash = " \xE2\x80\x94";
  // The list is written into one buffer sized for the longest it can be,
  // then cut to what was written.
  std::size_t labels = 0;  // placeholders in the label format
  if (args.feature_label) {
    std::string_view format = *args.feature_label;
    for (std::size_t at; (at = format.find(placeholder)) != format.npos;) {
      ++labels;
      format.remove_prefix(at + placeholder.size());
    }
  }
  const std::size_t format_size =
      args.feature_label ? args.feature_label->size() : 6;  // **`name`**
  std::size_t size = scan.top_comment.size();
  for (const FeatureEntry& entry : scan.entries) {
    const std::size_t label =
        format_size + (args.feature_label ? labels : 1) * entry.name.size();
    size += entry.top_comment.size() + 2 + label + by_default.size() +
            dash.size() + entry.comment.size() + 1;
  }
  std::string& out = result.text;
  out.resize(size);
  char* p = &out[0];
  auto put = [&p](std::string_view piece) {
    if (!piece.empty()) std::memcpy(p, piece.data(), piece.size());
    p += piece.size();
  };
  for (const FeatureEntry& entry : scan.entries) {
    put(entry.top_comment);
    put("* ");
    if (args.feature_label) {
      std::string_view format = *args.feature_label;
      for (;;) {
        std::size_t at = format.find(placeholder);
        put(format.substr(0, at));
        if (at == std::string_view::npos) break;
        put(entry.name);
        format.remove_prefix(at + placeholder.size());
      }
    } else {
      put("**`");
      put(entry.name);
      put("`**");
    }
    if (scan.is_default(entry.name)) put(by_default);
    if (!trim_fast(entry.comment).empty()) {
      put(dash);
      put(trim_end_fast(entry.comment));
    }
    *p++ = '\n';
  }
  put(scan.top_comment);
  out.resize(static_cast<std::size_t>(p - out.data()));
  return result;
}

TextResult process_toml(std::string_view text, const Args& args) {
  Scan scan = scan_manifest(text);
  if (!scan.ok) {
    TextResult failed;
    failed.text = std::move(scan.error);
    failed.line = scan.error_line;
    return failed;
  }
  return render_features(scan, args);
}

// ---------------------------------------------------------------------- probe

bool has_doc_comments(std::string_view text) {
  // Lines are trimmed at their start only: white space at a line's end can
  // neither be nor hide a "#", a backslash or a double quote, and the marker
  // test below trims the end itself.
  std::string_view rest = text;
  std::string_view line;
  auto next_line = [&]() {
    if (!next_raw_line(rest, line)) return false;
    line = trim_start_fast(line);
    return true;
  };
  auto cut_at_hash = [](std::string_view s) {
    return s.substr(0, s.find('#'));
  };
  while (next_line()) {
    if (!line.empty() && line[0] == '#') {
      // "## " or "#! " with something after the blank, once trimmed.
      if (line.size() >= 3 && (line[1] == '#' || line[1] == '!') &&
          line[2] == ' ' && trim_end_fast(line).size() > 3) {
        return true;
      }
      continue;
    }
    // Does the line hold `"""` before its first "#"?
    std::size_t open = std::string_view::npos;
    for (std::size_t i = 0; i < line.size() && line[i] != '#'; ++i) {
      if (line[i] == '"' && i + 2 < line.size() && line[i + 1] == '"' &&
          line[i + 2] == '"') {
        open = i;
        break;
      }
    }
    if (open == std::string_view::npos) continue;
    // Walk the string that opened on this line until it closes; the text
    // after the delimiter is still cut at the line's first "#".
    std::string_view r = cut_at_hash(line.substr(open + 3));
    for (;;) {
      if (std::size_t bs = r.find('\\'); bs != std::string_view::npos) {
        r.remove_prefix(bs + 1);
        if (!r.empty() && (r[0] == '\\' || r[0] == '"')) r.remove_prefix(1);
        continue;
      }
      if (std::optional<std::string_view> closed = after(r, "\"\"\"")) {
        std::string_view s = *closed;
        while (!s.empty() && s[0] == '"') s.remove_prefix(1);
        s = cut_at_hash(s);
        if (std::optional<std::string_view> reopened = after(s, "\"\"\"")) {
          r = *reopened;
          continue;
        }
        break;  // closed: back to the main loop
      }
      if (!next_line()) return false;
      r = line;
    }
  }
  return false;
}

}  // namespace varnhold
