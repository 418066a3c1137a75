// The expansion driver: finds and reads the manifest, picks `Cargo.toml` or
// its `.orig` fallback, and turns the outcome into what the compiler gets.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "varnhold.h"

#ifdef _WIN32
#include <cstdio>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace varnhold {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_code_point_escape(std::string& out, unsigned long cp) {
  char digits[8];
  int n = 0;
  do {
    digits[n++] = hex_digits[cp & 0xF];
    cp >>= 4;
  } while (cp != 0);
  out += "\\u{";
  while (n > 0) out += digits[--n];
  out += '}';
}

// Decodes the character at the start of `s`: its code point and length, or
// U+FFFD and a length of 1 for a byte that starts no valid sequence.
unsigned long decode(std::string_view s, std::size_t& len) {
  const auto b = [&](std::size_t i) {
    return static_cast<unsigned char>(s[i]);
  };
  unsigned char c = b(0);
  if (c < 0x80) {
    len = 1;
    return c;
  }
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  if (n <= s.size() && is_valid_utf8(s.substr(0, n))) {
    unsigned long cp = c & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (b(i) & 0x3F);
    len = n;
    return cp;
  }
  len = 1;
  return 0xFFFD;
}

// Writes a control character the way a debug-quoted text shows it.
void append_control(std::string& out, unsigned long cp) {
  switch (cp) {
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case 0:
      out += "\\0";
      break;
    default:
      append_code_point_escape(out, cp);
  }
}

bool is_control(unsigned long cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0);
}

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

std::string describe_errno(int code) {
  char buf[256] = {0};
#ifdef _WIN32
  const char* text = strerror_s(buf, sizeof buf, code) == 0 ? buf : nullptr;
#else
  const char* text = strerror_text(strerror_r(code, buf, sizeof buf), buf);
#endif
  return text ? std::string(text) : "Unknown error " + std::to_string(code);
}

const char invalid_data[] =
    "Error { kind: InvalidData, message: \"stream did not contain valid "
    "UTF-8\" }";

}  // namespace

std::string error(std::string_view message) {
  std::string out = "::core::compile_error!{\"";
  out.reserve(out.size() + message.size() + 2);
  while (!message.empty()) {
    std::size_t len = 1;
    unsigned long cp = decode(message, len);
    message.remove_prefix(len);
    switch (cp) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (cp >= 0x20 && cp <= 0x7E) {
          out += static_cast<char>(cp);
        } else {
          append_code_point_escape(out, cp);
        }
    }
  }
  out += "\"}";
  return out;
}

std::string render_os_error(int code) {
  std::string text = describe_errno(code);
  std::string out = "Os { code: " + std::to_string(code) +
                    ", kind: " + kind_name(code) + ", message: \"";
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t len = 1;
    unsigned long cp = decode(rest, len);
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (is_control(cp)) {
      append_control(out, cp);
    } else if (cp == 0xFFFD && len == 1) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(rest.data(), len);
    }
    rest.remove_prefix(len);
  }
  out += "\" }";
  return out;
}

std::string join_path(std::string_view dir, std::string_view file) {
  std::string path(dir);
  if (!path.empty() && path.back() != '/') path += '/';
  path.append(file.data(), file.size());
  return path;
}

FileRead read_text_file(const std::string& path) {
  FileRead result;
  try {
#ifdef _WIN32
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
      result.text = render_os_error(errno);
      return result;
    }
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
      result.text.append(buf, n);
    bool failed = std::ferror(f) != 0;
    int code = errno;
    std::fclose(f);
    if (failed) {
      result.text = render_os_error(code);
      return result;
    }
#else
    // Opened without waiting, so a named pipe that nobody writes to reads as
    // empty instead of stalling the compiler; reads then block as usual.
    int fd;
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      result.text = render_os_error(errno);
      return result;
    }
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    struct stat st;
    std::size_t hint = 0;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
      hint = static_cast<std::size_t>(st.st_size);
    }
    std::string& text = result.text;
    // One byte beyond the size tells the end without growing the buffer.
    text.resize(std::max<std::size_t>(hint + 1, 4096));
    std::size_t size = 0;
    for (;;) {
      if (size == text.size()) text.resize(size + size / 2);
      ssize_t got = ::read(fd, &text[size], text.size() - size);
      if (got < 0) {
        if (errno == EINTR) continue;
        text = render_os_error(errno);
        return result;
      }
      if (got == 0) break;
      size += static_cast<std::size_t>(got);
    }
    text.resize(size);
#endif
  } catch (const std::bad_alloc&) {
    result.text = "Kind(OutOfMemory)";
    return result;
  } catch (const std::length_error&) {
    result.text = "Kind(OutOfMemory)";
    return result;
  }
  if (!is_valid_utf8(result.text)) {
    result.text = invalid_data;
    return result;
  }
  result.ok = true;
  return result;
}

ManifestChoice read_manifest(std::string_view dir) {
  ManifestChoice choice;
  choice.path = join_path(dir, "Cargo.toml");
  FileRead manifest = read_text_file(choice.path);
  if (!manifest.ok) {
    choice.text = "Can't open Cargo.toml: " + manifest.text;
    return choice;
  }
  choice.ok = true;
  if (!has_doc_comments(manifest.text)) {
    std::string orig_path = join_path(dir, "Cargo.toml.orig");
    FileRead orig = read_text_file(orig_path);
    if (orig.ok && has_doc_comments(orig.text)) {
      choice.text = std::move(orig.text);
      choice.path = std::move(orig_path);
      return choice;
    }
  }
  choice.text = std::move(manifest.text);
  return choice;
}

Expansion expand_in_dir(std::string_view dir, const Args& args) {
  Expansion expansion;
  ManifestChoice choice = read_manifest(dir);
  if (!choice.ok) {
    expansion.kind = ExpansionKind::ErrorSource;
    expansion.text = error(choice.text);
    return expansion;
  }
  TextResult result = process_toml(choice.text, args);
  if (!result.ok) {
    expansion.kind = ExpansionKind::ErrorSource;
    expansion.text = error(result.text);
    return expansion;
  }
  expansion.kind = ExpansionKind::Literal;
  expansion.text = std::move(result.text);
  return expansion;
}

std::string abort_text(std::optional<std::string_view> raw) {
  std::string out = "called `Result::unwrap()` on an `Err` value: ";
  if (!raw) return out + "NotPresent";
  out += "NotUnicode(\"";
  std::string_view rest = *raw;
  while (!rest.empty()) {
    std::size_t len = 1;
    unsigned long cp = decode(rest, len);
    if (cp == 0xFFFD && len == 1) {
      unsigned char byte = static_cast<unsigned char>(rest[0]);
      out += "\\x";
      out += "0123456789ABCDEF"[byte >> 4];
      out += "0123456789ABCDEF"[byte & 0xF];
    } else if (cp == '"' || cp == '\'' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (is_control(cp)) {
      append_control(out, cp);
    } else {
      out.append(rest.data(), len);
    }
    rest.remove_prefix(len);
  }
  out += "\")";
  return out;
}

Expansion varnhold_impl(const Args& args) {
  const char* dir = std::getenv("CARGO_MANIFEST_DIR");
  if (!dir) return {ExpansionKind::Abort, abort_text(std::nullopt)};
  std::string_view value(dir);
  if (!is_valid_utf8(value)) return {ExpansionKind::Abort, abort_text(value)};
  return expand_in_dir(value, args);
}

}  // namespace varnhold
