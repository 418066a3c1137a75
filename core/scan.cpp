// The manifest scanner: lines, balanced values, the line loop that pairs
// documentation comments with features, the probe, and the list renderer.
#include <algorithm>

#include "varnhold.h"

namespace varnhold {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         s.substr(s.size() - suffix.size()) == suffix;
}

// The text after the first occurrence of `needle`, or nothing.
std::optional<std::string_view> after(std::string_view s,
                                      std::string_view needle) {
  std::size_t at = s.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  return s.substr(at + needle.size());
}

// Splits a text into lines at LF, a CR right before the LF going with it.
// The text after the last LF is a line when it is not empty.
class RawLines {
 public:
  explicit RawLines(std::string_view text) : rest_(text) {}
  std::optional<std::string_view> next() {
    if (rest_.empty()) return std::nullopt;
    std::size_t lf = rest_.find('\n');
    std::string_view line;
    if (lf == std::string_view::npos) {
      line = rest_;
      rest_ = {};
    } else {
      line = rest_.substr(0, lf);
      rest_.remove_prefix(lf + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    return line;
  }

 private:
  std::string_view rest_;
};

}  // namespace

// ------------------------------------------------------------ ManifestLines

std::optional<std::string_view> ManifestLines::next() {
  while (!rest_.empty()) {
    std::size_t lf = rest_.find('\n');
    std::string_view line;
    if (lf == std::string_view::npos) {
      line = rest_;
      rest_ = {};
    } else {
      line = rest_.substr(0, lf);
      rest_.remove_prefix(lf + 1);
    }
    ++line_;
    line = trim(line);  // also takes the CR before the LF
    if (!drop_) return line;
    if (line.empty()) continue;
    if (line[0] == '#' && !starts_with(line, "##") && !starts_with(line, "#!")) {
      continue;
    }
    return line;
  }
  return std::nullopt;
}

// ------------------------------------------------------------ balanced values

void Value::append(std::string_view piece) {
  if (!owned_) {
    storage_.assign(view_.data(), view_.size());
    owned_ = true;
  }
  storage_.append(piece.data(), piece.size());
}

BalancedResult get_balanced(std::string_view first, ManifestLines& lines) {
  BalancedResult result;
  std::size_t depth = 0;
  bool in_string = false;
  bool started = false;
  std::string_view piece = first;
  for (;;) {
    bool escape = false;
    std::size_t i = 0;
    for (; i < piece.size(); ++i) {
      char c = piece[i];
      if (escape) {
        escape = false;
      } else if (in_string) {
        if (c == '"' || c == '\'') {
          in_string = false;
        } else if (c == '\\') {
          escape = true;
        }
      } else if (c == '"') {
        in_string = true;
      } else if (c == '#') {
        break;
      } else if (c == '[' || c == '{') {
        ++depth;
      } else if (c == '\\') {
        escape = true;
      } else if (c == ']' || c == '}') {
        if (depth == 0) {
          result.message = "unbalanced source";
          return result;
        }
        --depth;
      }
    }
    piece = piece.substr(0, i);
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
  return std::binary_search(default_features.begin(), default_features.end(),
                            name,
                            [](std::string_view a, std::string_view b) {
                              return a < b;
                            });
}

namespace {

// Adds the names of a `default = [...]` value; false when it is no list.
bool add_default_list(std::string_view value, std::vector<std::string>& out) {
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
    if (!piece.empty()) out.emplace_back(piece);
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
  std::string_view current_table;
  auto fail = [&](std::string message) {
    scan.error = std::move(message);
    scan.error_line = lines.line_number();
    scan.entries.clear();
    return std::move(scan);
  };
  auto record = [&](std::string_view name, std::size_t line) {
    FeatureEntry entry;
    entry.name = name;
    entry.top_comment = std::move(scan.top_comment);
    entry.comment = std::move(scan.current_comment);
    entry.line = line;
    scan.top_comment.clear();
    scan.current_comment.clear();
    scan.entries.push_back(std::move(entry));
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
      scan.top_comment.append(rest.data(), rest.size());
      scan.top_comment += '\n';
    } else if (starts_with(line, "##")) {
      std::string_view rest = line.substr(2);
      if (!rest.empty() && rest[0] != ' ') continue;
      scan.current_comment += ' ';
      scan.current_comment.append(rest.data(), rest.size());
      scan.current_comment += '\n';
    } else if (starts_with(line, "[")) {
      std::string_view rest = line.substr(1);
      std::size_t close = rest.find(']');
      if (close == std::string_view::npos) {
        return fail("Parse error while parsing line: " + std::string(line));
      }
      current_table = trim(rest.substr(0, close));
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
      std::string_view key = strip_double_quotes(trim(line.substr(0, eq)));
      BalancedResult value = get_balanced(line.substr(eq + 1), lines);
      if (!value.ok) {
        return fail("Parse error while parsing value " + std::string(key) +
                    ": " + value.message);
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

  std::sort(scan.default_features.begin(), scan.default_features.end());
  scan.default_features.erase(
      std::unique(scan.default_features.begin(), scan.default_features.end()),
      scan.default_features.end());
  scan.ok = true;
  return scan;
}

// ------------------------------------------------------------------ rendering

TextResult render_features(const Scan& scan, const Args& args) {
  TextResult result;
  if (!scan.current_comment.empty()) {
    result.text = "Found comment not associated with a feature";
    return result;
  }
  result.ok = true;
  if (scan.entries.empty()) {
    result.text = "*No documented features in Cargo.toml*";
    return result;
  }
  std::string& out = result.text;
  for (const FeatureEntry& entry : scan.entries) {
    out += entry.top_comment;
    out += "* ";
    if (args.feature_label) {
      std::string_view format = *args.feature_label;
      static constexpr std::string_view placeholder = "{feature}";
      for (;;) {
        std::size_t at = format.find(placeholder);
        out.append(format.data(), std::min(at, format.size()));
        if (at == std::string_view::npos) break;
        out.append(entry.name.data(), entry.name.size());
        format.remove_prefix(at + placeholder.size());
      }
    } else {
      out += "**`";
      out.append(entry.name.data(), entry.name.size());
      out += "`**";
    }
    if (scan.is_default(entry.name)) out += " *(enabled by default)*";
    if (!trim(entry.comment).empty()) {
      out += " \xE2\x80\x94";
      std::string_view comment = trim_end(entry.comment);
      out.append(comment.data(), comment.size());
    }
    out += '\n';
  }
  out += scan.top_comment;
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
  RawLines raw(text);
  auto next_line = [&]() -> std::optional<std::string_view> {
    std::optional<std::string_view> line = raw.next();
    if (line) return trim(*line);
    return line;
  };
  auto cut_at_hash = [](std::string_view s) {
    return s.substr(0, s.find('#'));
  };
  while (std::optional<std::string_view> next = next_line()) {
    std::string_view line = *next;
    if (starts_with(line, "## ") || starts_with(line, "#! ")) return true;
    if (starts_with(line, "#")) continue;
    std::optional<std::string_view> opened = after(cut_at_hash(line), "\"\"\"");
    if (!opened) continue;
    // Walk the string that opened on this line until it closes.
    std::string_view r = *opened;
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
      std::optional<std::string_view> more = next_line();
      if (!more) return false;
      r = *more;
    }
  }
  return false;
}

}  // namespace varnhold
