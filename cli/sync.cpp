// `varnhold sync`: the feature list section of a README, the diff that
// `--check` shows, and the write that never leaves half a file behind.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli.h"

namespace varnhold::cli {

namespace {

// One line of a text, its line feed (if any) included.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    std::size_t len = lf == std::string_view::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(0, len));
    text.remove_prefix(len);
  }
  return lines;
}

// The line without its line end and trailing blanks, and without up to
// three leading spaces (more make it an indented code block in Markdown).
std::string_view marker_candidate(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' ||
                           line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  for (int i = 0; i < 3 && !line.empty() && line[0] == ' '; ++i) {
    line.remove_prefix(1);
  }
  return line;
}

// Follows fenced code blocks, in which marker lines are only examples.
class Fences {
 public:
  // True when `line` (as from marker_candidate) is inside a fence or opens
  // or closes one.
  bool fenced(std::string_view line) {
    std::size_t run = 0;
    if (!line.empty() && (line[0] == '`' || line[0] == '~')) {
      run = line.find_first_not_of(line[0]);
      if (run == std::string_view::npos) run = line.size();
    }
    if (fence_ == 0) {
      if (run >= 3) {
        fence_char_ = line[0];
        fence_ = run;
        return true;
      }
      return false;
    }
    if (run >= fence_ && line[0] == fence_char_ &&
        line.find_first_not_of(" \t", run) == std::string_view::npos) {
      fence_ = 0;
    }
    return true;
  }

 private:
  std::size_t fence_ = 0;
  char fence_char_ = 0;
};

struct Marker {
  std::size_t line = 0;   // 1-based
  std::size_t start = 0;  // offset of the line in the file
  std::size_t after = 0;  // offset just past its line feed
  bool crlf = false;
  // Rust: the line's indentation and `//!` or `///` (the lead), and the
  // blanks after it; the list's lines are written after both.
  std::string_view lead;
  std::string_view gap;
};

std::string quoted(std::string_view s) { return "`" + std::string(s) + "`"; }

// True for a line of spaces and tabs only, with its line end.
bool blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// True when two lines end alike: both with CR LF, both with LF, or neither.
bool ends_like(std::string_view a, std::string_view b) {
  auto end = [](std::string_view s) {
    if (s.size() >= 2 && s.substr(s.size() - 2) == "\r\n") return 2;
    return !s.empty() && s.back() == '\n' ? 1 : 0;
  };
  return end(a) == end(b);
}

// The line without its line end.
std::string_view content_of(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view trim_blanks(std::string_view s) {
  std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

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
std::vector<Start> line_starts(std::string_view s) {
  std::vector<Start> starts{Start::Code};
  auto at = [&](std::size_t k) { return k < s.size() ? s[k] : '\0'; };
  enum class In { Code, Block, Str, Raw } in = In::Code;
  std::size_t depth = 0;   // of nested block comments
  std::size_t hashes = 0;  // that end the raw string
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\n') {
      starts.push_back(in == In::Code    ? Start::Code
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
        if (c == '"' && s.substr(i + 1, hashes) == std::string(hashes, '#')) {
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
      while (i < s.size() && s[i] != '\n') ++i;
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
      std::size_t k = i + 1;
      if (at(k) == '\\') {
        k += 2;
        while (k < s.size() && s[k] != '\'' && s[k] != '\n') ++k;
        i = at(k) == '\'' ? k + 1 : k;
      } else {
        if (k < s.size() && s[k] != '\n') ++k;
        while (k < s.size() &&
               (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) {
          ++k;
        }
        i = at(k) == '\'' ? k + 1 : i + 1;
      }
    } else if (ident_byte(c)) {
      std::size_t j = i;
      while (j < s.size() && ident_byte(s[j])) ++j;
      const std::string_view word = s.substr(i, j - i);
      std::size_t k = j;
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
  bool doc = false;       // a `//!` or `///` comment that starts the line
  bool code = false;      // code, which ends a doc comment
  std::string_view lead;  // doc: the indentation and `//!` or `///`
  std::string_view body;  // doc: the rest, without the line end
};

RustLine rust_line(std::string_view line, Start start) {
  RustLine r;
  const std::string_view text = content_of(line);
  const std::size_t indent =
      std::min(text.find_first_not_of(" \t"), text.size());
  const std::string_view rest = text.substr(indent);
  if (start == Start::Literal) {
    r.code = true;
  } else if (start == Start::Code) {
    const bool inner = rest.rfind("//!", 0) == 0;
    const bool outer = rest.rfind("///", 0) == 0 && rest.rfind("////", 0) != 0;
    if (inner || outer) {
      r.doc = true;
      r.lead = text.substr(0, indent + 3);
      r.body = text.substr(indent + 3);
    }
    r.code = !rest.empty() && rest[0] != '#' && rest.rfind("//", 0) != 0 &&
             rest.rfind("/*", 0) != 0;
  }
  return r;
}

// How a prefix reads in a message, its blanks visible.
std::string shown_prefix(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

std::string blanks(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " blank" : " blanks");
}

// The checks that make the section of a Rust file safe to replace and
// render as the macro's expansion does; an error message, or empty.
std::string check_rust_section(const std::vector<std::string_view>& lines,
                               const std::vector<RustLine>& rust,
                               const Marker& begin, const Marker& end,
                               const std::string& name) {
  const std::string at = name + ":";
  if (begin.lead != end.lead || begin.gap != end.gap) {
    return at + std::to_string(end.line) + ": the " + quoted(kEndMarker) +
           " line begins with " +
           shown_prefix(std::string(end.lead) + std::string(end.gap)) +
           " and the " + quoted(kBeginMarker) + " line (line " +
           std::to_string(begin.line) + ") with " +
           shown_prefix(std::string(begin.lead) + std::string(begin.gap)) +
           "; write both with the same prefix, in the doc comment that the "
           "list belongs to";
  }
  // Between the markers stand the list's lines; anything else would be
  // lost when they are replaced.
  for (std::size_t n = begin.line; n + 1 < end.line; ++n) {
    const RustLine& r = rust[n];
    if (r.doc ? r.lead == begin.lead : !r.code && blank(lines[n])) continue;
    return at + std::to_string(n + 1) + ": a line that is not a doc comment " +
           "line beginning with " + shown_prefix(begin.lead) +
           " stands between the varnhold lines (" + std::to_string(begin.line) +
           " and " + std::to_string(end.line) +
           "); sync replaces the lines between them, so they must all "
           "belong to that doc comment";
  }
  // rustdoc takes the fewest leading blanks of a doc comment's lines off
  // all of them: with fewer than the markers' on another line, the list
  // would come out indented. The doc comment reaches over blank lines,
  // comments and attributes, up to the code around it.
  std::size_t lo = begin.line - 1, hi = end.line - 1;
  while (lo > 0 && !rust[lo - 1].code) --lo;
  while (hi + 1 < rust.size() && !rust[hi + 1].code) ++hi;
  std::size_t fewest = begin.gap.size(), where = 0;
  for (std::size_t n = lo; n <= hi; ++n) {
    if (n + 1 > begin.line && n + 1 < end.line) continue;  // the old list
    const RustLine& r = rust[n];
    if (!r.doc || r.lead != begin.lead || trim_blanks(r.body).empty()) continue;
    const std::size_t gap =
        std::min(r.body.find_first_not_of(" \t"), r.body.size());
    if (gap < fewest) {
      fewest = gap;
      where = n + 1;
    }
  }
  if (where != 0) {
    return at + std::to_string(begin.line) + ": the varnhold lines have " +
           blanks(begin.gap.size()) + " after " +
           quoted(trim_blanks(begin.lead)) + ", and line " +
           std::to_string(where) + " of the same doc comment has " +
           std::to_string(fewest) +
           "; rustdoc takes the fewest off every line of a doc comment, "
           "which would leave the list indented by " +
           std::to_string(begin.gap.size() - fewest) +
           ". Write the varnhold lines as line " + std::to_string(where) +
           " is written";
  }
  return {};
}

// ---------------------------------------------------------------- diffing

enum class Op { Same, Removed, Added };

struct Step {
  Op op;
  std::size_t a;  // index in the old lines (the next one for Added)
  std::size_t b;  // index in the new lines (the next one for Removed)
};

// The edit steps from `a` to `b`: the common ends as they are, the middle
// by longest common subsequence (or replaced whole when it is too large to
// compare line by line).
std::vector<Step> edit_steps(const std::vector<std::string_view>& a,
                             const std::vector<std::string_view>& b) {
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
    ++tail;
  }
  std::vector<Step> steps;
  for (std::size_t i = 0; i < head; ++i) steps.push_back({Op::Same, i, i});
  const std::size_t n = a.size() - head - tail;
  const std::size_t m = b.size() - head - tail;
  constexpr std::size_t kMaxCells = std::size_t{1} << 24;
  if ((n + 1) * (m + 1) <= kMaxCells) {
    // lcs[i][j]: length of the longest common subsequence of the middle
    // parts from i and j on.
    std::vector<std::uint32_t> lcs((n + 1) * (m + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
      return lcs[i * (m + 1) + j];
    };
    for (std::size_t i = n; i-- > 0;) {
      for (std::size_t j = m; j-- > 0;) {
        at(i, j) = a[head + i] == b[head + j]
                       ? at(i + 1, j + 1) + 1
                       : std::max(at(i + 1, j), at(i, j + 1));
      }
    }
    std::size_t i = 0, j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && a[head + i] == b[head + j]) {
        steps.push_back({Op::Same, head + i++, head + j++});
      } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
        steps.push_back({Op::Removed, head + i++, head + j});
      } else {
        steps.push_back({Op::Added, head + i, head + j++});
      }
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      steps.push_back({Op::Removed, head + i, head});
    }
    for (std::size_t j = 0; j < m; ++j) {
      steps.push_back({Op::Added, head + n, head + j});
    }
  }
  for (std::size_t k = 0; k < tail; ++k) {
    steps.push_back({Op::Same, a.size() - tail + k, b.size() - tail + k});
  }
  return steps;
}

// A hunk range as unified diffs write it: "start,count", the count left out
// when it is 1, the start naming the line before when the count is 0.
std::string range(std::size_t first, std::size_t count) {
  if (count == 1) return std::to_string(first + 1);
  return std::to_string(count == 0 ? first : first + 1) + "," +
         std::to_string(count);
}

}  // namespace

Syntax syntax_of(std::string_view path) {
  const std::string_view ext = ".rs";
  return path.size() > ext.size() &&
                 path.substr(path.size() - ext.size()) == ext
             ? Syntax::Rust
             : Syntax::Markdown;
}

SectionResult replace_section(std::string_view file, std::string_view list,
                              std::string_view name, std::string_view rerun,
                              Syntax syntax) {
  SectionResult result;
  const bool rust = syntax == Syntax::Rust;
  const std::vector<std::string_view> lines = split_lines(file);
  std::vector<RustLine> rust_lines;
  if (rust) {
    const std::vector<Start> starts = line_starts(file);
    for (std::size_t n = 0; n < lines.size(); ++n) {
      rust_lines.push_back(rust_line(lines[n], starts[n]));
    }
  }
  std::vector<Marker> begins, ends;
  Fences fences;
  std::string_view fence_lead;  // Rust: the doc comment the fences are in
  // Inside the section the text is the list, whose free text may open a
  // code fence of its own: only the end marker is looked for there.
  bool inside = false;
  std::size_t offset = 0;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string_view line = lines[n];
    std::string_view candidate = marker_candidate(line);
    std::string_view fence_line = candidate;
    std::string_view lead, gap;
    bool counts = true;
    if (rust) {
      // Markers and fences count on doc comment lines only, and a code
      // block ends with the doc comment it is in.
      const RustLine& r = rust_lines[n];
      if (r.code || (r.doc && r.lead != fence_lead)) {
        fences = Fences();
        fence_lead = r.doc ? r.lead : std::string_view();
      }
      counts = r.doc;
      lead = r.lead;
      gap = r.body.substr(
          0, std::min(r.body.find_first_not_of(" \t"), r.body.size()));
      // The doc comment's own blank after `//!` or `///` is not Markdown
      // indentation; past three more, a line is an indented code block.
      std::string_view body = r.body;
      if (!body.empty() && (body[0] == ' ' || body[0] == '\t')) {
        body.remove_prefix(1);
      }
      candidate = fence_line = marker_candidate(body);
    }
    if (counts && (inside || !fences.fenced(fence_line))) {
      Marker mark{n + 1,
                  offset,
                  offset + line.size(),
                  line.size() >= 2 && line.substr(line.size() - 2) == "\r\n",
                  lead,
                  gap};
      if (candidate == kBeginMarker) {
        begins.push_back(mark);
        inside = true;
      } else if (candidate == kEndMarker) {
        ends.push_back(mark);
        if (inside) fences = Fences();
        inside = false;
      }
    }
    offset += line.size();
  }

  const std::string file_name(name);
  if (begins.empty() && ends.empty()) {
    result.no_section = true;
    const std::string indent = rust ? "    //! " : "    ";
    result.error = file_name +
                   " has no varnhold section. Put these two lines " +
                   (rust ? "in the doc comment " : "") +
                   "where the feature list belongs, each on a line of its "
                   "own:\n\n" +
                   indent + std::string(kBeginMarker) + "\n" + indent +
                   std::string(kEndMarker) + "\n\n" +
                   (rust ? "(after `///` for the docs of an item), " : "") +
                   "then run `" + std::string(rerun) + "` again.";
    return result;
  }
  if (begins.size() > 1 || ends.size() > 1) {
    const bool begin = begins.size() > 1;
    const Marker& second = begin ? begins[1] : ends[1];
    result.error = file_name + ":" + std::to_string(second.line) +
                   ": a second " + quoted(begin ? kBeginMarker : kEndMarker) +
                   " line; a file holds one varnhold section";
    return result;
  }
  if (ends.empty() || (!begins.empty() && ends[0].line < begins[0].line)) {
    result.error = file_name + ":" + std::to_string(begins[0].line) + ": " +
                   quoted(kBeginMarker) + " has no " + quoted(kEndMarker) +
                   " line after it";
    return result;
  }
  if (begins.empty()) {
    result.error = file_name + ":" + std::to_string(ends[0].line) + ": " +
                   quoted(kEndMarker) + " has no " + quoted(kBeginMarker) +
                   " line before it";
    return result;
  }

  const Marker& begin = begins[0];
  const Marker& end = ends[0];
  if (rust) {
    result.error = check_rust_section(lines, rust_lines, begin, end, file_name);
    if (!result.error.empty()) return result;
    // rustc takes a lone carriage return in a doc comment for an error.
    for (std::string_view line : split_lines(list)) {
      if (content_of(line).find('\r') != std::string_view::npos) {
        result.error = file_name +
                       ": the feature list holds a carriage return inside a "
                       "line, which a Rust doc comment cannot hold; take it "
                       "out of the manifest's ## and #! comments";
        return result;
      }
    }
  }
  // The list's lines, those of blanks only written empty: Markdown reads
  // both as a blank line, and editors strip such blanks. In a Rust file
  // each line follows the marker line's prefix, with which rustdoc gives
  // the block the shape of the macro's expansion; a blank line is the bare
  // `//!` or `///`.
  const std::string bare(begin.lead);
  const std::string prefix = bare + std::string(begin.gap);
  std::string block;
  for (std::string_view line : split_lines(list)) {
    if (blank(line)) {
      block += bare;
      block += '\n';
    } else {
      block += prefix;
      block.append(line.data(), line.size());
    }
  }
  if (rust ? !block.empty() && block.back() != '\n'
           : block.empty() || block.back() != '\n') {
    block += '\n';
  }
  if (begin.crlf) {
    std::string crlf;
    for (char c : block) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    block = std::move(crlf);
  }
  // The section is current when its lines are the block's, a line of
  // blanks (after the lead) matching a bare one.
  const std::string_view section =
      file.substr(begin.after, end.start - begin.after);
  const std::vector<std::string_view> have = split_lines(section);
  const std::vector<std::string_view> want = split_lines(block);
  result.current = have.size() == want.size();
  for (std::size_t i = 0; result.current && i < have.size(); ++i) {
    result.current =
        have[i] == want[i] ||
        (have[i].substr(0, bare.size()) == bare &&
         want[i].substr(0, bare.size()) == bare &&
         blank(have[i].substr(bare.size())) &&
         blank(want[i].substr(bare.size())) && ends_like(have[i], want[i]));
  }
  std::string& out = result.text;
  if (result.current) {
    out = std::string(file);
    result.ok = true;
    return result;
  }
  out.append(file.data(), begin.after);
  // A marker line that the file ends without a line feed still gets one.
  if (out.empty() || out.back() != '\n') out += begin.crlf ? "\r\n" : "\n";
  out += block;
  out.append(file.substr(end.start));
  result.ok = true;
  return result;
}

std::string unified_diff(std::string_view before, std::string_view after,
                         std::string_view name, bool color) {
  if (before == after) return {};
  const std::vector<std::string_view> a = split_lines(before);
  const std::vector<std::string_view> b = split_lines(after);
  const std::vector<Step> steps = edit_steps(a, b);
  constexpr std::size_t kContext = 3;

  const char* bold = color ? "\x1b[1m" : "";
  const char* cyan = color ? "\x1b[36m" : "";
  const char* red = color ? "\x1b[31m" : "";
  const char* green = color ? "\x1b[32m" : "";
  const char* reset = color ? "\x1b[0m" : "";

  std::string out;
  out += bold;
  out += "--- " + std::string(name) + reset + "\n";
  out += bold;
  out += "+++ " + std::string(name) + reset + "\n";

  auto emit = [&](char mark, const char* colour, std::string_view line) {
    out += colour;
    out += mark;
    bool has_lf = !line.empty() && line.back() == '\n';
    if (has_lf) line.remove_suffix(1);
    out.append(line.data(), line.size());
    out += *colour ? reset : "";
    out += '\n';
    if (!has_lf) out += "\\ No newline at end of file\n";
  };

  std::size_t k = 0;
  while (k < steps.size()) {
    // Find the next change; the hunk starts up to kContext lines before it.
    while (k < steps.size() && steps[k].op == Op::Same) ++k;
    if (k == steps.size()) break;
    std::size_t first = k >= kContext ? k - kContext : 0;
    // Extend over changes closer together than twice the context.
    std::size_t last = k;  // one past the last change so far
    std::size_t scan = k;
    while (scan < steps.size()) {
      if (steps[scan].op != Op::Same) {
        last = scan + 1;
        ++scan;
        continue;
      }
      std::size_t run = scan;
      while (run < steps.size() && steps[run].op == Op::Same) ++run;
      if (run == steps.size() || run - scan > 2 * kContext) break;
      scan = run;
    }
    std::size_t stop = std::min(steps.size(), last + kContext);
    std::size_t a_count = 0, b_count = 0;
    for (std::size_t s = first; s < stop; ++s) {
      if (steps[s].op != Op::Added) ++a_count;
      if (steps[s].op != Op::Removed) ++b_count;
    }
    out += cyan;
    out += "@@ -" + range(steps[first].a, a_count) + " +" +
           range(steps[first].b, b_count) + " @@";
    out += reset;
    out += '\n';
    for (std::size_t s = first; s < stop; ++s) {
      const Step& step = steps[s];
      switch (step.op) {
        case Op::Same:
          emit(' ', "", a[step.a]);
          break;
        case Op::Removed:
          emit('-', red, a[step.a]);
          break;
        case Op::Added:
          emit('+', green, b[step.b]);
          break;
      }
    }
    k = stop;
  }
  return out;
}

namespace {

// Holds back, while it lives, the signals that end a process from outside,
// so that the temporary file is renamed or removed before one of them takes
// effect (when the guard ends). No handler is needed, so no state is shared
// with one. SIGXFSZ, raised by a write past the file-size limit, is held as
// well: that write then fails with EFBIG, which is reported instead.
class HeldSignals {
 public:
  HeldSignals() {
    sigemptyset(&held_);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2,
                    SIGXCPU, SIGXFSZ}) {
      sigaddset(&held_, sig);
    }
    ::pthread_sigmask(SIG_BLOCK, &held_, &old_);
  }
  ~HeldSignals() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

  // Takes back the SIGXFSZ of a write that failed with EFBIG, which would
  // otherwise end the process when the guard ends.
  void drop_file_size_signal() {
    sigset_t pending;
    if (sigismember(&old_, SIGXFSZ) == 1 || ::sigpending(&pending) != 0 ||
        sigismember(&pending, SIGXFSZ) != 1) {
      return;
    }
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, SIGXFSZ);
    int sig = 0;
    ::sigwait(&one, &sig);
  }

 private:
  sigset_t held_;
  sigset_t old_;
};

std::string octal_mode(mode_t mode) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%04o",
                static_cast<unsigned>(mode & 07777));
  return buffer;
}

// The temporary file's part of write_atomically: from its creation to the
// rename over `target` or its removal, with the signals held. An error
// message, or empty.
std::string replace_by_temporary(const std::string& target,
                                 const struct stat& old, std::string_view text,
                                 const std::string& shown) {
  const std::size_t slash = target.rfind('/');
  std::string temp = target.substr(0, slash + 1) + "." +
                     target.substr(slash + 1) + ".varnhold-XXXXXX";
  auto failed = [&](const std::string& what, int code,
                    const std::string& why = "") {
    return what + ": " + std::strerror(code) + why + "; " + shown +
           " is unchanged";
  };

  HeldSignals held;
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    return failed("can't create a temporary file beside " + shown, errno);
  }
  const std::string temp_shown = display_path(temp);
  auto abandon = [&](const std::string& what, const std::string& why = "") {
    const int code = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return failed(what, code, why);
  };

  struct stat made;
  if (::fstat(fd, &made) != 0) {
    return abandon("can't read the owner of " + temp_shown);
  }
  // The owner first: a change of owner clears the set-user-ID and
  // set-group-ID bits, which the mode then sets again.
  if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    return abandon("can't give the new " + shown + " the owner and group of " +
                   "the old one (user " + std::to_string(old.st_uid) +
                   ", group " + std::to_string(old.st_gid) + ")");
  }
  if (::fchmod(fd, old.st_mode & 07777) != 0) {
    return abandon("can't set the permissions of " + temp_shown);
  }
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EFBIG) {
        held.drop_file_size_signal();
        struct rlimit limit;
        const bool limited = ::getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
                             limit.rlim_cur != RLIM_INFINITY &&
                             text.size() > limit.rlim_cur;
        errno = EFBIG;
        return abandon("can't write the new " + shown,
                       limited ? " (its " + std::to_string(text.size()) +
                                     " bytes pass the file-size limit, "
                                     "`ulimit -f`)"
                               : "");
      }
      return abandon("can't write " + temp_shown);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return abandon("can't write " + temp_shown);
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return failed("can't write " + temp_shown, code);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return failed("can't replace " + shown, code);
  }
  return {};
}

}  // namespace

WriteResult write_atomically(const std::string& path, std::string_view text) {
  WriteResult result;
  const std::string shown = display_path(path);
  // Write beside the file itself, so that a link to it stays a link.
  std::string target = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  // The new file takes the place of this one, with its owner and mode; a
  // file that its owner made read-only is not replaced, whoever runs this.
  struct stat old;
  if (::stat(target.c_str(), &old) != 0) {
    result.error = "can't read the owner and permissions of " + shown + ": " +
                   std::strerror(errno) + "; it is unchanged";
    return result;
  }
  if ((old.st_mode & S_IWUSR) == 0) {
    result.error = shown + " is read-only (mode " + octal_mode(old.st_mode) +
                   "): its owner has no write permission, so it is left as "
                   "it is; `chmod u+w " +
                   shown + "` lets sync update it";
    return result;
  }
  result.error = replace_by_temporary(target, old, text, shown);
  if (!result.error.empty()) return result;
  // Make the rename itself durable; a failure here loses nothing written.
  const std::size_t slash = target.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "." : target.substr(0, slash + 1);
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  result.ok = true;
  return result;
}

}  // namespace varnhold::cli
