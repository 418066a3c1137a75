// The expansion driver: finds and reads the manifest, picks `Cargo.toml` or
// its `.orig` fallback, and turns the outcome into what the compiler gets.
#include <cerrno>

#include "plain.h"

#ifdef _WIN32
#include <cstdio>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace varnhold {
namespace plain {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_code_point_escape(Buffer& out, std::uint32_t cp) {
  char digits[8];
  int n = 0;
  do {
    digits[n++] = hex_digits[cp & 0xF];
    cp >>= 4;
  } while (cp != 0);
  out.append("\\u{");
  while (n > 0) out.append(digits[--n]);
  out.append('}');
}

// Decodes the character at the start of `s`: its code point and length, or
// U+FFFD and a length of 1 for a byte that starts no valid sequence.
std::uint32_t decode(Text s, std::size_t& len) {
  // Read as unsigned, since a plain `char` may be negative from 0x80 on and would break the
  // comparisons and shifts.
  const auto b = [&](std::size_t i) {
    return static_cast<unsigned char>(s[i]);
  };
  unsigned char c = b(0);
  if (c < 0x80) {
    len = 1;
    return c;
  }
  // The first byte suggests the length and the validity check decides. A stray continuation byte
  // such as 0x80 is tried as a pair and rejected there; the size test comes first so a sequence
  // cut off at the end is not read past.
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  if (n <= s.size && is_valid_utf8(s.sub(0, n))) {
    // The mask keeps the payload bits of the first byte, and each further byte adds six. For C3
    // A9, 0x7F >> 2 is 0x1F, which leaves 3; 3 << 6 joined with 0x29 gives 0xE9.
    std::uint32_t cp = c & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (b(i) & 0x3F);
    len = n;
    return cp;
  }
  // Skips a single byte, so decoding resumes at the very next one. A real U+FFFD takes three
  // bytes, which lets callers tell it from this case by the length.
  len = 1;
  return 0xFFFD;
}

// Writes a control character the way a debug-quoted text shows it.
void append_control(Buffer& out, std::uint32_t cp) {
  switch (cp) {
    case '\t':
      out.append("\\t");
      break;
    case '\n':
      out.append("\\n");
      break;
    case '\r':
      out.append("\\r");
      break;
    case 0:
      out.append("\\0");
      break;
    default:
      append_code_point_escape(out, cp);
  }
}

// The ranges are the ASCII controls, DEL, and the C1 controls from U+0080 to U+009F.
bool is_control(std::uint32_t cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0);
}

// Names Linux error numbers after the variants of Rust's `io::ErrorKind`; numbers without an entry
// give `Uncategorized`.
const char* kind_name(int code) {
  switch (code) {
    case 1:
    case 13:
      return "PermissionDenied";
    case 2:
      return "NotFound";
    case 4:
      return "Interrupted";
    case 7:
      return "ArgumentListTooLong";
    case 11:
      return "WouldBlock";
    case 12:
      return "OutOfMemory";
    case 16:
      return "ResourceBusy";
    case 17:
      return "AlreadyExists";
    case 18:
      return "CrossesDevices";
    case 20:
      return "NotADirectory";
    case 21:
      return "IsADirectory";
    case 22:
      return "InvalidInput";
    case 26:
      return "ExecutableFileBusy";
    case 27:
      return "FileTooLarge";
    case 28:
      return "StorageFull";
    case 29:
      return "NotSeekable";
    case 30:
      return "ReadOnlyFilesystem";
    case 31:
      return "TooManyLinks";
    case 32:
      return "BrokenPipe";
    case 35:
      return "Deadlock";
    case 36:
      return "InvalidFilename";
    case 38:
      return "Unsupported";
    case 39:
      return "DirectoryNotEmpty";
    case 40:
      return "FilesystemLoop";
    case 98:
      return "AddrInUse";
    case 99:
      return "AddrNotAvailable";
    case 100:
      return "NetworkDown";
    case 101:
      return "NetworkUnreachable";
    case 103:
      return "ConnectionAborted";
    case 104:
      return "ConnectionReset";
    case 107:
      return "NotConnected";
    case 110:
      return "TimedOut";
    case 111:
      return "ConnectionRefused";
    case 113:
      return "HostUnreachable";
    case 116:
      return "StaleNetworkFileHandle";
    case 122:
      return "FilesystemQuotaExceeded";
    default:
      return "Uncategorized";
  }
}

// Both flavours of strerror_r: the GNU one returns the text, the POSIX one
// fills the buffer and returns 0.
[[maybe_unused]] const char* strerror_text(int rc, const char* buf) {
  return rc == 0 ? buf : nullptr;
}
[[maybe_unused]] const char* strerror_text(const char* text, const char*) {
  return text;
}

// An error number in decimal, with its sign.
void append_int(Buffer& out, int code) {
  if (code < 0) {
    out.append('-');
    // The sign is dropped in unsigned arithmetic, because negating the smallest int would
    // overflow. For -5 the cast wraps to 2^64 - 5, and 0 minus that is 5.
    out.append_number(0ull - static_cast<std::uint64_t>(code));
  } else {
    out.append_number(static_cast<std::uint64_t>(code));
  }
}

void describe_errno(int code, Buffer& out) {
  char buf[256] = {0};
#ifdef _WIN32
  const char* text = strerror_s(buf, sizeof buf, code) == 0 ? buf : nullptr;
#else
  const char* text = strerror_text(strerror_r(code, buf, sizeof buf), buf);
#endif
  if (text) {
    out.append(Text(text, std::strlen(text)));
  } else {
    out.append("Unknown error ");
    append_int(out, code);
  }
}

const char invalid_data[] =
    "Error { kind: InvalidData, message: \"stream did not contain valid "
    "UTF-8\" }";

// Starts from a new buffer, giving up what was read so far, and leaves just this short text as the
// error.
void out_of_memory(Buffer& out) {
  out = Buffer();
  out.append("Kind(OutOfMemory)");
}

}  // namespace

void error(Text message, Buffer& out) {
  // The 26 bytes are the 24 of the opening and the 2 of the closing, so a message without escapes
  // fits in one allocation; escapes may still make the buffer grow.
  out.reserve(out.size() + message.size + 26);
  out.append("::core::compile_error!{\"");
  while (!message.empty()) {
    std::size_t len = 1;
    // `decode` reads the first byte unchecked, which the loop condition allows, and it always
    // reports at least 1, so each round shortens the message.
    const std::uint32_t cp = decode(message, len);
    message.drop_front(len);
    switch (cp) {
      case '\t':
      case '\n':
      case '\r':
        append_control(out, cp);
        break;
      case '"':
        out.append("\\\"");
        break;
      case '\'':
        out.append("\\'");
        break;
      case '\\':
        out.append("\\\\");
        break;
      default:
        if (cp >= 0x20 && cp <= 0x7E) {
          out.append(static_cast<char>(cp));
        } else {
          append_code_point_escape(out, cp);
        }
    }
  }
  out.append("\"}");
}

void render_os_error(int code, Buffer& out) {
  // The system's text is gathered apart from `out` because it still has to be escaped for the
  // quotes around it.
  Buffer text;
  describe_errno(code, text);
  out.append("Os { code: ");
  append_int(out, code);
  out.append(", kind: ");
  const char* kind = kind_name(code);
  out.append(Text(kind, std::strlen(kind)));
  out.append(", message: \"");
  Text rest = text.text();
  while (!rest.empty()) {
    std::size_t len = 1;
    const std::uint32_t cp = decode(rest, len);
    if (cp == '"' || cp == '\\') {
      out.append('\\');
      out.append(static_cast<char>(cp));
    } else if (is_control(cp)) {
      append_control(out, cp);
    } else if (cp == 0xFFFD && len == 1) {
      // An invalid byte is replaced by the three UTF-8 bytes of U+FFFD, so the output stays valid
      // UTF-8.
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(rest.sub(0, len));
    }
    rest.drop_front(len);
  }
  out.append("\" }");
  // `text` is local, so its failed state has to be carried over to `out`, or a shortened message
  // would pass for a complete one.
  if (text.failed()) out.mark_failed();
}

// Puts a slash between the parts unless `dir` is empty or ends in one: `a` and `a/` both give
// `a/f` for the file `f`, and an empty `dir` gives `f`.
void join_path(Text dir, Text file, Buffer& out) {
  out.append(dir);
  if (!dir.empty() && dir.back() != '/') out.append('/');
  out.append(file);
}

// Replaces `out` with the file's text and returns true, or with a description of the error and
// returns false.
bool read_text_file(const char* path, Buffer& out) {
  out.clear();
#ifdef _WIN32
  std::FILE* f = std::fopen(path, "rb");
  if (!f) {
    render_os_error(errno, out);
    return false;
  }
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(Text(buf, n));
  const bool failed = std::ferror(f) != 0;
  // Saved before `fclose`, which may change `errno`.
  const int code = errno;
  std::fclose(f);
  if (out.failed()) {
    out_of_memory(out);
    return false;
  }
  if (failed) {
    out.clear();
    render_os_error(code, out);
    return false;
  }
#else
  // Opened without waiting, so a named pipe that nobody writes to reads as
  // empty instead of stalling the compiler; reads then block as usual.
  int fd;
  // A signal can interrupt the open before it finishes; that is no error of the file, so it is
  // tried again.
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    render_os_error(errno, out);
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  struct stat st;
  // Stays 0 when the size is unknown or reported as 0. It only sizes the first allocation; the
  // loop reads until the end whatever the size says.
  std::size_t hint = 0;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    // Capped below `npos` so that `hint + 1` can't wrap around to 0.
    hint = static_cast<std::uint64_t>(st.st_size) >= npos
               ? npos - 1
               : static_cast<std::size_t>(st.st_size);
  }
  // One byte beyond the size tells the end without growing the buffer.
  bool ok = out.reserve(hint + 1 > 4096 ? hint + 1 : 4096);
  int code = 0;
  while (ok) {
    const std::size_t size = out.size();
    // A full buffer grows by half, for example from 4096 to 6144 bytes, so a file that outgrows
    // its reported size needs few reallocations.
    if (size == out.capacity() && !out.reserve(size + size / 2)) {
      ok = false;
      break;
    }
    const std::size_t room = out.capacity() - size;
    // The buffer is extended over all its free room so `read` can write there directly, then cut
    // back to the bytes that arrived. After an interrupted or failed read it returns to its former
    // size.
    char* at = out.extend(room);
    const ssize_t got = ::read(fd, at, room);
    out.shrink_to(size + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got < 0) {
      if (errno == EINTR) continue;
      code = errno;
      break;
    }
    if (got == 0) break;
  }
  ::close(fd);
  if (!ok) {
    out_of_memory(out);
    return false;
  }
  if (code != 0) {
    out = Buffer();
    render_os_error(code, out);
    return false;
  }
#endif
  // Checked on the whole text, since a character may be split between two reads. A failure
  // replaces the text with the message.
  if (!is_valid_utf8(out.text())) {
    out.assign(invalid_data);
    return false;
  }
  return true;
}

bool read_manifest(Text dir, Buffer& text, Buffer& path) {
  path.clear();
  join_path(dir, "Cargo.toml", path);
  // `read_text_file` needs a terminated path; the NUL is taken off again after the call so the
  // reported path doesn't contain it.
  path.append('\0');
  const bool read = read_text_file(path.data(), text);
  path.shrink_to(path.size() - 1);
  if (!read) {
    // Built separately because `text` still holds the reason that goes behind the prefix.
    Buffer message;
    message.append("Can't open Cargo.toml: ");
    message.append(text.text());
    text = static_cast<Buffer&&>(message);
    return false;
  }
  if (!has_doc_comments(text.text())) {
    Buffer orig_path;
    join_path(dir, "Cargo.toml.orig", orig_path);
    orig_path.append('\0');
    Buffer orig;
    // The fallback is taken only when it can be read and has doc comments itself. Otherwise
    // `Cargo.toml` stands, and a missing `.orig` is not an error.
    if (read_text_file(orig_path.data(), orig) &&
        has_doc_comments(orig.text())) {
      orig_path.shrink_to(orig_path.size() - 1);
      text = static_cast<Buffer&&>(orig);
      // Text and path are replaced together, so `path` names the file that `text` came from.
      path = static_cast<Buffer&&>(orig_path);
    }
  }
  return true;
}

void expand_in_dir(Text dir, const Text* label, Expansion& out) {
  Buffer manifest, path;
  out.text.clear();
  if (!read_manifest(dir, manifest, path)) {
    out.kind = ExpansionKind::ErrorSource;
    error(manifest.text(), out.text);
  } else {
    Buffer result;
    std::size_t line = 0;
    const Outcome outcome = process_toml(manifest.text(), label, result, line);
    if (outcome == Outcome::Ok) {
      out.kind = ExpansionKind::Literal;
      out.text = static_cast<Buffer&&>(result);
    } else if (outcome == Outcome::Failed) {
      out.kind = ExpansionKind::ErrorSource;
      error(result.text(), out.text);
    } else {
      out.kind = ExpansionKind::OutOfMemory;
    }
  }
  // Checked last and overriding the kind set above, because a failed buffer may hold a shortened
  // manifest, path or answer.
  if (manifest.failed() || path.failed() || out.text.failed()) {
    out.kind = ExpansionKind::OutOfMemory;
  }
}

void abort_text(const Text* raw, Buffer& out) {
  out.append("called `Result::unwrap()` on an `Err` value: ");
  if (!raw) {
    out.append("NotPresent");
    return;
  }
  out.append("NotUnicode(\"");
  Text rest = *raw;
  while (!rest.empty()) {
    std::size_t len = 1;
    const std::uint32_t cp = decode(rest, len);
    // The length separates an invalid byte, shown in hex such as `\xFF`, from a genuine U+FFFD,
    // which falls through to the last branch and is copied.
    if (cp == 0xFFFD && len == 1) {
      const unsigned char byte = static_cast<unsigned char>(rest[0]);
      out.append("\\x");
      out.append("0123456789ABCDEF"[byte >> 4]);
      out.append("0123456789ABCDEF"[byte & 0xF]);
    } else if (cp == '"' || cp == '\'' || cp == '\\') {
      out.append('\\');
      out.append(static_cast<char>(cp));
    } else if (is_control(cp)) {
      append_control(out, cp);
    } else {
      out.append(rest.sub(0, len));
    }
    rest.drop_front(len);
  }
  out.append("\")");
}

void varnhold_impl(const Text* label, Expansion& out) {
  const char* dir = std::getenv("CARGO_MANIFEST_DIR");
  out.text.clear();
  if (!dir) {
    out.kind = ExpansionKind::Abort;
    abort_text(nullptr, out.text);
  } else {
    const Text value(dir, std::strlen(dir));
    // Returns directly because `expand_in_dir` does its own memory check; the one at the end
    // serves the two abort cases.
    if (is_valid_utf8(value)) return expand_in_dir(value, label, out);
    out.kind = ExpansionKind::Abort;
    abort_text(&value, out.text);
  }
  if (out.text.failed()) out.kind = ExpansionKind::OutOfMemory;
}

}  // namespace plain
}  // namespace varnhold
