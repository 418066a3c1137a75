// The splice of `sync`: the feature list put between the marker lines of a
// README, or of a Rust file's `//!` or `///` doc comment, with the checks
// that keep the file readable by the next sync and, in Rust, by rustdoc.
#include "abi.h"
#include "containers.h"

namespace varnhold {
namespace {

constexpr char kBeginMarker[] = "<!-- varnhold:begin -->";
constexpr char kEndMarker[] = "<!-- varnhold:end -->";
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

void put(String& s, Text t) { s.append(t); }
void put(String& s, const char* c_string) {
  s.append(Text(c_string, strlen(c_string)));
}
void put(String& s, size_t n) {
  char digits[24];
  size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  s.append(Text(digits + at, sizeof digits - at));
}
// Appends each piece, texts and numbers, in turn.
template <typename... Pieces>
void say(String& s, Pieces&&... pieces) {
  (put(s, pieces), ...);
}

// True when every byte of `s` is one of `set`.
bool only(Text s, Text set) {
  for (size_t i = 0; i < s.size; ++i) {
    size_t j = 0;
    while (j < set.size && set[j] != s[i]) ++j;
    if (j == set.size) return false;
  }
  return true;
}

// True for a line of spaces and tabs only, with its line end.
bool blank(Text line) { return only(line, " \t\r\n"); }

size_t leading_blanks(Text s) {
  size_t n = 0;
  while (n < s.size && (s[n] == ' ' || s[n] == '\t')) ++n;
  return n;
}

// The lines of a text, each with its line feed (if any).
Vec<Text> split_lines(Text text) {
  Vec<Text> lines;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    const size_t len = lf == npos ? text.size : lf + 1;
    lines.push(text.sub(0, len));
    text = text.sub(len);
  }
  return lines;
}

// The line without its line end.
Text content_of(Text line) {
  if (line.ends_with("\n")) --line.size;
  if (line.ends_with("\r")) --line.size;
  return line;
}

// 2 for a line that ends with CR LF, 1 with LF alone, else 0.
int line_end(Text line) {
  if (line.ends_with("\r\n")) return 2;
  return line.ends_with("\n") ? 1 : 0;
}

// The line without its line end and trailing blanks, and without up to
// three leading spaces (more make it an indented code block in Markdown).
Text marker_candidate(Text line) {
  while (line.size && only(line.sub(line.size - 1), " \t\r\n")) --line.size;
  for (int i = 0; i < 3 && line.size && line[0] == ' '; ++i) line = line.sub(1);
  return line;
}

// Follows fenced code blocks, in which marker lines are only examples.
class Fences {
 public:
  // True when `line` (as from marker_candidate) is inside a fence or opens
  // or closes one.
  bool fenced(Text line) {
    size_t run = 0;
    if (line.size && (line[0] == '`' || line[0] == '~')) {
      while (run < line.size && line[run] == line[0]) ++run;
    }
    if (fence_ == 0) {
      if (run < 3) return false;
      fence_char_ = line[0];
      fence_ = run;
      return true;
    }
    if (run >= fence_ && line[0] == fence_char_ && only(line.sub(run), " \t")) {
      fence_ = 0;
    }
    return true;
  }

 private:
  size_t fence_ = 0;
  char fence_char_ = 0;
};

struct Marker {
  size_t line = 0;   // 1-based
  size_t start = 0;  // offset of the line in the file
  size_t after = 0;  // offset just past its line feed
  bool crlf = false;
  // Rust: the line's indentation and `//!` or `///` (the lead), and the
  // blanks after it; the list's lines are written after both.
  Text lead;
  Text gap;
  // The lead and the gap, which follow each other in the line.
  Text prefix() const { return Text(lead.data, lead.size + gap.size); }
};

// ------------------------------------------------------------ Rust files

// What a line of a Rust file starts in.
enum class Start { Code, Comment, Literal };

bool ident_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
         (u >= '0' && u <= '9') || u == '_' || u >= 0x80;
}

// Where each line of a Rust source starts: in code, inside a block comment
// or inside a string literal. Only in code is a `//!` or `///` at the start
// of a line a doc comment; in the others it is text.
Vec<Start> line_starts(Text s) {
  Vec<Start> starts;
  starts.push(Start::Code);
  auto at = [&](size_t k) { return k < s.size ? s[k] : '\0'; };
  enum class In { Code, Block, Str, Raw } in = In::Code;
  size_t depth = 0;   // of nested block comments
  size_t hashes = 0;  // that end the raw string
  size_t i = 0;
  while (i < s.size) {
    const char c = s[i];
    if (c == '\n') {
      starts.push(in == In::Code    ? Start::Code
                  : in == In::Block ? Start::Comment
                                    : Start::Literal);
      ++i;
      continue;
    }
    switch (in) {
      case In::Block:
        if (c == '/' && at(i + 1) == '*') {
          ++depth;
          i += 2;
        } else if (c == '*' && at(i + 1) == '/') {
          if (--depth == 0) in = In::Code;
          i += 2;
        } else {
          ++i;
        }
        continue;
      case In::Str:
        // A backslash escapes the next byte; before a line end it only
        // joins the lines, and the line end still counts.
        if (c == '\\') {
          i += at(i + 1) == '\n' ? 1 : 2;
        } else {
          if (c == '"') in = In::Code;
          ++i;
        }
        continue;
      case In::Raw:
        if (c == '"' && s.sub(i + 1, hashes).size == hashes &&
            only(s.sub(i + 1, hashes), "#")) {
          in = In::Code;
          i += 1 + hashes;
        } else {
          ++i;
        }
        continue;
      case In::Code:
        break;
    }
    if (c == '/' && at(i + 1) == '/') {
      while (i < s.size && s[i] != '\n') ++i;
    } else if (c == '/' && at(i + 1) == '*') {
      in = In::Block;
      depth = 1;
      i += 2;
    } else if (c == '"') {
      in = In::Str;
      ++i;
    } else if (c == '\'') {
      // A character literal, or a lifetime or label, which has no closing
      // quote after its first character.
      size_t k = i + 1;
      if (at(k) == '\\') {
        k += 2;
        while (k < s.size && s[k] != '\'' && s[k] != '\n') ++k;
        i = at(k) == '\'' ? k + 1 : k;
      } else {
        if (k < s.size && s[k] != '\n') ++k;
        while (k < s.size &&
               (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) {
          ++k;
        }
        i = at(k) == '\'' ? k + 1 : i + 1;
      }
    } else if (ident_byte(c)) {
      size_t j = i;
      while (j < s.size && ident_byte(s[j])) ++j;
      const Text word = s.sub(i, j - i);
      size_t k = j;
      while (at(k) == '#') ++k;
      if ((word == "r" || word == "br" || word == "cr") && at(k) == '"') {
        in = In::Raw;
        hashes = k - j;
        i = k + 1;
      } else {
        i = j;
      }
    } else {
      ++i;
    }
  }
  return starts;
}

// A line of a Rust file as sync sees it.
struct RustLine {
  bool doc = false;   // a `//!` or `///` comment that starts the line
  bool code = false;  // code, which ends a doc comment
  Text lead;          // doc: the indentation and `//!` or `///`
  Text body;          // doc: the rest, without the line end
};

RustLine rust_line(Text line, Start start) {
  RustLine r;
  const Text text = content_of(line);
  const size_t indent = leading_blanks(text);
  const Text rest = text.sub(indent);
  if (start == Start::Literal) {
    r.code = true;
  } else if (start == Start::Code) {
    if (rest.starts_with("//!") ||
        (rest.starts_with("///") && !rest.starts_with("////"))) {
      r.doc = true;
      r.lead = text.sub(0, indent + 3);
      r.body = text.sub(indent + 3);
    }
    r.code = !rest.empty() && rest[0] != '#' && !rest.starts_with("//") &&
             !rest.starts_with("/*");
  }
  return r;
}

// The text of a line that a marker or a fence is read from; in a Rust doc
// comment, its body after the comment's own blank, which is not Markdown
// indentation (past three more, a line is an indented code block).
Text marker_text(Text line, const RustLine* rust) {
  if (!rust) return marker_candidate(line);
  Text body = rust->body;
  if (body.size && (body[0] == ' ' || body[0] == '\t')) body = body.sub(1);
  return marker_candidate(body);
}

// The checks that make the section of a Rust file safe to replace and
// render as the macro's expansion does; false with the message in `error`
// and its line in `line`. A prefix is shown in quotes, its blanks visible.
bool check_rust_section(const Vec<Text>& lines, const Vec<RustLine>& rust,
                        const Marker& begin, const Marker& end, Text name,
                        String& error, size_t& line) {
  if (begin.lead != end.lead || begin.gap != end.gap) {
    line = end.line;
    say(error, name, ":", end.line, ": the `", kEndMarker,
        "` line begins with \"", end.prefix(), "\" and the `", kBeginMarker,
        "` line (line ", begin.line, ") with \"", begin.prefix(),
        "\"; write both with the same prefix, in the doc comment that the list "
        "belongs to");
    return false;
  }
  // Between the markers stand the list's lines; anything else would be
  // lost when they are replaced.
  for (size_t n = begin.line; n + 1 < end.line; ++n) {
    const RustLine& r = rust[n];
    if (r.doc ? r.lead == begin.lead : !r.code && blank(lines[n])) continue;
    line = n + 1;
    say(error, name, ":", n + 1,
        ": a line that is not a doc comment line beginning with \"", begin.lead,
        "\" stands between the varnhold lines (", begin.line, " and ", end.line,
        "); sync replaces the lines between them, so they must all belong to "
        "that doc comment");
    return false;
  }
  // rustdoc takes the fewest leading blanks of a doc comment's lines off
  // all of them: with fewer than the markers' on another line, the list
  // would come out indented. The doc comment reaches over blank lines,
  // comments and attributes, up to the code around it.
  size_t lo = begin.line - 1, hi = end.line - 1;
  while (lo > 0 && !rust[lo - 1].code) --lo;
  while (hi + 1 < rust.size() && !rust[hi + 1].code) ++hi;
  size_t fewest = begin.gap.size, where = 0;
  for (size_t n = lo; n <= hi; ++n) {
    if (n + 1 > begin.line && n + 1 < end.line) continue;  // the old list
    const RustLine& r = rust[n];
    if (!r.doc || r.lead != begin.lead || only(r.body, " \t")) continue;
    const size_t gap = leading_blanks(r.body);
    if (gap < fewest) {
      fewest = gap;
      where = n + 1;
    }
  }
  if (where == 0) return true;
  line = begin.line;
  say(error, name, ":", begin.line, ": the varnhold lines have ",
      begin.gap.size, begin.gap.size == 1 ? " blank" : " blanks", " after `",
      begin.lead.sub(leading_blanks(begin.lead)), "`, and line ", where,
      " of the same doc comment has ", fewest,
      "; rustdoc takes the fewest off every line of a doc comment, which "
      "would leave the list indented by ",
      begin.gap.size - fewest, ". Write the varnhold lines as line ", where,
      " is written");
  return false;
}

// The status of the splice, with the new text or the message in `out` and
// the message's line in `line`.
int splice(Text file, Text list, Text name, Text rerun, bool rust, String& out,
           size_t& line) {
  // A byte-order mark before the first line is kept, and is no part of it.
  const size_t bom = file.starts_with(kByteOrderMark) ? 3 : 0;
  const Text text = file.sub(bom);
  const Vec<Text> lines = split_lines(text);
  Vec<RustLine> rust_lines;
  if (rust) {
    const Vec<Start> starts = line_starts(text);
    for (size_t n = 0; n < lines.size(); ++n) {
      rust_lines.push(rust_line(lines[n], starts[n]));
    }
  }
  Vec<Marker> begins, ends;
  Fences fences;
  Text fence_lead;  // Rust: the doc comment the fences are in
  // Inside the section the text is the list, whose free text may open a
  // code fence of its own: only the end marker is looked for there.
  bool inside = false;
  size_t offset = bom;
  for (size_t n = 0; n < lines.size(); ++n) {
    const Text line = lines[n];
    const RustLine* r = rust ? &rust_lines[n] : nullptr;
    if (r && (r->code || (r->doc && r->lead != fence_lead))) {
      // Markers and fences count on doc comment lines only, and a code
      // block ends with the doc comment it is in.
      fences = Fences();
      fence_lead = r->doc ? r->lead : Text();
    }
    const Text candidate = marker_text(line, r);
    if ((!r || r->doc) && (inside || !fences.fenced(candidate))) {
      Marker mark;
      mark.line = n + 1;
      mark.start = offset;
      mark.after = offset + line.size;
      mark.crlf = line_end(line) == 2;
      if (r) {
        mark.lead = r->lead;
        mark.gap = r->body.sub(0, leading_blanks(r->body));
      }
      if (candidate == kBeginMarker) {
        begins.push(mark);
        inside = true;
      } else if (candidate == kEndMarker) {
        ends.push(mark);
        if (inside) fences = Fences();
        inside = false;
      }
    }
    offset += line.size;
  }

  if (begins.size() == 0 && ends.size() == 0) {
    const Text indent = rust ? Text("    //! ") : Text("    ");
    say(out, name, " has no varnhold section. Put these two lines ",
        rust ? "in the doc comment " : "",
        "where the feature list belongs, each on a line of its own:\n\n",
        indent, kBeginMarker, "\n", indent, kEndMarker, "\n\n",
        rust ? "(after `///` for the docs of an item), " : "", "then run `",
        rerun, "` again.");
    return VH_NO_SECTION;
  }
  if (begins.size() > 1 || ends.size() > 1) {
    const bool begin = begins.size() > 1;
    const Marker& second = begin ? begins[1] : ends[1];
    say(out, name, ":", second.line, ": a second `",
        begin ? kBeginMarker : kEndMarker,
        "` line; a file holds one varnhold section");
    line = second.line;
    return VH_ERROR;
  }
  if (ends.size() == 0 ||
      (begins.size() != 0 && ends[0].line < begins[0].line)) {
    say(out, name, ":", begins[0].line, ": `", kBeginMarker, "` has no `",
        kEndMarker, "` line after it");
    line = begins[0].line;
    return VH_ERROR;
  }
  if (begins.size() == 0) {
    say(out, name, ":", ends[0].line, ": `", kEndMarker, "` has no `",
        kBeginMarker, "` line before it");
    line = ends[0].line;
    return VH_ERROR;
  }

  const Marker& begin = begins[0];
  const Marker& end = ends[0];
  const Vec<Text> items = split_lines(list);
  if (rust) {
    if (!check_rust_section(lines, rust_lines, begin, end, name, out, line)) {
      return VH_ERROR;
    }
    // rustc takes a lone carriage return in a doc comment for an error.
    for (size_t i = 0; i < items.size(); ++i) {
      if (content_of(items[i]).find('\r') != npos) {
        say(out, name,
            ": the feature list holds a carriage return inside a line, which "
            "a Rust doc comment cannot hold; take it out of the manifest's ## "
            "and #! comments");
        return VH_ERROR;
      }
    }
  }
  // The list's lines, those of blanks only written empty: Markdown reads
  // both as a blank line, and editors strip such blanks. In a Rust file
  // each line follows the marker line's prefix, with which rustdoc gives
  // the block the shape of the macro's expansion; a blank line is the bare
  // `//!` or `///`. Each line ends as the begin marker's line does. No line
  // may read as a marker, which the next sync would take for one.
  const Text bare = begin.lead;
  const Text eol = begin.crlf ? Text("\r\n") : Text("\n");
  String block;
  for (size_t i = 0; i < items.size(); ++i) {
    const Text item = items[i];
    const size_t from = block.size();
    if (blank(item)) {
      say(block, bare, eol);
    } else if (item.ends_with("\n")) {
      say(block, begin.prefix(), item.sub(0, item.size - 1), eol);
    } else {
      say(block, begin.prefix(), item);
    }
    const Text written = block.text().sub(from);
    const RustLine r = rust_line(written, Start::Code);
    const Text candidate = marker_text(written, rust ? &r : nullptr);
    if (candidate == kBeginMarker || candidate == kEndMarker) {
      say(out, "line ", i + 1, " of the feature list reads as a marker (`",
          candidate, "`), which the next sync would take for one of ", name,
          "'s own; change the manifest's ## or #! comment that gives it, e.g. "
          "put the marker in backticks");
      line = i + 1;
      return VH_ERROR;
    }
  }
  if (rust ? block.size() != 0 && !block.text().ends_with("\n")
           : !block.text().ends_with("\n")) {
    block.append(eol);
  }
  // The section is current when its lines are the block's, a line of
  // blanks (after the lead) matching a bare one.
  const Vec<Text> have =
      split_lines(file.sub(begin.after, end.start - begin.after));
  const Vec<Text> want = split_lines(block.text());
  bool current = have.size() == want.size();
  for (size_t i = 0; current && i < have.size(); ++i) {
    current = have[i] == want[i] ||
              (have[i].starts_with(bare) && want[i].starts_with(bare) &&
               blank(have[i].sub(bare.size)) && blank(want[i].sub(bare.size)) &&
               line_end(have[i]) == line_end(want[i]));
  }
  if (current) {
    out.append(file);
    return VH_CURRENT;
  }
  // The begin marker's line ends with a line feed: the end marker follows.
  say(out, file.sub(0, begin.after), block.text(), file.sub(end.start));
  return VH_OK;
}

}  // namespace
}  // namespace varnhold

extern "C" vh_result vh_splice(const char* file, size_t file_len,
                               const char* list, size_t list_len,
                               const char* name, size_t name_len,
                               const char* rerun, size_t rerun_len,
                               int syntax) noexcept {
  using varnhold::Text;
  varnhold::String out;
  size_t line = 0;
  int status = VH_ERROR;
  if (syntax == VH_MARKDOWN || syntax == VH_RUST) {
    status = varnhold::splice(Text(file, file_len), Text(list, list_len),
                              Text(name, name_len), Text(rerun, rerun_len),
                              syntax == VH_RUST, out, line);
  } else {
    out.append(
        "vh_splice: the syntax is neither VH_MARKDOWN (0) nor VH_RUST (1)");
  }
  const size_t len = out.size();
  return vh_result{status, out.release(), len, line};
}
