// The varnhold core: macro arguments, the manifest scanner, the feature list
// renderer and the expansion driver, over standard-library types. This is
// the interface for the command, the tests and other C++ programs; it wraps
// the plain core of plain.h, which the crate compiles on its own. Exhausted
// memory is thrown as std::bad_alloc.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plain.h"

namespace varnhold {

// ---------------------------------------------------------------- text helpers

// Exact UTF-8 check: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 form of a Unicode scalar value (no surrogate, at most
// U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

// Trimming of Unicode White_Space characters (not only ASCII blanks).
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// ------------------------------------------------------------------ arguments

// The parsed macro arguments. `feature_label` contains "{feature}" when set.
struct Args {
  std::optional<std::string> feature_label;
};

enum class TokenKind { Ident, Punct, Literal, Group };

// One argument token as the compiler side hands it over: the text of an
// ident (with `r#` for a raw one) or a literal's source text, or the
// character of a punct. Groups carry nothing.
struct Token {
  TokenKind kind = TokenKind::Group;
  std::string_view text;
  char32_t punct = 0;
};

// Yields the value of a string or raw string literal from its source text,
// or nothing for every other literal.
using StringValueFn = std::optional<std::string> (*)(std::string_view source);

struct ArgsResult {
  bool ok = false;
  Args args;            // when ok
  std::string message;  // when not ok
  int token = -1;       // offending token index; -1 for the call site
};

// The argument grammar over at most the first four tokens (`count` is how
// many were handed over; fewer than four means the input ended there).
ArgsResult parse_args(const Token* tokens, std::size_t count,
                      StringValueFn string_value);

// -------------------------------------------------------------- manifest lines

// The manifest split into trimmed lines at each line feed (a CR before the LF
// goes with it). With `drop` set, empty lines and plain `#` comment lines are
// skipped; the probe reads every line.
class ManifestLines {
 public:
  explicit ManifestLines(std::string_view text, bool drop = true)
      : lines_(plain::Text(text.data(), text.size()), drop) {}
  // The next line, or nothing at the end of the text.
  std::optional<std::string_view> next();
  // 1-based number of the physical line that `next` returned last.
  std::size_t line_number() const { return lines_.line_number(); }
  plain::Lines& lines() { return lines_; }

 private:
  plain::Lines lines_;
};

// A value read by `get_balanced`: a view of its one line, or an owned text
// joined from several lines.
class Value {
 public:
  std::string_view view() const {
    return owned_ ? std::string_view(storage_) : view_;
  }
  void set_view(std::string_view v) { view_ = v; }
  void append(std::string_view piece);

 private:
  std::string_view view_;
  std::string storage_;
  bool owned_ = false;
};

struct BalancedResult {
  bool ok = false;
  Value value;          // when ok
  std::string message;  // when not ok: "unbalanced source"
  bool at_end = false;  // failed because the text ended with the value open
};

// Reads a value that may span lines by counting brackets and braces, taking
// further lines from `lines` while the value is open.
BalancedResult get_balanced(std::string_view first, ManifestLines& lines);

// True when `value` holds `optional = true` by the scanner's loose test.
bool is_optional_dependency(std::string_view value);

// ------------------------------------------------------------------- scanning

struct FeatureEntry {
  std::string_view name;    // view into the manifest text
  std::string top_comment;  // `#!` text collected since the previous entry
  std::string comment;      // `##` text above the feature; never empty
  std::size_t line = 0;     // physical line of the key or header
};

// Sees every header and key line that the scan reaches, for tools that want
// more of the manifest than the documented features.
class ScanObserver {
 public:
  virtual ~ScanObserver() = default;
  virtual void header(std::string_view table, std::size_t line,
                      bool documented);
  virtual void key(std::string_view table, std::string_view key,
                   std::string_view value, std::size_t line, bool documented);
};

struct Scan {
  bool ok = false;
  std::string error;  // when not ok
  // 1-based line of the failure: the key line for a value still open at the
  // end of the text, else the line where the scan stopped.
  std::size_t error_line = 0;
  std::vector<FeatureEntry> entries;
  std::vector<std::string> default_features;  // sorted, without repeats
  std::string top_comment;                    // not yet attached
  std::string current_comment;                // not yet attached
  std::size_t comment_line = 0;  // where `current_comment` began; 0: empty

  bool is_default(std::string_view name) const;
};

// The line loop over the whole manifest, up to the end-of-input step.
Scan scan_manifest(std::string_view text, ScanObserver* observer = nullptr);

struct TextResult {
  bool ok = false;
  std::string text;      // the Markdown on success, else the message
  std::size_t line = 0;  // failure: 1-based manifest line of the cause
};

// The end-of-input step: a comment left over, or the Markdown list.
TextResult render_features(const Scan& scan, const Args& args);

// Scan and render: the Markdown for a manifest text, or its one error.
TextResult process_toml(std::string_view text, const Args& args);

// True when the text holds a `## ` or `#! ` line outside `"""` strings.
bool has_doc_comments(std::string_view text);

// ---------------------------------------------------------------- the driver

// The source text `::core::compile_error!{"…"}` for a message.
std::string error(std::string_view message);

// "Os { code: N, kind: KIND, message: \"TEXT\" }" for an error number.
std::string render_os_error(int code);

// The directory and a file name joined with one slash where one is needed.
std::string join_path(std::string_view dir, std::string_view file);

struct FileRead {
  bool ok = false;
  std::string text;  // the content, or the rendering of the failure
};

// Reads a whole file as UTF-8, retrying interrupted reads.
FileRead read_text_file(const std::string& path);

struct ManifestChoice {
  bool ok = false;
  std::string text;  // the chosen manifest text, or the error message
  std::string path;  // the file the text came from (or that failed)
};

// Reads `Cargo.toml` in `dir`, falling back to `Cargo.toml.orig` when only
// the latter holds documentation comment lines.
ManifestChoice read_manifest(std::string_view dir);

enum class ExpansionKind { Literal, ErrorSource, Abort };

struct Expansion {
  ExpansionKind kind = ExpansionKind::Abort;
  std::string text;  // literal value, error expansion source, or abort text
};

// Everything after the environment lookup, for the given manifest directory.
Expansion expand_in_dir(std::string_view dir, const Args& args);

// The whole expansion: reads `CARGO_MANIFEST_DIR`, then `expand_in_dir`.
Expansion varnhold_impl(const Args& args);

// The abort text for an unset variable (`raw` absent) or a value that is not
// valid Unicode (`raw` holds its bytes).
std::string abort_text(std::optional<std::string_view> raw);

}  // namespace varnhold
