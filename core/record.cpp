// The command's record of a manifest (vh_record): the scan, the list, the
// documented entries with their texts and relations and the lint findings,
// as one JSON object (record.h describes it).
#include "record.h"
#include "abi.h"

namespace varnhold {

// Writes text as a quoted JSON string, copying valid UTF-8 through unchanged and escaping what
// JSON forbids raw. The index moves by a whole sequence for bytes from 0x80 up and by one byte for
// ASCII. Nothing makes the function fail: malformed bytes are replaced, and empty text gives "".
void append_json_string(String& out, Text text) {
  out.append('"');
  for (size_t i = 0; i < text.size;) {
    // Plain char may be signed, so without this cast bytes from 0x80 up could compare as negative
    // and miss the UTF-8 branch.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // The length of the sequence that the lead byte starts, and the range
      // of its second byte (no overlong forms, surrogates or code points
      // past U+10FFFF); an invalid sequence, as far as it fits, is U+FFFD.
      size_t n = 0;
      unsigned char low = 0x80, high = 0xBF;
      if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
      } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
      } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
      }
      // A byte that can start no sequence leaves n at 0, which fit, starting at 1, can't equal, so
      // that byte alone becomes one U+FFFD.
      size_t fit = 1;
      for (; fit < n && i + fit < text.size; ++fit) {
        const unsigned char b = static_cast<unsigned char>(text[i + fit]);
        if (b < low || b > high) break;
        // The narrowed range holds for the second byte only; later ones may be anything from 0x80
        // to 0xBF.
        low = 0x80;
        high = 0xBF;
      }
      out.append(fit == n ? text.sub(i, n) : Text("\xEF\xBF\xBD"));
      // Only the bytes that fitted are consumed. For E2 82 41, fit stops at 2, one U+FFFD is
      // written, and 41 is read next as the letter A.
      i += fit;
      continue;
    }
    const char* escape = nullptr;
    switch (c) {
      case '"':
        escape = "\\\"";
        break;
      case '\\':
        escape = "\\\\";
        break;
      case '\b':
        escape = "\\b";
        break;
      case '\f':
        escape = "\\f";
        break;
      case '\n':
        escape = "\\n";
        break;
      case '\r':
        escape = "\\r";
        break;
      case '\t':
        escape = "\\t";
        break;
      default:
        break;
    }
    if (escape) {
      out.append(Text(escape, 2));
    } else if (c < 0x20) {
      const char hex[] = "0123456789abcdef";
      const char code[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      out.append(Text(code, sizeof code));
    } else {
      out.append(static_cast<char>(c));
    }
    ++i;
  }
  out.append('"');
}

// Called before each key, value and opening bracket. comma_ says whether something already stands
// before it at this level.
void JsonWriter::item() {
  if (comma_) out_.append(',');
  comma_ = true;
}

void JsonWriter::open(char bracket) {
  item();
  out_.append(bracket);
  comma_ = false;
}

// No item() here, since a comma before a closing bracket is invalid JSON. The closed object or
// array is itself an item, so whatever follows needs a comma.
void JsonWriter::close(char bracket) {
  out_.append(bracket);
  comma_ = true;
}

void JsonWriter::key(Text name) {
  item();
  append_json_string(out_, name);
  out_.append(':');
  // The value after the colon also goes through item(), and must not get a comma.
  comma_ = false;
}

void JsonWriter::string(Text value) {
  item();
  append_json_string(out_, value);
}

void JsonWriter::string_or_null(Text value) {
  if (value.empty()) {
    null();
  } else {
    string(value);
  }
}

void JsonWriter::number(size_t value) {
  item();
  char digits[24];
  size_t n = 0;
  // The loop runs at least once, so that 0 gives one digit. Digits come out lowest first and are
  // then written backwards: 120 is stored as 0, 2, 1.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out_.append(digits[--n]);
}

void JsonWriter::boolean(bool value) {
  item();
  out_.append(value ? Text("true") : Text("false"));
}

void JsonWriter::null() {
  item();
  out_.append("null");
}

namespace {

// Lines of marker text with `skip` leading bytes of each line dropped (the
// scanner's own blank), then the one blank the author put after the
// marker; blank lines at both ends go.
void append_lines(String& out, Text text, size_t skip) {
  Vec<Text> lines;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    Text line = text.sub(0, lf).sub(skip);
    // A line feed at the very end of the text starts no further line.
    text = lf == npos ? Text() : text.sub(lf + 1);
    // Only one blank goes, so deeper indentation, as in nested lists or code, survives.
    if (line.starts_with(" ")) line = line.sub(1);
    lines.push(line);
  }
  // If all lines are blank, first meets last and nothing is written.
  size_t first = 0, last = lines.size();
  while (first < last && trim(lines[first]).empty()) ++first;
  while (last > first && trim(lines[last - 1]).empty()) --last;
  for (size_t i = first; i < last; ++i) {
    if (i > first) out.append('\n');
    out.append(lines[i]);
  }
}

// Line numbers count from 1, so 0 stands for no line.
void line_or_null(JsonWriter& j, size_t line) {
  if (line == 0) {
    j.null();
  } else {
    j.number(line);
  }
}

void write_entries(JsonWriter& j, const Scan& scan) {
  // Runs parallel to scan.entries. An entry that `default` names itself has an empty text here,
  // and so gets null.
  const Vec<Text> via = default_via(scan);
  for (size_t i = 0; i < scan.entries.size(); ++i) {
    const Feature& entry = scan.entries[i];
    j.open('{');
    j.key("name");
    j.string(entry.name);
    j.key("kind");
    j.string(entry.value == npos ? Text("dependency") : Text("feature"));
    j.key("default");
    j.boolean(scan.is_default(entry.name));
    j.key("default_via");
    j.string_or_null(via[i]);
    String doc, top;
    append_doc(doc, scan.comment(entry));
    append_top_doc(top, scan.top_comment(entry), i > 0);
    j.key("doc");
    j.string(doc.text());
    j.key("top_doc");
    j.string(top.text());
    j.key("enables");
    j.open('[');
    // A dependency has no value list; its array is still written, but empty.
    if (entry.value != npos) {
      ListItems items(scan.value(scan.features[entry.value]));
      for (Text item; items.next(item);) j.string(item);
    }
    j.close(']');
    j.key("line");
    j.number(entry.line);
    j.close('}');
  }
}

void write_findings(JsonWriter& j, const Scan& scan) {
  const Vec<Finding> findings = findings_of(scan);
  for (size_t i = 0; i < findings.size(); ++i) {
    const Finding& f = findings[i];
    const Wording w = wording_of(f);
    j.open('{');
    j.key("kind");
    const char* kind = kind_name(f.kind);
    j.string(Text(kind, strlen(kind)));
    j.key("level");
    j.string(f.kind == FindingKind::NearMissMarker ? Text("warning")
                                                   : Text("error"));
    j.key("line");
    line_or_null(j, f.line);
    j.key("name");
    j.string_or_null(f.name);
    j.key("lead");
    j.string(w.lead.text());
    j.key("message");
    j.string(w.message.text());
    j.key("title");
    const char* title = title_of(f.kind);
    j.string(Text(title, strlen(title)));
    j.close('}');
  }
}

}  // namespace

// The scanner stores a `##` line with one blank added in front: "## Foo" is kept as "  Foo".
// Skipping one byte and then the author's blank leaves "Foo".
void append_doc(String& out, Text comment) { append_lines(out, comment, 1); }

void append_top_doc(String& out, Text top, bool after_entry) {
  // After an entry the scanner puts one line feed before the first line.
  if (after_entry && top.starts_with("\n")) top = top.sub(1);
  append_lines(out, top, 0);
}

String record_json(const Scan& scan, const Result& list, bool from_orig) {
  // A scan can succeed and its list still fail, as when a comment is left without a feature at the
  // end. The scan's error goes first, since the list means nothing without a scan.
  const bool ok = scan.ok && list.ok;
  JsonWriter j;
  j.open('{');
  j.key("manifest");
  j.string(from_orig ? Text("Cargo.toml.orig") : Text("Cargo.toml"));
  j.key("package");
  j.open('{');
  j.key("name");
  j.string_or_null(scan.value(scan.package_name));
  j.key("readme");
  j.string_or_null(scan.value(scan.readme));
  j.key("readme_off");
  j.boolean(scan.readme_off);
  j.key("has_package");
  j.boolean(scan.has_package);
  j.key("has_workspace");
  j.boolean(scan.has_workspace);
  j.key("default_members");
  j.boolean(scan.default_members);
  j.close('}');
  j.key("error");
  if (ok) {
    j.null();
  } else {
    j.open('{');
    j.key("message");
    j.string(scan.ok ? list.text.text() : scan.error.text());
    j.key("line");
    line_or_null(j, scan.ok ? list.line : scan.error_line);
    j.close('}');
  }
  j.key("list");
  if (ok) {
    j.string(list.text.text());
  } else {
    j.null();
  }
  j.key("features");
  j.open('[');
  // With an error the arrays are still opened and closed, so the record has the same keys either
  // way.
  if (ok) write_entries(j, scan);
  j.close(']');
  String end;
  if (ok) append_top_doc(end, scan.top_comment(), scan.entries.size() > 0);
  j.key("end_doc");
  j.string(end.text());
  j.key("findings");
  j.open('[');
  if (ok) write_findings(j, scan);
  j.close(']');
  j.close('}');
  return static_cast<String&&>(j.text());
}

}  // namespace varnhold

using varnhold::Text;

// Returns VH_OK for a faulty manifest too: its error is reported inside the JSON.
extern "C" vh_result vh_record(const char* cargo_toml, size_t cargo_toml_len,
                               const char* orig, size_t orig_len,
                               const char* label, size_t label_len,
                               unsigned flags) noexcept {
  // A null pointer counts as empty text, whatever length comes with it.
  const Text cargo = cargo_toml ? Text(cargo_toml, cargo_toml_len) : Text();
  const Text fallback = orig ? Text(orig, orig_len) : Text();
  const Text format = label ? Text(label, label_len) : Text();
  varnhold::RenderOptions options;
  // A null label selects the default one, while a label of length zero is still a label that was
  // given.
  options.label = label ? &format : nullptr;
  options.enables = (flags & VH_ENABLES) != 0;
  options.implied_defaults = (flags & VH_IMPLIED_DEFAULTS) != 0;
  const bool from_orig =
      varnhold::scans_orig(cargo, orig ? &fallback : nullptr);
  const varnhold::Scan scan =
      varnhold::scan_manifest(from_orig ? fallback : cargo);
  varnhold::Result list;
  if (scan.ok) list = varnhold::render_features(scan, options);
  varnhold::String json = varnhold::record_json(scan, list, from_orig);
  // The size is read before release() gives the buffer away, as the initializers below are
  // evaluated from left to right.
  const size_t size = json.size();
  return vh_result{VH_OK, json.release(), size, 0};
}
