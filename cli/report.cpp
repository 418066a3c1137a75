// The manifest report behind `lint` and `--format json`: one scan with an
// observer that notes what the feature list itself leaves out, judged by the
// core's own rules for dependency tables, optional dependencies and value
// lists.
#include <algorithm>
#include <optional>
#include <utility>

#include "cli.h"
#include "json.h"

namespace varnhold::cli {

namespace {

// A feature key or an optional dependency, as the observer saw it.
struct Candidate {
  std::string name;
  std::size_t line = 0;
  bool documented = false;
};

// A TOML string value with its quotes removed; a package's name and readme
// never need escapes.
std::string unquoted(Text value) {
  const Text v = trim(value);
  if (v.size >= 2 && (v[0] == '"' || v[0] == '\'') && v[v.size - 1] == v[0]) {
    return string_of(v.sub(1, v.size - 2));
  }
  return string_of(v);
}

class Collector {
 public:
  std::map<std::size_t, EntryInfo> documented;  // by the entry's line
  std::vector<Candidate> features;
  std::vector<Candidate> dependencies;  // the optional ones
  std::vector<Candidate> not_optional;  // documented tables, not optional
  // NAME of each "dep:NAME", with the first feature that names it.
  std::map<std::string, std::string> named_by_dep;
  std::string package_name;
  std::string readme;
  bool readme_off = false;

  ScanObserver observer() {
    ScanObserver o;
    o.context = this;
    o.header = [](void* self, Text table, size_t line, bool is_documented) {
      static_cast<Collector*>(self)->header(table, line, is_documented);
    };
    o.key = [](void* self, Text table, Text key, Text value, size_t line,
               bool is_documented) {
      static_cast<Collector*>(self)->key(table, key, value, line,
                                         is_documented);
    };
    return o;
  }

  // Closes the dependency table that is open at the end of the text.
  void finish() {
    if (open_) {
      Candidate c{open_->name, open_->line, open_->documented};
      if (open_->optional) {
        dependencies.push_back(std::move(c));
      } else if (open_->documented) {
        not_optional.push_back(std::move(c));
      }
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

  void header(Text table, std::size_t line, bool is_documented) {
    finish();
    if (is_documented) documented[line] = EntryInfo{true, {}};
    Text name;
    if (dependency_table(table, name)) {
      open_ = DependencyTable{string_of(name), line, is_documented, false};
    }
  }

  void key(Text table, Text key, Text value, std::size_t line,
           bool is_documented) {
    if (table == "features") {
      EntryInfo info;
      ListItems items(value);
      for (Text name; items.next(name);) {
        if (name.starts_with("dep:")) {
          named_by_dep.emplace(string_of(trim(name.sub(4))), string_of(key));
        }
        info.enables.push_back(string_of(name));
      }
      if (key != "default") {
        features.push_back(Candidate{string_of(key), line, is_documented});
      }
      if (is_documented) documented[line] = std::move(info);
    } else if (is_dependency_table(table)) {
      if (is_optional_dependency(value)) {
        dependencies.push_back(Candidate{string_of(key), line, is_documented});
      }
      if (is_documented) documented[line] = EntryInfo{true, {}};
    } else if (table == "package") {
      if (key == "name") package_name = unquoted(value);
      if (key == "readme") {
        readme_off = trim(value) == "false";
        readme = readme_off ? std::string() : unquoted(value);
      }
    }
    if (open_ && key == "optional") {
      // The table's `optional = true` line, judged by the scanner's test.
      String line_text;
      line_text.append("optional =");
      line_text.append(value);
      open_->optional = is_optional_dependency(line_text.text());
    }
  }
};

// What lint reports: the undocumented features; the undocumented optional
// dependencies that cargo makes a feature of (none is made for one that a
// feature names as "dep:NAME") and that no feature of the same name stands
// for; and the documented dependencies that the list shows but cargo has no
// feature for: those that are not optional, and those that a feature names
// as "dep:NAME" when no feature of that name stands for them.
std::vector<Finding> findings_of(const Collector& c) {
  std::vector<Finding> out;
  std::set<std::string> feature_names;
  for (const Candidate& f : c.features) {
    feature_names.insert(f.name);
    if (!f.documented) {
      out.push_back(Finding{Finding::UndocumentedFeature, f.line, f.name, {}});
    }
  }
  // A dependency listed in several tables (for several targets) is one
  // feature: documented once is enough, and it is reported once.
  std::set<std::string> documented_deps, reported, hidden;
  for (const Candidate& d : c.dependencies) {
    if (!d.documented) continue;
    documented_deps.insert(d.name);
    const auto by_dep = c.named_by_dep.find(d.name);
    if (by_dep != c.named_by_dep.end() && !feature_names.count(d.name) &&
        hidden.insert(d.name).second) {
      out.push_back(
          Finding{Finding::HiddenDependency, d.line, d.name, by_dep->second});
    }
  }
  for (const Candidate& d : c.dependencies) {
    if (documented_deps.count(d.name) || c.named_by_dep.count(d.name) ||
        feature_names.count(d.name) || !reported.insert(d.name).second) {
      continue;
    }
    out.push_back(Finding{Finding::UndocumentedDependency, d.line, d.name, {}});
  }
  for (const Candidate& d : c.not_optional) {
    out.push_back(Finding{Finding::NotOptional, d.line, d.name, {}});
  }
  std::stable_sort(
      out.begin(), out.end(),
      [](const Finding& a, const Finding& b) { return a.line < b.line; });
  return out;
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

// The text of a `##` or `#!` line that the scanner passes over as a plain
// comment but that was most likely meant as documentation: right after the
// marker, or after a tab, comes a letter, a digit or a backtick, and it is
// not a setting put out of use. `###` headings, `#!/...` lines and rows of
// `#`, `-` or `=` are plain comments by intent. Empty for any other line.
Text near_miss_text(Text line) {
  if (!line.starts_with("##") && !line.starts_with("#!")) return Text();
  Text rest = line.sub(2);
  if (rest.empty() || rest[0] == ' ') return Text();  // a marker
  if (rest[0] == '\t') rest = trim_start(rest);
  if (rest.empty() || !(is_ascii_alnum(rest[0]) || rest[0] == '`') ||
      is_setting(rest)) {
    return Text();
  }
  return rest;
}

// The first `limit` characters of a UTF-8 text, with an ellipsis when it
// is longer.
std::string shortened(Text text, size_t limit) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == limit) return string_of(text.sub(0, i)) + "\xE2\x80\xA6";
  }
  return string_of(text);
}

// The near-miss marker lines, walked as the scanner walks the manifest (the
// lines that a value spanning several lines takes are not comments). A
// `#!` line is always reported: with a blank it would be free text of the
// list. A `##` line is reported when the entry below it, after any further
// comment lines, is one that the line would document.
std::vector<Finding> near_misses(Text text) {
  std::vector<Finding> out;
  std::vector<Finding> pending;  // `##` lines waiting for the entry below
  auto settle = [&](bool documentable) {
    if (documentable) out.insert(out.end(), pending.begin(), pending.end());
    pending.clear();
  };
  Lines lines(text);
  String joined;
  Text table;
  for (Text line; lines.next(line);) {
    const size_t at = lines.line_number();
    if (line[0] == '#') {
      // Only `##` and `#!` lines come here.
      if (near_miss_text(line).empty()) continue;
      Finding f{Finding::NearMissMarker, at, {}, string_of(line)};
      if (line[1] == '!') {
        out.push_back(std::move(f));
      } else {
        pending.push_back(std::move(f));
      }
    } else if (line[0] == '[') {
      const Text rest = line.sub(1);
      const size_t close = rest.find(']');
      if (close == npos) break;  // the scan's error
      table = trim(rest.sub(0, close));
      Text name;
      settle(dependency_table(table, name));
    } else if (const size_t eq = line.find('='); eq != npos) {
      Text value;
      if (get_balanced(line.sub(eq + 1), lines, joined, value) != Balance::Ok) {
        break;  // the scan's error
      }
      settle(table == "features" ||
             (is_dependency_table(table) && is_optional_dependency(value)));
    }
  }
  std::stable_sort(
      out.begin(), out.end(),
      [](const Finding& a, const Finding& b) { return a.line < b.line; });
  return out;
}

// Lines of marker text with `skip` leading characters of each line dropped
// (the scanner's own blank), then the one blank the author put after the
// marker; blank lines at both ends go.
std::string marker_lines(std::string_view text, std::size_t skip) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    line.remove_prefix(std::min(skip, line.size()));
    if (!line.empty() && line[0] == ' ') line.remove_prefix(1);
    lines.push_back(line);
  }
  std::size_t first = 0, last = lines.size();
  while (first < last && trim(text_of(lines[first])).empty()) ++first;
  while (last > first && trim(text_of(lines[last - 1])).empty()) --last;
  std::string out;
  for (std::size_t i = first; i < last; ++i) {
    if (i > first) out += '\n';
    out.append(lines[i].data(), lines[i].size());
  }
  return out;
}

}  // namespace

std::string doc_text(std::string_view comment) {
  return marker_lines(comment, 1);
}

std::string top_doc_text(std::string_view top_comment, bool after_entry) {
  // After an entry the scanner puts one line feed before the first line.
  if (after_entry && !top_comment.empty() && top_comment[0] == '\n') {
    top_comment.remove_prefix(1);
  }
  return marker_lines(top_comment, 0);
}

Report report_manifest(std::string text) {
  Report report;
  report.text = std::make_unique<const std::string>(std::move(text));
  Collector collector;
  const ScanObserver observer = collector.observer();
  report.scan =
      std::make_unique<Scan>(scan_manifest(text_of(*report.text), &observer));
  const Scan& scan = *report.scan;
  report.package_name = collector.package_name;
  report.readme = collector.readme;
  report.readme_off = collector.readme_off;
  if (!scan.ok) {
    report.error = string_of(scan.error.text());
    report.line = scan.error_line;
    return report;
  }
  collector.finish();
  // The end-of-input step of the macro: a comment left without a feature.
  const Result rendered = render_features(scan, nullptr);
  if (!rendered.ok) {
    report.error = string_of(rendered.text.text());
    report.line = rendered.line;
    return report;
  }
  for (size_t i = 0; i < scan.entries.size(); ++i) {
    auto found = collector.documented.find(scan.entries[i].line);
    report.info.push_back(found != collector.documented.end() ? found->second
                                                              : EntryInfo{});
  }
  report.findings = findings_of(collector);
  for (Finding& f : near_misses(text_of(*report.text))) {
    report.findings.push_back(std::move(f));
  }
  std::stable_sort(
      report.findings.begin(), report.findings.end(),
      [](const Finding& a, const Finding& b) { return a.line < b.line; });
  report.ok = true;
  return report;
}

const char* kind_name(Finding::Kind kind) {
  switch (kind) {
    case Finding::UndocumentedFeature:
      return "undocumented-feature";
    case Finding::UndocumentedDependency:
      return "undocumented-dependency";
    case Finding::NotOptional:
      return "not-optional";
    case Finding::HiddenDependency:
      return "hidden-dependency";
    case Finding::NearMissMarker:
      return "near-miss-marker";
    case Finding::ManifestError:
      break;
  }
  return "manifest-error";
}

Wording wording_of(const Finding& f) {
  const std::string name = "`" + f.name + "`";
  switch (f.kind) {
    case Finding::UndocumentedFeature:
      return {"undocumented", " feature " + name};
    case Finding::UndocumentedDependency:
      return {"undocumented", " optional dependency " + name};
    case Finding::NotOptional:
      return {"not optional", ": dependency " + name +
                                  " is documented as a feature, but cargo "
                                  "has no feature " +
                                  name};
    case Finding::HiddenDependency:
      return {"no feature",
              ": dependency " + name +
                  " is documented as a feature, but cargo has no feature " +
                  name + ", as feature `" + f.detail +
                  "` enables it as `dep:" + f.name + "`"};
    case Finding::NearMissMarker: {
      const Text line = text_of(f.detail);
      const Text marker = line.sub(0, 2);
      const Text rest = near_miss_text(line);
      const std::string fix =
          "; write `" + string_of(marker) + " " + shortened(rest, 40) + "` " +
          (marker == "##" ? "to document the entry below"
                          : "to keep it as free text of the list");
      if (line.sub(2).starts_with("\t")) {
        return {"near-miss marker", ": `" + string_of(marker) +
                                        "` and a tab make a plain comment "
                                        "to the macro" +
                                        fix};
      }
      return {"near-miss marker", ": `" + shortened(line, 42) +
                                      "` is a plain comment to the macro" +
                                      fix};
    }
    case Finding::ManifestError:
      break;
  }
  return {"", f.detail};
}

std::string lint_json(const std::vector<LintItem>& items) {
  using Json = nlohmann::ordered_json;
  Json list = Json::array();
  for (const LintItem& item : items) {
    const Finding& f = item.finding;
    Json j;
    j["file"] = item.file;
    j["line"] = item.line == 0 ? Json() : Json(item.line);
    j["package"] = item.package.empty() ? Json() : Json(item.package);
    j["kind"] = kind_name(f.kind);
    j["level"] = is_warning(f.kind) ? "warning" : "error";
    j["name"] = f.name.empty() ? Json() : Json(f.name);
    j["message"] = wording_of(f).message();
    list.push_back(std::move(j));
  }
  Json doc;
  doc["findings"] = std::move(list);
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string github_escape_data(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '%') {
      out += "%25";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

std::string github_escape_property(std::string_view text) {
  std::string out;
  for (const char c : github_escape_data(text)) {
    if (c == ':') {
      out += "%3A";
    } else if (c == ',') {
      out += "%2C";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// The title of an annotation: what kind of finding it is.
const char* title_of(Finding::Kind kind) {
  switch (kind) {
    case Finding::UndocumentedFeature:
      return "undocumented feature";
    case Finding::UndocumentedDependency:
      return "undocumented optional dependency";
    case Finding::NotOptional:
      return "documented dependency not optional";
    case Finding::HiddenDependency:
      return "documented dependency without a feature";
    case Finding::NearMissMarker:
      return "near-miss marker";
    case Finding::ManifestError:
      break;
  }
  return "manifest error";
}

}  // namespace

std::string github_commands(const std::vector<LintItem>& items) {
  std::string out;
  for (const LintItem& item : items) {
    const Finding& f = item.finding;
    const std::string title = std::string("varnhold: ") + title_of(f.kind);
    std::string message = wording_of(f).message();
    if (!item.package.empty()) message += " (package `" + item.package + "`)";
    out += is_warning(f.kind) ? "::warning" : "::error";
    out += " file=" + github_escape_property(item.file);
    if (item.line != 0) out += ",line=" + std::to_string(item.line);
    out += ",title=" + github_escape_property(title);
    out += "::" + github_escape_data(message) + "\n";
  }
  return out;
}

std::string features_json(const std::vector<Loaded>& packages) {
  using Json = nlohmann::ordered_json;
  Json list = Json::array();
  for (const Loaded& p : packages) {
    const Scan& scan = *p.report.scan;
    const Vec<Text> via = default_via(scan);
    Json features = Json::array();
    for (size_t i = 0; i < scan.entries.size(); ++i) {
      const Feature& entry = scan.entries[i];
      const EntryInfo& info = p.report.info[i];
      Json f;
      f["name"] = string_of(entry.name);
      f["kind"] = info.dependency ? "dependency" : "feature";
      f["default"] = scan.is_default(entry.name);
      f["default_via"] = via[i].empty() ? Json() : Json(string_of(via[i]));
      f["doc"] = doc_text(view_of(scan.comment(entry)));
      f["top_doc"] = top_doc_text(view_of(scan.top_comment(entry)), i > 0);
      f["enables"] = info.enables;
      f["line"] = entry.line;
      features.push_back(std::move(f));
    }
    Json package;
    package["name"] = p.name.empty() ? Json() : Json(p.name);
    package["manifest_path"] = p.path;
    package["features"] = std::move(features);
    package["end_doc"] =
        top_doc_text(view_of(scan.top_comment()), scan.entries.size() > 0);
    list.push_back(std::move(package));
  }
  Json doc;
  doc["packages"] = std::move(list);
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace varnhold::cli
