// The splice of `sync`: the feature list put between the marker lines of a
// README, or of a Rust file's `//!` or `///` doc comment, with the checks
// that keep the file readable by the next sync and, in Rust, by rustdoc.
#include "splice.h"

#include "command.h"

namespace varnhold {
namespace {

// True when every byte of `s` is one of `set`.
bool only(Text s, Text set) {
  for (size_t i = 0; i < s.size; ++i) {
    if (set.find(s[i]) == npos) return false;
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

// The line without its trailing blanks, and without up to three leading
// spaces (more make it an indented code block in Markdown).
Text marker_candidate(Text line) {
  while (line.size && blank(line.sub(line.size - 1))) --line.size;
  for (int i = 0; i < 3 && line.size && line[0] == ' '; ++i) line = line.sub(1);
  return line;
}

// Follows fenced code blocks, in which marker lines are only examples.
struct Fence {
  size_t run = 0;  // the length of the open fence, 0 outside one
  char mark = 0;   // its '`' or '~'

  // True when `line` (as from marker_candidate) is inside a fence or opens
  // or closes one.
  bool covers(Text line) {
    size_t n = 0;
    if (line.size && (line[0] == '`' || line[0] == '~')) {
      while (n < line.size && line[n] == line[0]) ++n;
    }
    if (run == 0) {
      if (n < 3) return false;
      mark = line[0];
      run = n;
    } else if (n >= run && line[0] == mark && only(line.sub(n), " \t")) {
      run = 0;
    }
    return true;
  }
};

// ------------------------------------------------------------ Rust files

// What a line of a Rust source starts in: code, a block comment, a string
// or a raw string. Only in code is a `//!` or `///` at the start of a line
// a doc comment; in the others it is text.
enum class In { Code, Block, Str, Raw };

bool ident_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
         (u >= '0' && u <= '9') || u == '_' || u >= 0x80;
}

// Where each line of a Rust source starts.
Vec<In> line_starts(Text s) {
  Vec<In> starts;
  starts.push(In::Code);
  auto at = [&](size_t k) { return k < s.size ? s[k] : '\0'; };
  In in = In::Code;
  size_t depth = 0;   // of nested block comments
  size_t hashes = 0;  // that end the raw string
  for (size_t i = 0; i < s.size;) {
    const char c = s[i], next = at(i + 1);
    if (c == '\n') {
      starts.push(in);
      ++i;
    } else if (in == In::Block) {
      const bool opens = c == '/' && next == '*';
      const bool closes = c == '*' && next == '/';
      if (opens) ++depth;
      if (closes && --depth == 0) in = In::Code;
      i += opens || closes ? 2 : 1;
    } else if (in == In::Str) {
      // A backslash escapes the next byte; before a line end it only
      // joins the lines, and the line end still counts.
      if (c == '"') in = In::Code;
      i += c == '\\' && next != '\n' ? 2 : 1;
    } else if (in == In::Raw) {
      const Text end = s.sub(i + 1, hashes);
      const bool ends = c == '"' && end.size == hashes && only(end, "#");
      if (ends) in = In::Code;
      i += ends ? 1 + hashes : 1;
    } else if (c == '/' && next == '/') {
      while (i < s.size && s[i] != '\n') ++i;
    } else if (c == '/' && next == '*') {
      in = In::Block;  // which reads its `/*` as it does a nested one's
      depth = 0;
    } else if (c == '"') {
      in = In::Str;
      ++i;
    } else if (c == '\'') {
      // A character literal, or a lifetime or label, which has no closing
      // quote after its first character.
      size_t k = i + 1;
      if (next == '\\') {
        k += 2;
        while (k < s.size && s[k] != '\'' && s[k] != '\n') ++k;
        i = at(k) == '\'' ? k + 1 : k;
      } else {
        if (k < s.size && s[k] != '\n') ++k;
        while (k < s.size && is_continuation(s[k])) ++k;
        i = at(k) == '\'' ? k + 1 : i + 1;
      }
    } else if (ident_byte(c)) {
      size_t j = i;
      while (j < s.size && ident_byte(s[j])) ++j;
      const Text word = s.sub(i, j - i);
      size_t k = j;
      while (at(k) == '#') ++k;
      i = j;
      if ((word == "r" || word == "br" || word == "cr") && at(k) == '"') {
        in = In::Raw;
        hashes = k - j;
        i = k + 1;
      }
    } else {
      ++i;
    }
  }
  return starts;
}

// ----------------------------------------------------------------- splice

// A line of the file as sync sees it. In a README every line may hold a
// marker; in a Rust file, only a `//!` or `///` comment that starts a line.
struct FileLine {
  Text all;           // the line with its line end
  bool doc = false;   // a line that may hold a marker
  bool code = false;  // Rust: code, which ends a doc comment
  Text lead;          // Rust: the indentation and `//!` or `///`
  Text gap;           // Rust: the blanks after the lead
  // The Markdown of the line, which a marker or a fence is read from,
  // without the line end; in Rust, the rest of the line after the comment's
  // own blank, which is not Markdown indentation (past three more, a line
  // is an indented code block).
  Text markdown;

  // The lead and the gap, which follow each other in the line; the list's
  // lines are written after both.
  Text prefix() const { return Text(lead.data, lead.size + gap.size); }
};

FileLine file_line(Text all, In start, bool rust) {
  FileLine l;
  l.all = all;
  const Text text = content_of(all);
  if (!rust) {
    l.doc = true;
    l.markdown = text;
    return l;
  }
  if (start != In::Code) {
    l.code = start != In::Block;  // a line in a string literal
    return l;
  }
  const size_t indent = leading_blanks(text);
  const Text rest = text.sub(indent);
  l.doc = rest.starts_with("//!") ||
          (rest.starts_with("///") && !rest.starts_with("////"));
  l.code = !rest.empty() && rest[0] != '#' && !rest.starts_with("//") &&
           !rest.starts_with("/*");
  if (l.doc) {
    const Text body = text.sub(indent + 3);
    l.lead = text.sub(0, indent + 3);
    l.gap = body.sub(0, leading_blanks(body));
    l.markdown = body.sub(l.gap.empty() ? 0 : 1);
  }
  return l;
}

Vec<FileLine> file_lines(Text text, bool rust) {
  const Vec<In> starts = rust ? line_starts(text) : Vec<In>();
  const Vec<Text> all = split_lines(text);
  Vec<FileLine> lines;
  for (size_t n = 0; n < all.size(); ++n) {
    lines.push(file_line(all[n], rust ? starts[n] : In::Code, rust));
  }
  return lines;
}

// "NAME:LINE: " and the pieces of the message in `out`, its line in `line`.
template <typename... Pieces>
int fail(String& out, size_t& line, Text name, size_t at,
         const Pieces&... pieces) {
  append_all(out, name, ":", at, ": ", pieces...);
  line = at;
  return VH_ERROR;
}

// The checks that make the section of a Rust file between the lines of its
// markers, `b` and `e`, safe to replace and render as the macro's expansion
// does. A prefix is shown in quotes, its blanks visible.
int check_rust_section(const Vec<FileLine>& lines, size_t b, size_t e,
                       Text name, String& out, size_t& line) {
  const FileLine& begin = lines[b];
  const FileLine& end = lines[e];
  if (begin.lead != end.lead || begin.gap != end.gap) {
    return fail(out, line, name, e + 1, "the `", kEndMarker,
                "` line begins with \"", end.prefix(), "\" and the `",
                kBeginMarker, "` line (line ", b + 1, ") with \"",
                begin.prefix(),
                "\"; write both with the same prefix, in the doc comment "
                "that the list belongs to");
  }
  // Between the markers stand the list's lines; anything else would be
  // lost when they are replaced.
  for (size_t n = b + 1; n < e; ++n) {
    const FileLine& l = lines[n];
    if (l.doc ? l.lead == begin.lead : !l.code && blank(l.all)) continue;
    return fail(out, line, name, n + 1,
                "a line that is not a doc comment line beginning with \"",
                begin.lead, "\" stands between the varnhold lines (", b + 1,
                " and ", e + 1,
                "); sync replaces the lines between them, so they must all "
                "belong to that doc comment");
  }
  // rustdoc takes the fewest leading blanks of a doc comment's lines off
  // all of them: with fewer than the markers' on another line, the list
  // would come out indented. The doc comment reaches over blank lines,
  // comments and attributes, up to the code around it.
  size_t lo = b, hi = e;
  while (lo > 0 && !lines[lo - 1].code) --lo;
  while (hi + 1 < lines.size() && !lines[hi + 1].code) ++hi;
  size_t fewest = begin.gap.size, where = 0;
  for (size_t n = lo; n <= hi; ++n) {
    const FileLine& l = lines[n];
    if (n > b && n < e) continue;  // the old list
    if (!l.doc || l.lead != begin.lead || only(l.markdown, " \t")) continue;
    if (l.gap.size < fewest) {
      fewest = l.gap.size;
      where = n + 1;
    }
  }
  if (where == 0) return VH_OK;
  const size_t gap = begin.gap.size;
  return fail(out, line, name, b + 1, "the varnhold lines have ", gap,
              gap == 1 ? " blank" : " blanks", " after `",
              begin.lead.sub(leading_blanks(begin.lead)), "`, and line ", where,
              " of the same doc comment has ", fewest,
              "; rustdoc takes the fewest off every line of a doc comment, "
              "which would leave the list indented by ",
              gap - fewest, ". Write the varnhold lines as line ", where,
              " is written");
}

}  // namespace

int splice(Text file, Text list, Text name, Text rerun, bool rust, String& out,
           size_t& line) {
  // A byte-order mark before the first line is kept, and is no part of it.
  const Vec<FileLine> lines =
      file_lines(file.sub(file.starts_with("\xEF\xBB\xBF") ? 3 : 0), rust);
  Vec<size_t> begins, ends;  // the marker lines
  Fence fence;
  Text fence_lead;  // Rust: the doc comment the fence is in
  // Inside the section the text is the list, whose free text may open a
  // code fence of its own: only the end marker is looked for there.
  bool inside = false;
  for (size_t n = 0; n < lines.size(); ++n) {
    const FileLine& l = lines[n];
    if (l.code || (l.doc && l.lead != fence_lead)) {
      // Markers and fences count on doc comment lines only, and a code
      // block ends with the doc comment it is in.
      fence = Fence();
      fence_lead = l.lead;
    }
    const Text candidate = marker_candidate(l.markdown);
    if (!l.doc || (!inside && fence.covers(candidate))) continue;
    if (candidate == kBeginMarker) {
      begins.push(n);
      inside = true;
    } else if (candidate == kEndMarker) {
      ends.push(n);
      if (inside) fence = Fence();
      inside = false;
    }
  }

  if (begins.size() == 0 && ends.size() == 0) {
    const Text indent = rust ? Text("    //! ") : Text("    ");
    append_all(out, name, " has no varnhold section. Put these two lines ",
               rust ? "in the doc comment " : "",
               "where the feature list belongs, each on a line of its "
               "own:\n\n");
    append_marker_lines(out, indent);
    append_all(out, "\n", rust ? "(after `///` for the docs of an item), " : "",
               "then run `", rerun, "` again.");
    return VH_NO_SECTION;
  }
  if (begins.size() > 1 || ends.size() > 1) {
    const bool begin = begins.size() > 1;
    return fail(out, line, name, (begin ? begins[1] : ends[1]) + 1,
                "a second `", begin ? kBeginMarker : kEndMarker,
                "` line; a file holds one varnhold section");
  }
  if (ends.size() == 0 || (begins.size() != 0 && ends[0] < begins[0])) {
    return fail(out, line, name, begins[0] + 1, "`", kBeginMarker, "` has no `",
                kEndMarker, "` line after it");
  }
  if (begins.size() == 0) {
    return fail(out, line, name, ends[0] + 1, "`", kEndMarker, "` has no `",
                kBeginMarker, "` line before it");
  }

  const size_t b = begins[0], e = ends[0];
  if (rust) {
    const int checked = check_rust_section(lines, b, e, name, out, line);
    if (checked != VH_OK) return checked;
    // rustc takes a lone carriage return in a doc comment for an error.
    for (size_t i = 0; i + 1 < list.size; ++i) {
      if (list[i] != '\r' || list[i + 1] == '\n') continue;
      append_all(out, name,
                 ": the feature list holds a carriage return inside a line, "
                 "which a Rust doc comment cannot hold; take it out of the "
                 "manifest's ## and #! comments");
      return VH_ERROR;
    }
  }
  // The list's lines, those of blanks only written empty: Markdown reads
  // both as a blank line, and editors strip such blanks. In a Rust file
  // each line follows the marker line's prefix, with which rustdoc gives
  // the block the shape of the macro's expansion; a blank line is the bare
  // `//!` or `///`. Each line ends as the begin marker's line does.
  const FileLine& begin = lines[b];
  const Text bare = begin.lead;
  const Text eol = begin.all.ends_with("\r\n") ? Text("\r\n") : Text("\n");
  const Vec<Text> items = split_lines(list);
  String block;
  for (size_t i = 0; i < items.size(); ++i) {
    const Text item = items[i];
    const bool lf = item.ends_with("\n");
    if (blank(item)) {
      append_all(block, bare, eol);
    } else {
      append_all(block, begin.prefix(), item.sub(0, item.size - lf),
                 lf ? eol : Text());
    }
  }
  if ((!rust || block.size() != 0) && !block.text().ends_with("\n")) {
    block.append(eol);
  }
  // The section is current when its lines are the block's, a line of
  // blanks (after the lead) matching a bare one; every line of the block
  // begins with the lead.
  const Vec<Text> want = split_lines(block.text());
  bool current = want.size() == e - b - 1;
  for (size_t i = 0; current && i < want.size(); ++i) {
    const Text have = lines[b + 1 + i].all;
    current = have == want[i] ||
              (have.starts_with(bare) && blank(have.sub(bare.size)) &&
               blank(want[i].sub(bare.size)) &&
               have.ends_with("\r\n") == want[i].ends_with("\r\n"));
  }
  if (current) {
    out.append(file);
    return VH_CURRENT;
  }
  // The begin marker's line ends with a line feed: the end marker follows.
  const size_t after = begin.all.data + begin.all.size - file.data;
  const size_t until = lines[e].all.data - file.data;
  append_all(out, file.sub(0, after), block.text(), file.sub(until));
  return VH_OK;
}

bool reads_as_marker(Text list_line) {
  const Text candidate = marker_candidate(list_line);
  return candidate == kBeginMarker || candidate == kEndMarker;
}

void append_marker_lines(String& out, Text indent) {
  append_all(out, indent, kBeginMarker, "\n", indent, kEndMarker, "\n");
}

}  // namespace varnhold
