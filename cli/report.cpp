// The manifest report behind `varnhold lint` and `--format json`: one scan
// with an observer that notes what the feature list itself leaves out.
#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "cli.h"

namespace varnhold::cli {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         s.substr(s.size() - suffix.size()) == suffix;
}

// The dependency a `[dependencies.NAME]`-style header opens, if any: the
// header's name split at its last ".", the part before ending with
// "dependencies".
std::optional<std::string_view> dependency_table(std::string_view table) {
  std::size_t dot = table.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  if (!ends_with(trim(table.substr(0, dot)), "dependencies")) {
    return std::nullopt;
  }
  return trim(table.substr(dot + 1));
}

class Collector : public ScanObserver {
 public:
  std::map<std::size_t, EntryInfo> documented;  // by the entry's line
  std::vector<Undocumented> undocumented;

  void header(std::string_view table, std::size_t line,
              bool is_documented) override {
    finish();
    std::optional<std::string_view> dep = dependency_table(table);
    if (is_documented) {
      EntryInfo info;
      info.dependency = true;
      documented[line] = std::move(info);
    }
    if (dep) {
      open_ = DependencyTable{std::string(*dep), line, is_documented, false};
    }
  }

  void key(std::string_view table, std::string_view key, std::string_view value,
           std::size_t line, bool is_documented) override {
    const bool in_features = table == "features";
    if (is_documented) {
      EntryInfo info;
      info.dependency = !in_features;
      if (in_features) info.enables = list_names(value);
      documented[line] = std::move(info);
    } else if (in_features) {
      if (key != "default") add(line, false, key);
    } else if (ends_with(table, "dependencies") &&
               is_optional_dependency(value)) {
      add(line, true, key);
    }
    if (open_ && key == "optional" && trim(value) == "true") {
      open_->optional = true;
    }
  }

  // Closes the dependency table that is open at the end of the text.
  void finish() {
    if (open_ && open_->optional && !open_->documented) {
      add(open_->line, true, open_->name);
    }
    open_.reset();
  }

 private:
  struct DependencyTable {
    std::string name;
    std::size_t line = 0;
    bool documented = false;
    bool optional = false;
  };
  std::optional<DependencyTable> open_;

  void add(std::size_t line, bool dependency, std::string_view name) {
    Undocumented u;
    u.line = line;
    u.dependency = dependency;
    u.name = std::string(name);
    undocumented.push_back(std::move(u));
  }
};

// Reads a basic (double-quoted) string from `s[i]`, the opening quote, with
// the string escapes resolved; `i` ends after the closing quote.
std::string basic_string(std::string_view s, std::size_t& i) {
  std::string out;
  for (++i; i < s.size() && s[i] != '"'; ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char e = s[++i];
    switch (e) {
      case 'b':
        out += '\b';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'f':
        out += '\f';
        break;
      case 'r':
        out += '\r';
        break;
      case 'u':
      case 'U': {
        std::size_t digits = e == 'u' ? 4 : 8;
        unsigned long cp = 0;
        std::size_t j = i + 1;
        for (; j < s.size() && j <= i + digits; ++j) {
          char h = s[j];
          int v = h >= '0' && h <= '9'   ? h - '0'
                  : h >= 'a' && h <= 'f' ? h - 'a' + 10
                  : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                         : -1;
          if (v < 0) break;
          cp = cp * 16 + static_cast<unsigned long>(v);
        }
        if (j == i + digits + 1 && cp <= 0x10FFFF &&
            !(cp >= 0xD800 && cp <= 0xDFFF)) {
          append_utf8(out, cp);
          i = j - 1;
        } else {
          out += '\\';
          out += e;
        }
        break;
      }
      default:
        out += e;
    }
  }
  if (i < s.size()) ++i;
  return out;
}

void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          static constexpr char hex[] = "0123456789abcdef";
          out += "\\u00";
          out += hex[(c >> 4) & 0xF];
          out += hex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Lines of marker text with `skip` leading characters of each line dropped
// (the scanner's own blank), then the one blank the author put after the
// marker; blank lines at both ends go.
std::string marker_lines(std::string_view text, std::size_t skip) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    line.remove_prefix(std::min(skip, line.size()));
    if (!line.empty() && line[0] == ' ') line.remove_prefix(1);
    lines.push_back(line);
  }
  std::size_t first = 0, last = lines.size();
  while (first < last && trim(lines[first]).empty()) ++first;
  while (last > first && trim(lines[last - 1]).empty()) --last;
  std::string out;
  for (std::size_t i = first; i < last; ++i) {
    if (i > first) out += '\n';
    out.append(lines[i].data(), lines[i].size());
  }
  return out;
}

}  // namespace

std::vector<std::string> list_names(std::string_view value) {
  std::vector<std::string> names;
  std::string_view v = trim(value);
  if (!starts_with(v, "[")) return names;
  for (std::size_t i = 1; i < v.size();) {
    char c = v[i];
    if (c == ']') break;
    if (c == '"') {
      names.push_back(basic_string(v, i));
    } else if (c == '\'') {
      std::size_t close = v.find('\'', i + 1);
      if (close == std::string_view::npos) close = v.size();
      names.emplace_back(v.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      ++i;  // blanks, commas and anything else between the names
    }
  }
  return names;
}

std::string doc_text(std::string_view comment) {
  return marker_lines(comment, 1);
}

std::string top_doc_text(std::string_view top_comment, bool after_entry) {
  // After an entry the scanner puts one line feed before the first line.
  if (after_entry && starts_with(top_comment, "\n")) {
    top_comment.remove_prefix(1);
  }
  return marker_lines(top_comment, 0);
}

Report report_manifest(std::string_view text) {
  Report report;
  Collector collector;
  report.scan = scan_manifest(text, &collector);
  if (!report.scan.ok) {
    report.error = report.scan.error;
    report.line = report.scan.error_line;
    return report;
  }
  collector.finish();
  // The end-of-input check of the macro: a comment left without a feature.
  TextResult rendered = render_features(report.scan, Args{});
  if (!rendered.ok) {
    report.error = std::move(rendered.text);
    report.line = rendered.line;
    return report;
  }
  for (const FeatureEntry& entry : report.scan.entries) {
    auto found = collector.documented.find(entry.line);
    report.info.push_back(found != collector.documented.end() ? found->second
                                                              : EntryInfo{});
  }
  report.undocumented = std::move(collector.undocumented);
  report.ok = true;
  return report;
}

std::string features_json(const Report& report) {
  const std::vector<FeatureEntry>& entries = report.scan.entries;
  if (entries.empty()) return "[]\n";
  std::string out = "[\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const FeatureEntry& entry = entries[i];
    const EntryInfo& info = report.info[i];
    out += "  {\n    \"name\": ";
    append_json_string(out, entry.name);
    out += ",\n    \"kind\": ";
    out += info.dependency ? "\"dependency\"" : "\"feature\"";
    out += ",\n    \"default\": ";
    out += report.scan.is_default(entry.name) ? "true" : "false";
    out += ",\n    \"doc\": ";
    append_json_string(out, doc_text(entry.comment));
    out += ",\n    \"top_doc\": ";
    append_json_string(out, top_doc_text(entry.top_comment, i > 0));
    out += ",\n    \"enables\": [";
    for (std::size_t n = 0; n < info.enables.size(); ++n) {
      if (n > 0) out += ", ";
      append_json_string(out, info.enables[n]);
    }
    out += "],\n    \"line\": ";
    out += std::to_string(entry.line);
    out += i + 1 < entries.size() ? "\n  },\n" : "\n  }\n";
  }
  out += "]\n";
  return out;
}

}  // namespace varnhold::cli
