// The manifest scanner: lines, balanced values, the line loop that pairs
// documentation comments with features, the probe, and the list renderer.
#include "plain.h"

namespace varnhold {
namespace plain {

namespace {

// The text after the first occurrence of `needle`; false when there is none.
bool after(Text s, Text needle, Text& rest) {
  const std::size_t at = s.find(needle);
  if (at == npos) return false;
  rest = s.sub(at + needle.size);
  return true;
}

// Splits off the next line at LF; false at the end of the text. The CR before
// the LF stays on the line: every caller trims it away.
inline bool next_raw_line(Text& rest, Text& line) {
  if (rest.empty()) return false;
  const char* lf = find_line_feed(rest.data, rest.end());
  if (lf == rest.end()) {
    line = rest;
    rest = Text(rest.end(), 0);
    return true;
  }
  const std::size_t n = static_cast<std::size_t>(lf - rest.data);
  line = Text(rest.data, n);
  rest.drop_front(n + 1);
  return true;
}

// Appends a blank (when `space` is set), `rest` and a line feed.
void append_line(Buffer& to, bool space, Text rest) {
  char* p = to.extend((space ? 1 : 0) + rest.size + 1);
  if (!p) return;
  if (space) *p++ = ' ';
  copy_bytes(p, rest.data, rest.size);
  p[rest.size] = '\n';
}

// The bytes that the value reader acts on, in or out of a string; all others
// are passed over.
struct ValueBytes {
  bool special[256] = {};
  bool string_end[256] = {};  // inside a string
  constexpr ValueBytes() {
    const char bytes[] = "\"'\\#[{]}";
    for (std::size_t i = 0; i + 1 < sizeof bytes; ++i) {
      special[static_cast<unsigned char>(bytes[i])] = true;
    }
    string_end[static_cast<unsigned char>('"')] = true;
    string_end[static_cast<unsigned char>('\'')] = true;
    string_end[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr ValueBytes kValueBytes;

// Marks the quotes, apostrophes and backslashes among eight bytes.
inline std::uint64_t string_ends(std::uint64_t word) {
  const std::uint64_t ones = 0x0101010101010101ull;
  return zero_byte(word ^ (ones * '"')) | zero_byte(word ^ (ones * '\'')) |
         zero_byte(word ^ (ones * '\\'));
}

}  // namespace

// ------------------------------------------------------------------- lines

// ------------------------------------------------------------ balanced values

Balance get_balanced(Text first, Lines& lines, Buffer& joined, Text& value) {
  std::size_t depth = 0;
  bool in_string = false;
  bool started = false;
  bool is_joined = false;
  joined.clear();
  Text piece = first;
  for (;;) {
    // A backslash skips the byte after it; the escape ends with the piece.
    // Inside a string only quotes and backslashes count, so each state has
    // a loop of its own.
    const unsigned char* const p =
        reinterpret_cast<const unsigned char*>(piece.data);
    const std::size_t n = piece.size;
    std::size_t i = 0;
    if (in_string) goto inside;
  outside:
    for (; i < n; ++i) {
      const unsigned char c = p[i];
      if (!kValueBytes.special[c]) continue;
      if (c == '"') {
        in_string = true;
        ++i;
        goto inside;
      }
      if (c == '#') goto cut;
      if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        if (depth == 0) return Balance::Unbalanced;
        --depth;
      } else if (c == '\\') {
        ++i;
      }
    }
    goto cut;
  inside:
    while (i < n) {
      // Eight bytes at a time while none of them is a quote, an apostrophe
      // or a backslash; then straight to the first one that is.
      if (n - i >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        const std::uint64_t ends = string_ends(word);
        if (ends == 0) {
          i += 8;
          continue;
        }
        i += bytes_before_mark(ends);
        while (!kValueBytes.string_end[p[i]]) ++i;
      }
      const unsigned char c = p[i];
      if (c == '"' || c == '\'') {
        in_string = false;
        ++i;
        goto outside;
      }
      i += c == '\\' ? 2 : 1;
    }
  cut:
    piece = piece.sub(0, i);
    if (!started) {
      value = piece;
      started = !piece.empty();
    } else {
      if (!is_joined) {
        joined.append(value);
        is_joined = true;
      }
      joined.append(piece);
      value = joined.text();
    }
    if (depth == 0) return Balance::Ok;
    if (!lines.next(piece)) return Balance::OpenAtEnd;
  }
}

bool is_optional_dependency(Text value) {
  Text rest;
  if (!after(value, "optional", rest)) return false;
  Text v = trim(rest);
  if (!v.starts_with("=")) return false;
  return trim(v.sub(1)).starts_with("true");
}

// ------------------------------------------------------------------ scanning

Scan::~Scan() {
  for (std::size_t i = 0; i < kept.size(); ++i) std::free(kept[i]);
}

namespace {

int compare_names(const void* a, const void* b) {
  const Text& x = *static_cast<const Text*>(a);
  const Text& y = *static_cast<const Text*>(b);
  const std::size_t n = x.size < y.size ? x.size : y.size;
  const int c = n == 0 ? 0 : std::memcmp(x.data, y.data, n);
  if (c != 0) return c;
  return x.size < y.size ? -1 : x.size > y.size ? 1 : 0;
}

// Sorts the default names and drops repeats.
void settle_names(Array<Text>& names) {
  if (names.size() < 2) return;
  std::qsort(names.data(), names.size(), sizeof(Text), compare_names);
  std::size_t kept = 1;
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (names[i] != names[kept - 1]) names[kept++] = names[i];
  }
  names.shrink_to(kept);
}

// Adds the names of a `default = [...]` value; false when it is no list.
// Repeats are dropped whenever the list has doubled, so a name listed many
// times is not held many times.
bool add_default_list(Text value, Array<Text>& out) {
  std::size_t settled = out.size();
  Text v = trim(value);
  if (!v.starts_with("[")) return false;
  v.drop_front(1);
  if (!v.ends_with("]")) return false;
  v.drop_back(1);
  for (;;) {
    const std::size_t comma = v.find(',');
    Text piece = trim(v.sub(0, comma));
    while (!piece.empty() && (piece.front() == '"' || piece.front() == '\'')) {
      piece.drop_front(1);
    }
    while (!piece.empty() && (piece.back() == '"' || piece.back() == '\'')) {
      piece.drop_back(1);
    }
    piece = trim(piece);
    if (!piece.empty()) {
      out.push(piece);
      if (out.size() >= 2 * settled + 64) {
        settle_names(out);
        settled = out.size();
      }
    }
    if (comma == npos) return true;
    v.drop_front(comma + 1);
  }
}

Text strip_double_quotes(Text key) {
  while (!key.empty() && key.front() == '"') key.drop_front(1);
  while (!key.empty() && key.back() == '"') key.drop_back(1);
  return key;
}

// The scan state that only the line loop needs.
class LineLoop {
 public:
  LineLoop(Text text, Scan& scan, const ScanObserver* observer)
      : lines_(text), scan_(scan), observer_(observer) {}

  void run();

 private:
  bool out_of_memory() const {
    return oom_ || scan_.entries.failed() || scan_.notes.failed() ||
           scan_.defaults.failed() || scan_.kept.failed() || joined_.failed();
  }
  // Ends the scan with the message that the pieces make up.
  void fail(std::size_t line, Text a, Text b = Text(), Text c = Text(),
            Text d = Text()) {
    scan_.error.append(a);
    scan_.error.append(b);
    scan_.error.append(c);
    scan_.error.append(d);
    scan_.error_line = line != 0 ? line : lines_.line_number();
    scan_.entries.clear();
    scan_.outcome = out_of_memory() || scan_.error.failed()
                        ? Outcome::OutOfMemory
                        : Outcome::Failed;
  }
  void record(Text name, std::size_t line) {
    Feature f;
    f.name = name;
    f.top_at = scan_.top_at;
    f.top_size = scan_.top_size;
    f.comment_at = scan_.comment_at;
    f.comment_size = scan_.comment_size;
    f.line = line;
    scan_.entries.push(f);
    scan_.names_size += name.size;
    scan_.top_size = 0;
    scan_.comment_size = 0;
  }
  // A joined `default` value is kept for the names that point into it.
  bool keep_value(Text& value) {
    char* copy = static_cast<char*>(std::malloc(value.size + 1));
    if (copy) scan_.kept.push(copy);
    if (!copy || scan_.kept.failed()) {
      std::free(copy);
      oom_ = true;
      return false;
    }
    if (value.size != 0) std::memcpy(copy, value.data, value.size);
    value = Text(copy, value.size);
    return true;
  }

  Lines lines_;
  Scan& scan_;
  const ScanObserver* observer_;
  Buffer joined_;
  bool oom_ = false;
};

void LineLoop::run() {
  Scan& scan = scan_;
  Text current_table;
  bool in_features = false;
  bool in_dependencies = false;
  Text line;
  while (lines_.next(line)) {
    const bool pending = scan.comment_size != 0;
    // The lines left here that begin with "#" go on with "#" or "!".
    if (line[0] == '#' && line[1] == '!') {
      const Text rest = line.sub(2);
      if (!rest.empty() && rest[0] != ' ') continue;
      if (pending) {
        return fail(0, "Cannot mix ## and #! comments between features.");
      }
      if (scan.top_size == 0) {
        scan.top_at = scan.notes.size();
        if (scan.entries.size() != 0) scan.notes.append('\n');
      }
      append_line(scan.notes, false, rest);
      scan.top_size = scan.notes.size() - scan.top_at;
    } else if (line[0] == '#') {
      const Text rest = line.sub(2);
      if (!rest.empty() && rest[0] != ' ') continue;
      if (!pending) {
        scan.comment_line = lines_.line_number();
        scan.comment_at = scan.notes.size();
      }
      append_line(scan.notes, true, rest);
      scan.comment_size = scan.notes.size() - scan.comment_at;
    } else if (line[0] == '[') {
      const Text rest = line.sub(1);
      const std::size_t close = rest.find(']');
      if (close == npos) {
        return fail(0, "Parse error while parsing line: ", line);
      }
      current_table = trim_fast(rest.sub(0, close));
      in_features = current_table == "features";
      in_dependencies = current_table.ends_with("dependencies");
      const std::size_t at = lines_.line_number();
      if (observer_ && observer_->header) {
        observer_->header(observer_->context, current_table, at, pending);
      }
      if (!pending) continue;
      const std::size_t dot = current_table.rfind('.');
      if (dot == npos ||
          !trim(current_table.sub(0, dot)).ends_with("dependencies")) {
        return fail(0, "Not a feature: `", line, "`");
      }
      record(trim(current_table.sub(dot + 1)), at);
    } else if (const std::size_t eq = line.find('='); eq != npos) {
      const std::size_t at = lines_.line_number();
      const Text key = strip_double_quotes(trim_fast(line.sub(0, eq)));
      Text value;
      const Balance balance =
          get_balanced(line.sub(eq + 1), lines_, joined_, value);
      if (joined_.failed()) return fail(0, "");
      if (balance != Balance::Ok) {
        return fail(balance == Balance::OpenAtEnd ? at : 0,
                    "Parse error while parsing value ", key,
                    ": unbalanced source");
      }
      if (in_features && key == "default") {
        const bool joined = value.data == joined_.data() && !value.empty();
        if (joined && !keep_value(value)) return fail(0, "");
        if (!add_default_list(value, scan.defaults)) {
          return fail(0, "Parse error while parsing dependency ", key);
        }
      }
      if (observer_ && observer_->key) {
        observer_->key(observer_->context, current_table, key, value, at,
                       pending);
      }
      if (!pending) continue;
      if (in_dependencies) {
        if (!is_optional_dependency(value)) {
          return fail(0, "Dependency ", key, " is not an optional dependency");
        }
      } else if (!in_features) {
        return fail(
            0, "Comment cannot be associated with a feature: \"",
            trim(Text(scan.notes.data() + scan.comment_at, scan.comment_size)),
            "\"");
      }
      record(key, at);
    }
  }
  settle_names(scan.defaults);
  scan.outcome = out_of_memory() ? Outcome::OutOfMemory : Outcome::Ok;
}

}  // namespace

void scan_manifest(Text text, Scan& scan, const ScanObserver* observer) {
  // Documented features take some 100 bytes of manifest each.
  scan.entries.reserve(text.size / 96 + 4);
  scan.notes.reserve(text.size / 4 + 64);
  LineLoop(text, scan, observer).run();
}

// ---------------------------------------------------------------------- probe

bool has_doc_comments(Text text) {
  // Lines are trimmed at their start only: white space at a line's end can
  // neither be nor hide a "#", a backslash or a double quote, and the marker
  // test below trims the end itself.
  Text rest = text;
  Text line;
  auto next_line = [&]() {
    if (!next_raw_line(rest, line)) return false;
    line = trim_start_fast(line);
    return true;
  };
  auto cut_at_hash = [](Text s) { return s.sub(0, s.find('#')); };
  while (next_line()) {
    if (!line.empty() && line[0] == '#') {
      // "## " or "#! " with something after the blank, once trimmed.
      if (line.size >= 3 && (line[1] == '#' || line[1] == '!') &&
          line[2] == ' ' && trim_end_fast(line).size > 3) {
        return true;
      }
      continue;
    }
    // Does the line hold `"""` before its first "#"?
    std::size_t open = npos;
    for (std::size_t i = 0; i < line.size && line[i] != '#'; ++i) {
      if (line[i] == '"' && i + 2 < line.size && line[i + 1] == '"' &&
          line[i + 2] == '"') {
        open = i;
        break;
      }
    }
    if (open == npos) continue;
    // Walk the string that opened on this line until it closes; the text
    // after the delimiter is still cut at the line's first "#".
    Text r = cut_at_hash(line.sub(open + 3));
    for (;;) {
      if (const std::size_t bs = r.find('\\'); bs != npos) {
        r.drop_front(bs + 1);
        if (!r.empty() && (r[0] == '\\' || r[0] == '"')) r.drop_front(1);
        continue;
      }
      Text closed;
      if (after(r, "\"\"\"", closed)) {
        Text s = closed;
        while (!s.empty() && s[0] == '"') s.drop_front(1);
        s = cut_at_hash(s);
        Text reopened;
        if (after(s, "\"\"\"", reopened)) {
          r = reopened;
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

}  // namespace plain
}  // namespace varnhold
