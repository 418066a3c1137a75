// The standard-library interface of varnhold.h over the plain core.
#include <algorithm>
#include <new>

#include "varnhold.h"

namespace varnhold {

namespace {

// An empty view may have no address; the plain core's views always have one.
plain::Text view(std::string_view s) {
  return s.data() ? plain::Text(s.data(), s.size()) : plain::Text();
}

// Borrows the same bytes without a copy, so the result lasts no longer than what `t` points at.
std::string_view view(plain::Text t) {
  return std::string_view(t.data, t.size);
}

// The plain core notes a failed allocation in the buffer and goes on; here that state becomes an
// exception. The test comes before the copy, so a text cut short by lack of memory is not handed
// out as a result.
std::string str(const plain::Buffer& b) {
  if (b.failed()) throw std::bad_alloc();
  return std::string(b.data(), b.size());
}

}  // namespace

// ---------------------------------------------------------------- text helpers

bool is_valid_utf8(std::string_view text) {
  return plain::is_valid_utf8(view(text));
}

// Encodes into a buffer of its own first: when that fails, `str` throws before `out` is touched.
void append_utf8(std::string& out, char32_t cp) {
  plain::Buffer b;
  plain::append_utf8(b, static_cast<std::uint32_t>(cp));
  out += str(b);
}

std::string_view trim(std::string_view text) {
  return view(plain::trim(view(text)));
}
std::string_view trim_start(std::string_view text) {
  return view(plain::trim_start(view(text)));
}
std::string_view trim_end(std::string_view text) {
  return view(plain::trim_end(view(text)));
}

// ------------------------------------------------------------------ arguments

namespace {

// Lets the plain parser call a `StringValueFn`. `context` is the address of the function pointer
// rather than the pointer itself, since a function pointer has no portable conversion to `void*`.
// An empty optional becomes false and leaves `value` as it was.
bool std_string_value(void* context, plain::Text source, plain::Buffer& value) {
  const StringValueFn fn = *static_cast<const StringValueFn*>(context);
  std::optional<std::string> got = fn(view(source));
  if (!got) return false;
  value.append(view(*got));
  return true;
}

}  // namespace

// Converts the tokens, runs the plain parser and copies its answer. A rejected input comes back as
// `ok` false with a message and a token index; lack of memory throws.
ArgsResult parse_args(const Token* tokens, std::size_t count,
                      StringValueFn string_value) {
  plain::Token plain_tokens[4];
  // The array holds four tokens, yet the parser gets the full `count`, so it can still tell that
  // there are too many: with 6 tokens, 4 are converted and 6 is passed on.
  const std::size_t n = count < 4 ? count : 4;
  for (std::size_t i = 0; i < n; ++i) {
    plain_tokens[i].kind = static_cast<plain::TokenKind>(tokens[i].kind);
    plain_tokens[i].text = view(tokens[i].text);
    plain_tokens[i].punct = static_cast<std::uint32_t>(tokens[i].punct);
  }
  plain::ArgsResult parsed;
  // `string_value` is this function's own parameter, so its address stays valid for the whole
  // call, which is as long as the callback needs it.
  plain::parse_args(plain_tokens, count,
                    string_value ? std_string_value : nullptr, &string_value,
                    parsed);
  // Tested first, because the lines below would otherwise report lack of memory as a grammar
  // error.
  if (parsed.outcome == plain::Outcome::OutOfMemory) throw std::bad_alloc();
  ArgsResult result;
  result.ok = parsed.outcome == plain::Outcome::Ok;
  if (!result.ok) {
    result.message = parsed.message;
    result.token = parsed.token;
  } else if (parsed.has_label) {
    // Set just when a label was parsed; an empty argument list succeeds and leaves `feature_label`
    // without a value.
    result.args.feature_label = str(parsed.feature_label);
  }
  return result;
}

// -------------------------------------------------------------- manifest lines

std::optional<std::string_view> ManifestLines::next() {
  plain::Text line;
  if (!lines_.next(line)) return std::nullopt;
  return view(line);
}

// Copies on the first append: until then the value is a borrowed view, which can't grow. A view of
// `[a,` followed by the piece `b]` is first copied to `storage_` and then extended to `[a,b]`;
// later pieces go straight to `storage_`.
void Value::append(std::string_view piece) {
  if (!owned_) {
    storage_.assign(view_.data(), view_.size());
    owned_ = true;
  }
  storage_.append(piece.data(), piece.size());
}

BalancedResult get_balanced(std::string_view first, ManifestLines& lines) {
  plain::Buffer joined;
  plain::Text value;
  const plain::Balance balance =
      plain::get_balanced(view(first), lines.lines(), joined, value);
  // Checked before the balance is looked at, since a result built on an incomplete `joined` means
  // nothing.
  if (joined.failed()) throw std::bad_alloc();
  BalancedResult result;
  if (balance != plain::Balance::Ok) {
    result.message = "unbalanced source";
    result.at_end = balance == plain::Balance::OpenAtEnd;
    return result;
  }
  result.ok = true;
  // `joined` dies with this function, so a value that starts in it has to be copied. Any other
  // value is kept as a view without a copy, and the caller must keep the text behind it alive.
  if (joined.size() != 0 && value.data == joined.data()) {
    result.value.append(view(value));
  } else {
    result.value.set_view(view(value));
  }
  return result;
}

bool is_optional_dependency(std::string_view value) {
  return plain::is_optional_dependency(view(value));
}

// ------------------------------------------------------------------- scanning

void ScanObserver::header(std::string_view, std::size_t, bool) {}
void ScanObserver::key(std::string_view, std::string_view, std::string_view,
                       std::size_t, bool) {}

// The binary search needs `default_features` in ascending byte order; on an unsorted list it can
// miss names that are there. Comparing as views spares a temporary string for each step.
bool Scan::is_default(std::string_view name) const {
  return std::binary_search(
      default_features.begin(), default_features.end(), name,
      [](std::string_view a, std::string_view b) { return a < b; });
}

namespace {

// Forwards a plain callback to the observer object that `scan_manifest` stored in `context`.
void observe_header(void* context, plain::Text table, std::size_t line,
                    bool documented) {
  static_cast<ScanObserver*>(context)->header(view(table), line, documented);
}

void observe_key(void* context, plain::Text table, plain::Text key,
                 plain::Text value, std::size_t line, bool documented) {
  static_cast<ScanObserver*>(context)->key(view(table), view(key), view(value),
                                           line, documented);
}

}  // namespace

// Runs the plain scan and copies its outcome into standard types that own their bytes, so the
// returned names and comments don't depend on `scanned`.
Scan scan_manifest(std::string_view text, ScanObserver* observer) {
  plain::ScanObserver hooks;
  hooks.context = observer;
  hooks.header = observe_header;
  hooks.key = observe_key;
  plain::Scan scanned;
  // Without an observer the hooks are not passed at all, so `observe_header` and `observe_key`
  // never see a null `context`.
  plain::scan_manifest(view(text), scanned, observer ? &hooks : nullptr);
  if (scanned.outcome == plain::Outcome::OutOfMemory) throw std::bad_alloc();
  Scan scan;
  scan.ok = scanned.outcome == plain::Outcome::Ok;
  const char* notes = scanned.notes.data();
  // An error does not end the function: the entries, defaults and comments that `scanned` holds
  // are still copied out beside the message.
  if (!scan.ok) {
    scan.error = str(scanned.error);
    scan.error_line = scanned.error_line;
  }
  scan.entries.reserve(scanned.entries.size());
  for (std::size_t i = 0; i < scanned.entries.size(); ++i) {
    const plain::Feature& f = scanned.entries[i];
    // Comments are stored as offset and size within the shared notes. With notes `TopNote`, an
    // entry with `top_at` 0, `top_size` 3, `comment_at` 3 and `comment_size` 4 gets `Top` and
    // `Note`.
    scan.entries.push_back(FeatureEntry{
        view(f.name), std::string(notes + f.top_at, f.top_size),
        std::string(notes + f.comment_at, f.comment_size), f.line});
  }
  for (std::size_t i = 0; i < scanned.defaults.size(); ++i) {
    scan.default_features.emplace_back(view(scanned.defaults[i]));
  }
  scan.top_comment.assign(notes + scanned.top_at, scanned.top_size);
  scan.current_comment.assign(notes + scanned.comment_at, scanned.comment_size);
  // The line counts only when there is a comment; otherwise 0 stands for none.
  scan.comment_line = scanned.comment_size != 0 ? scanned.comment_line : 0;
  return scan;
}

TextResult render_features(const Scan& scan, const Args& args) {
  TextResult result;
  // A comment still pending after the last feature belongs to no entry, so nothing is rendered and
  // the result carries the message and that comment's line.
  if (!scan.current_comment.empty()) {
    result.text = plain::kLeftOverComment;
    result.line = scan.comment_line;
    return result;
  }
  // The comment texts go into one text, as a scan keeps them.
  std::string notes;
  std::size_t names_size = 0;
  std::vector<plain::Feature> entries(scan.entries.size());
  for (std::size_t i = 0; i < scan.entries.size(); ++i) {
    const FeatureEntry& e = scan.entries[i];
    entries[i].name = view(e.name);
    // Offsets are recorded instead of pointers because `notes` grows in this loop and may move its
    // bytes. Each offset is the size just before the append: comments of 5 and 7 bytes start at 0
    // and 5, and the next one at 12.
    entries[i].top_at = notes.size();
    entries[i].top_size = e.top_comment.size();
    notes += e.top_comment;
    entries[i].comment_at = notes.size();
    entries[i].comment_size = e.comment.size();
    notes += e.comment;
    entries[i].line = e.line;
    names_size += e.name.size();
  }
  std::vector<plain::Text> defaults;
  for (const std::string& name : scan.default_features) {
    defaults.push_back(view(name));
  }
  plain::FeatureList list;
  // The list only borrows, so the pointers are taken once the vectors and `notes` have stopped
  // growing, and all of them must live until the rendering is done.
  list.entries = entries.data();
  list.count = entries.size();
  list.notes = notes.data();
  list.notes_size = notes.size();
  list.names_size = names_size;
  list.defaults = defaults.data();
  list.default_count = defaults.size();
  list.top = view(scan.top_comment);
  plain::Text label;
  if (args.feature_label) label = view(*args.feature_label);
  plain::Buffer out;
  plain::render_features(list, args.feature_label ? &label : nullptr, out);
  result.ok = true;
  result.text = str(out);
  return result;
}

TextResult process_toml(std::string_view text, const Args& args) {
  plain::Text label;
  if (args.feature_label) label = view(*args.feature_label);
  plain::Buffer out;
  std::size_t line = 0;
  const plain::Outcome outcome = plain::process_toml(
      view(text), args.feature_label ? &label : nullptr, out, line);
  if (outcome == plain::Outcome::OutOfMemory) throw std::bad_alloc();
  TextResult result;
  result.ok = outcome == plain::Outcome::Ok;
  // `out` holds the rendered list on success and the error message on failure, so it is copied in
  // both cases.
  result.text = str(out);
  result.line = line;
  return result;
}

bool has_doc_comments(std::string_view text) {
  return plain::has_doc_comments(view(text));
}

// ---------------------------------------------------------------- the driver

std::string error(std::string_view message) {
  plain::Buffer out;
  plain::error(view(message), out);
  return str(out);
}

std::string render_os_error(int code) {
  plain::Buffer out;
  plain::render_os_error(code, out);
  return str(out);
}

std::string join_path(std::string_view dir, std::string_view file) {
  plain::Buffer out;
  plain::join_path(view(dir), view(file), out);
  return str(out);
}

FileRead read_text_file(const std::string& path) {
  plain::Buffer out;
  FileRead result;
  // `c_str` gives a NUL-terminated path, so a path with a NUL inside is cut there. On failure
  // `out` holds the description of the error, which becomes `text`.
  result.ok = plain::read_text_file(path.c_str(), out);
  result.text = str(out);
  return result;
}

ManifestChoice read_manifest(std::string_view dir) {
  plain::Buffer text, path;
  ManifestChoice choice;
  choice.ok = plain::read_manifest(view(dir), text, path);
  choice.text = str(text);
  choice.path = str(path);
  return choice;
}

namespace {

Expansion from_plain(const plain::Expansion& e) {
  Expansion out;
  switch (e.kind) {
    case plain::ExpansionKind::Literal:
      out.kind = ExpansionKind::Literal;
      break;
    case plain::ExpansionKind::ErrorSource:
      out.kind = ExpansionKind::ErrorSource;
      break;
    case plain::ExpansionKind::Abort:
      out.kind = ExpansionKind::Abort;
      break;
    // Throws before `e.text` is read, as its contents mean nothing in this case.
    case plain::ExpansionKind::OutOfMemory:
      throw std::bad_alloc();
  }
  out.text = str(e.text);
  return out;
}

}  // namespace

Expansion expand_in_dir(std::string_view dir, const Args& args) {
  plain::Text label;
  if (args.feature_label) label = view(*args.feature_label);
  plain::Expansion e;
  plain::expand_in_dir(view(dir), args.feature_label ? &label : nullptr, e);
  return from_plain(e);
}

Expansion varnhold_impl(const Args& args) {
  plain::Text label;
  if (args.feature_label) label = view(*args.feature_label);
  plain::Expansion e;
  plain::varnhold_impl(args.feature_label ? &label : nullptr, e);
  return from_plain(e);
}

std::string abort_text(std::optional<std::string_view> raw) {
  plain::Buffer out;
  plain::Text bytes;
  // An absent value and an empty one differ: the first is passed as null and reads `NotPresent`,
  // the second as a pointer to an empty text and reads `NotUnicode("")`.
  if (raw) bytes = view(*raw);
  plain::abort_text(raw ? &bytes : nullptr, out);
  return str(out);
}

}  // namespace varnhold
