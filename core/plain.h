// The core as every user of the crate compiles it: views and malloc-backed
// buffers over the C headers only, so that the build stays quick and the
// macro needs no C++ runtime library. core/varnhold.h wraps this in
// standard-library types for the command, the tests and the tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace varnhold {
namespace plain {

constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Non-zero when one of the eight bytes is zero. The lowest byte marked, in
// memory order on a little-endian machine, is the first zero byte; bytes
// above it may be marked too.
inline std::uint64_t zero_byte(std::uint64_t word) {
  return (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull;
}

// How many bytes come before the first marked one of `found` (not zero)
// where that is cheap to tell; 0 elsewhere, for the caller to step on.
inline std::size_t bytes_before_mark(std::uint64_t found) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return static_cast<std::size_t>(__builtin_ctzll(found) >> 3);
#else
  (void)found;
  return 0;
#endif
}

// The first line feed in [p, end), or end. The C library's search is the
// faster one here: it reads many bytes at once, and lines are often longer
// than a word.
inline const char* find_line_feed(const char* p, const char* end) {
  const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
  return lf ? static_cast<const char*>(lf) : end;
}

// Copies bytes between two buffers; the short pieces that manifest lines
// are made of are copied in place, without a call.
inline void copy_bytes(char* to, const char* from, std::size_t n) {
  if (n > 32) {
    std::memcpy(to, from, n);
  } else if (n > 16) {
    std::uint64_t a[2], b[2];
    std::memcpy(a, from, 16);
    std::memcpy(b, from + n - 16, 16);
    std::memcpy(to, a, 16);
    std::memcpy(to + n - 16, b, 16);
  } else if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// A view of bytes that someone else owns.
struct Text {
  const char* data = "";
  std::size_t size = 0;

  constexpr Text() = default;
  constexpr Text(const char* d, std::size_t n) : data(d), size(n) {}
  template <std::size_t N>
  constexpr Text(const char (&literal)[N]) : data(literal), size(N - 1) {}

  bool empty() const { return size == 0; }
  char operator[](std::size_t i) const { return data[i]; }
  char front() const { return data[0]; }
  char back() const { return data[size - 1]; }
  const char* end() const { return data + size; }
  // The bytes from `at` on, at most `n` of them (`at` at most `size`).
  Text sub(std::size_t at, std::size_t n = npos) const {
    const std::size_t left = size - at;
    return Text(data + at, n < left ? n : left);
  }
  void drop_front(std::size_t n) {
    data += n;
    size -= n;
  }
  void drop_back(std::size_t n) { size -= n; }
  std::size_t find(char c, std::size_t from = 0) const {
    if (from >= size) return npos;
    const void* at = std::memchr(data + from, c, size - from);
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - data)
              : npos;
  }
  std::size_t find(Text needle) const;
  std::size_t rfind(char c) const {
    for (std::size_t i = size; i > 0; --i) {
      if (data[i - 1] == c) return i - 1;
    }
    return npos;
  }
  // The size compared is the argument's, so that a constant one lets the
  // compiler compare in place.
  bool starts_with(Text p) const {
    return size >= p.size && std::memcmp(data, p.data, p.size) == 0;
  }
  bool ends_with(Text p) const {
    return size >= p.size &&
           std::memcmp(data + size - p.size, p.data, p.size) == 0;
  }
  bool operator==(Text o) const {
    return size == o.size && std::memcmp(data, o.data, o.size) == 0;
  }
  bool operator!=(Text o) const { return !(*this == o); }
};

// Growable bytes on malloc. A failed allocation marks the buffer failed;
// later appends then do nothing, and whoever finishes the work checks
// `failed` once.
class Buffer {
 public:
  Buffer() = default;
  ~Buffer() { std::free(data_); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  Buffer(Buffer&& o) noexcept
      : data_(o.data_), size_(o.size_), cap_(o.cap_), failed_(o.failed_) {
    o.data_ = nullptr;
    o.size_ = o.cap_ = 0;
    o.failed_ = false;
  }
  Buffer& operator=(Buffer&& o) noexcept;

  const char* data() const { return data_ ? data_ : ""; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return cap_; }
  bool failed() const { return failed_; }
  Text text() const { return Text(data(), size_); }

  // Room for `n` bytes in all; false (and failed) when there is none.
  bool reserve(std::size_t n);
  // `n` more bytes at the end, left for the caller to fill; null on failure.
  char* extend(std::size_t n) {
    if (n <= cap_ - size_ && cap_ != 0 && !failed_) {
      char* p = data_ + size_;
      size_ += n;
      return p;
    }
    return grow(n);
  }
  void append(Text t) {
    if (t.size == 0) return;
    if (char* p = extend(t.size)) copy_bytes(p, t.data, t.size);
  }
  void append(char c) {
    if (size_ < cap_ && !failed_) {
      data_[size_++] = c;
    } else if (char* p = extend(1)) {
      *p = c;
    }
  }
  void append_number(std::uint64_t n);
  void clear() { size_ = 0; }
  void shrink_to(std::size_t n) {
    if (n < size_) size_ = n;
  }
  void mark_failed() { failed_ = true; }
  // Replaces the content (a failed buffer stays failed).
  void assign(Text t) {
    size_ = 0;
    append(t);
  }
  // Hands the bytes out, NUL-terminated, for `std::free`; null on failure.
  char* release();

 private:
  char* grow(std::size_t n);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
  bool failed_ = false;
};

// A growable array of a trivially copyable type on malloc, failing as a
// Buffer does.
template <typename T>
class Array {
 public:
  Array() = default;
  ~Array() { std::free(items_); }
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;

  T* data() { return items_; }
  const T* data() const { return items_; }
  std::size_t size() const { return size_; }
  bool failed() const { return failed_; }
  T& operator[](std::size_t i) { return items_[i]; }
  const T& operator[](std::size_t i) const { return items_[i]; }
  bool reserve(std::size_t n) {
    if (n <= cap_) return true;
    if (failed_ || n > static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(T)) {
      return fail();
    }
    void* grown = std::realloc(items_, n * sizeof(T));
    if (!grown) return fail();
    items_ = static_cast<T*>(grown);
    cap_ = n;
    return true;
  }
  void push(const T& item) {
    if (failed_ ||
        (size_ == cap_ && !reserve(cap_ < 8 ? 8 : cap_ + cap_ / 2))) {
      return;
    }
    items_[size_++] = item;
  }
  void clear() { size_ = 0; }
  void shrink_to(std::size_t n) {
    if (n < size_) size_ = n;
  }

 private:
  bool fail() {
    failed_ = true;
    return false;
  }
  T* items_ = nullptr;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
  bool failed_ = false;
};

// How a piece of work ended.
enum class Outcome { Ok, Failed, OutOfMemory };

// ---------------------------------------------------------------- text helpers

// Exact UTF-8 check: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(Text text);
// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(Buffer& out, std::uint32_t cp);
// Trimming of Unicode White_Space characters (not only ASCII blanks).
Text trim_start(Text text);
Text trim_end(Text text);
Text trim(Text text);

inline bool is_ascii_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// `trim_start`, `trim_end` and `trim` with the ASCII ends that nearly every
// manifest line has handled here; a byte above U+007F at an end goes to the
// full Unicode trim, which gives the same result for the rest.
inline Text trim_start_fast(Text s) {
  const char* b = s.data;
  const char* const e = s.end();
  while (b < e && is_ascii_space(*b)) ++b;
  Text t(b, static_cast<std::size_t>(e - b));
  if (b < e && !is_ascii(*b)) return trim_start(t);
  return t;
}

inline Text trim_end_fast(Text s) {
  const char* const b = s.data;
  const char* e = s.end();
  while (e > b && is_ascii_space(e[-1])) --e;
  Text t(b, static_cast<std::size_t>(e - b));
  if (e > b && !is_ascii(e[-1])) return trim_end(t);
  return t;
}

inline Text trim_fast(Text s) {
  const char* b = s.data;
  const char* e = s.end();
  while (b < e && is_ascii_space(*b)) ++b;
  while (e > b && is_ascii_space(e[-1])) --e;
  Text t(b, static_cast<std::size_t>(e - b));
  if (b < e && (!is_ascii(*b) || !is_ascii(e[-1]))) return trim(t);
  return t;
}

// ------------------------------------------------------------------ arguments

enum class TokenKind { Ident, Punct, Literal, Group };

// One argument token: an ident's text (with `r#` for a raw one) or a
// literal's source text, or a punct's character. Groups carry nothing.
struct Token {
  TokenKind kind = TokenKind::Group;
  Text text;
  std::uint32_t punct = 0;
};

// Writes the value of a string or raw string literal from its source text
// and answers true; false for every other literal.
using StringValueFn = bool (*)(void* context, Text source, Buffer& value);

struct ArgsResult {
  Outcome outcome = Outcome::Ok;
  bool has_label = false;
  Buffer feature_label;           // holds "{feature}" when has_label
  const char* message = nullptr;  // when failed
  int token = -1;                 // offending token index; -1: call site
};

// The argument grammar over at most the first four tokens (`count` is how
// many were handed over).
void parse_args(const Token* tokens, std::size_t count, StringValueFn value,
                void* context, ArgsResult& result);

// -------------------------------------------------------------- manifest lines

// The manifest split into trimmed lines at each line feed (a CR before the LF
// goes with it). With `drop` set, empty lines and plain `#` comment lines are
// skipped.
class Lines {
 public:
  explicit Lines(Text text, bool drop = true) : rest_(text), drop_(drop) {}
  // The next line; false at the end of the text. Inline: the scanner calls
  // it for every line.
  bool next(Text& out) {
    while (!rest_.empty()) {
      ++line_;
      Text line = rest_;
      const char* lf = find_line_feed(rest_.data, rest_.end());
      line.size = static_cast<std::size_t>(lf - rest_.data);
      if (lf != rest_.end()) {
        rest_.drop_front(line.size + 1);
      } else {
        rest_ = Text(rest_.end(), 0);
      }
      line = trim_fast(line);  // also takes the CR before the LF
      if (!drop_) {
        out = line;
        return true;
      }
      if (line.empty()) continue;
      if (line[0] == '#' &&
          (line.size < 2 || (line[1] != '#' && line[1] != '!'))) {
        continue;
      }
      out = line;
      return true;
    }
    return false;
  }
  // 1-based number of the physical line that `next` gave last.
  std::size_t line_number() const { return line_; }

 private:
  Text rest_;
  bool drop_;
  std::size_t line_ = 0;
};

enum class Balance { Ok, Unbalanced, OpenAtEnd };

// Reads a value that may span lines by counting brackets and braces. The
// value is a view of its one line, or of `joined` when it took several.
Balance get_balanced(Text first, Lines& lines, Buffer& joined, Text& value);

// True when `value` holds `optional = true` by the scanner's loose test.
bool is_optional_dependency(Text value);

// ------------------------------------------------------------------- scanning

// A documented feature. Its name is a view into the manifest; its comment
// texts are ranges of the scan's `notes`.
struct Feature {
  Text name;
  std::size_t top_at = 0, top_size = 0;          // `#!` text before it
  std::size_t comment_at = 0, comment_size = 0;  // its `##` text
  std::size_t line = 0;                          // line of the key or header
};

// Sees every header and key line that the scan reaches.
struct ScanObserver {
  void* context = nullptr;
  void (*header)(void* context, Text table, std::size_t line,
                 bool documented) = nullptr;
  void (*key)(void* context, Text table, Text key, Text value, std::size_t line,
              bool documented) = nullptr;
};

struct Scan {
  Outcome outcome = Outcome::Ok;
  Buffer error;                // when failed
  std::size_t error_line = 0;  // 1-based line of the failure
  Array<Feature> entries;
  Buffer notes;  // every comment text, in manifest order
  // Default feature names: views into the manifest or into `kept`; sorted
  // and without repeats once the scan is done.
  Array<Text> defaults;
  Array<char*> kept;  // joined `default` values, for the views above
  std::size_t top_at = 0, top_size = 0;          // `#!` text not attached
  std::size_t comment_at = 0, comment_size = 0;  // `##` text not attached
  std::size_t comment_line = 0;  // where that text began; 0: none
  std::size_t names_size = 0;    // the entries' names' total

  Scan() = default;
  Scan(const Scan&) = delete;
  Scan& operator=(const Scan&) = delete;
  ~Scan();
};

// The line loop over the whole manifest, up to the end-of-input step.
void scan_manifest(Text text, Scan& scan,
                   const ScanObserver* observer = nullptr);

// What the renderer reads: documented features with their comment texts in
// `notes`, and the sorted default names.
struct FeatureList {
  const Feature* entries = nullptr;
  std::size_t count = 0;
  const char* notes = "";
  std::size_t notes_size = 0;  // at least the comment texts' total
  std::size_t names_size = 0;  // the names' total
  const Text* defaults = nullptr;
  std::size_t default_count = 0;
  Text top;  // `#!` text after the last feature
};

extern const char kLeftOverComment[];

// The Markdown list; `label` is the feature_label format or null.
void render_features(const FeatureList& list, const Text* label, Buffer& out);

// The list of a finished scan.
FeatureList feature_list(const Scan& scan);

// Scan and render: the Markdown for a manifest text into `out`, or its one
// error message and the line of its cause.
Outcome process_toml(Text text, const Text* label, Buffer& out,
                     std::size_t& line);

// True when the text holds a `## ` or `#! ` line outside `"""` strings.
bool has_doc_comments(Text text);

// ---------------------------------------------------------------- the driver

// The source text `::core::compile_error!{"…"}` for a message.
void error(Text message, Buffer& out);
// "Os { code: N, kind: KIND, message: \"TEXT\" }" for an error number.
void render_os_error(int code, Buffer& out);
// The directory and a file name joined with one slash where one is needed.
void join_path(Text dir, Text file, Buffer& out);
// Reads a whole file as UTF-8 into `out`; on failure `out` holds the
// rendering of the failure and the answer is false.
bool read_text_file(const char* path, Buffer& out);
// Reads `Cargo.toml` in `dir`, falling back to `Cargo.toml.orig` when only
// the latter holds documentation comment lines. `text` gets the manifest or
// the error message, `path` the file's path.
bool read_manifest(Text dir, Buffer& text, Buffer& path);

enum class ExpansionKind { Literal, ErrorSource, Abort, OutOfMemory };

struct Expansion {
  ExpansionKind kind = ExpansionKind::Abort;
  Buffer text;  // literal value, error expansion source, or abort text
};

// Everything after the environment lookup, for the given directory.
void expand_in_dir(Text dir, const Text* label, Expansion& out);
// The whole expansion: reads `CARGO_MANIFEST_DIR`, then `expand_in_dir`.
void varnhold_impl(const Text* label, Expansion& out);
// The abort text for an unset variable (`raw` null) or a value that is not
// valid Unicode.
void abort_text(const Text* raw, Buffer& out);

}  // namespace plain
}  // namespace varnhold
