// The documented entries as JSON, with the JSON writer and the message
// helpers that the command's outputs share.
#include "entries.h"

#include "json.h"

namespace varnhold {

void append_json_string(String& out, Text text) {
  out.append('"');
  size_t kept = 0;  // the bytes from here on up to `i` go out as they are
  for (size_t i = 0; i < text.size;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = 1;  // the bytes of the character or of its invalid sequence
    char code[6] = {'\\', 'u', '0', '0', 0, 0};
    Text replacement;
    if (c >= 0x80) {
      // The length of the sequence that the lead byte starts, and the range
      // of its second byte (no overlong forms, surrogates or code points
      // past U+10FFFF); an invalid sequence, as far as it fits, is U+FFFD.
      size_t length = 0;
      if (c >= 0xC2 && c < 0xF5) length = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
      unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
      for (; n < length && i + n < text.size; ++n, low = 0x80, high = 0xBF) {
        const unsigned char b = static_cast<unsigned char>(text[i + n]);
        if (b < low || b > high) break;
      }
      if (n != length) replacement = "\xEF\xBF\xBD";
    } else if (c < 0x20 || c == '"' || c == '\\') {
      // Each byte with a short escape, and the letter of its escape.
      const char* form = c ? strchr("\"\"\\\\\bb\ff\nn\rr\tt", c) : nullptr;
      if (form) code[1] = form[1];
      code[4] = "0123456789abcdef"[c >> 4];
      code[5] = "0123456789abcdef"[c & 15];
      replacement = Text(code, form ? 2 : 6);
    }
    if (!replacement.empty()) {
      out.append(text.sub(kept, i - kept));
      out.append(replacement);
      kept = i + n;
    }
    i += n;
  }
  out.append(text.sub(kept));
  out.append('"');
}

void put(String& out, Text text) { out.append(text); }

void put(String& out, const char* text) {
  out.append(Text(text, strlen(text)));
}

void put(String& out, size_t number) {
  char digits[24];
  size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  out.append(Text(digits + at, sizeof digits - at));
}

String& JsonWriter::item() {
  if (after_key_) {
    after_key_ = false;
    return out_;
  }
  if (comma_) out_.append(',');
  comma_ = true;
  if (depth_ > 0) indent();
  return out_;
}

void JsonWriter::indent() {
  if (!pretty_) return;
  out_.append('\n');
  for (size_t i = 0; i < depth_; ++i) out_.append("  ");
}

JsonWriter& JsonWriter::open(char bracket) {
  item().append(bracket);
  ++depth_;
  comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
  --depth_;
  if (comma_) indent();  // an empty one stays `[]`
  out_.append(bracket);
  comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::key(Text name) {
  append_json_string(item(), name);
  out_.append(pretty_ ? Text(": ") : Text(":"));
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(Text value) {
  append_json_string(item(), value);
  return *this;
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
    text = lf == npos ? Text() : text.sub(lf + 1);
    if (line.starts_with(" ")) line = line.sub(1);
    lines.push(line);
  }
  size_t first = 0, last = lines.size();
  while (first < last && trim(lines[first]).empty()) ++first;
  while (last > first && trim(lines[last - 1]).empty()) --last;
  for (size_t i = first; i < last; ++i) {
    if (i > first) out.append('\n');
    out.append(lines[i]);
  }
}

}  // namespace

void append_doc(String& out, Text comment) { append_lines(out, comment, 1); }

void append_top_doc(String& out, Text top) { append_lines(out, top, 0); }

void write_entries(JsonWriter& j, const Scan& scan) {
  const Vec<Text> via = default_via(scan);
  for (size_t i = 0; i < scan.entries.size(); ++i) {
    const Feature& entry = scan.entries[i];
    String doc, top;
    append_doc(doc, scan.comment(entry));
    append_top_doc(top, scan.top_comment(entry));
    j.open('{').key("name").string(entry.name);
    j.key("kind").string(entry.feature_index == npos ? "dependency"
                                                     : "feature");
    j.key("default").boolean(scan.is_default(entry.name));
    j.key("default_via").string_or_null(via[i]);
    j.key("doc").string(doc.text()).key("top_doc").string(top.text());
    j.key("enables").open('[');
    if (entry.feature_index != npos) {
      ListItems items(scan.value(scan.features[entry.feature_index]));
      for (Text item; items.next(item);) j.string(item);
    }
    j.close(']').key("line").number(entry.line).close('}');
  }
}

Text physical_line(Text text, size_t number) {
  for (size_t n = 1; n < number && !text.empty(); ++n) {
    const size_t lf = text.find('\n');
    text = lf == npos ? Text() : text.sub(lf + 1);
  }
  text = text.sub(0, text.find('\n'));
  return text.ends_with("\r") ? text.sub(0, text.size - 1) : text;
}

// The characters of an excerpt that the command shows: with the gutter of
// a line number below 10 000 ("1234 | ") and the ellipsis, 80 columns.
constexpr size_t kExcerptWidth = 72;

// A manifest line as the command shows it under an error: whole when it has
// at most kExcerptWidth characters, else its first ones and "…". A cut
// never splits a UTF-8 character; a byte that begins none counts as one.
void append_excerpt(String& out, Text line) {
  size_t at = 0;
  for (size_t chars = 0; at < line.size && chars < kExcerptWidth; ++chars) {
    const unsigned char c = static_cast<unsigned char>(line[at]);
    const size_t length = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    size_t n = 1;
    while (n < length && at + n < line.size && is_continuation(line[at + n])) {
      ++n;
    }
    at += n;
  }
  out.append(line.sub(0, at));
  if (at < line.size) out.append("\xE2\x80\xA6");
}

}  // namespace varnhold
