// The value of a Rust string or raw string literal, read from the literal's
// source text as the compiler hands it over (`Literal::to_string`).
#include "literal.h"

namespace varnhold {
namespace {

constexpr size_t kMaxRawHashes = 255;  // the compiler's own limit

bool is_ascii_letter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The text after the closing delimiter: empty, or one identifier (the
// suffix). Non-ASCII characters count as identifier characters; the compiler
// has checked them before the token exists.
bool is_suffix(Text rest) {
  if (rest.empty()) return true;
  if (rest == Text("_"))
    return false;  // a lone underscore is not an identifier
  const unsigned char first = static_cast<unsigned char>(rest[0]);
  if (!(first == '_' || is_ascii_letter(first) || first >= 0x80)) return false;
  for (size_t i = 1; i < rest.size; ++i) {
    const unsigned char c = static_cast<unsigned char>(rest[i]);
    if (!(c == '_' || is_ascii_letter(c) || is_ascii_digit(c) || c >= 0x80)) {
      return false;
    }
  }
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `r`, N `#`, `"`, content, `"`, N `#`, suffix. `s` starts after the `r`.
// The literal ends at the first `"` followed by N `#`.
bool raw_value(Text s, String& out) {
  size_t hashes = 0;
  while (hashes < s.size && s[hashes] == '#') ++hashes;
  if (hashes > kMaxRawHashes || hashes >= s.size || s[hashes] != '"') {
    return false;
  }
  const Text body = s.sub(hashes + 1);
  for (size_t q = 0; q < body.size; ++q) {
    if (body[q] != '"') continue;
    size_t n = 0;
    while (n < hashes && q + 1 + n < body.size && body[q + 1 + n] == '#') {
      ++n;
    }
    if (n == hashes) {
      if (!is_suffix(body.sub(q + 1 + hashes))) return false;
      out.append(body.sub(0, q));
      return true;
    }
  }
  return false;  // unterminated
}

// `\u{…}`: 1 to 6 hex digits, underscores after the first; `i` is at the `{`
// and ends after the `}`.
bool unicode_escape(Text s, size_t& i, String& out) {
  if (i >= s.size || s[i] != '{') return false;
  ++i;
  if (i >= s.size || hex_digit(s[i]) < 0) return false;
  uint32_t cp = 0;
  int digits = 0;
  for (; i < s.size && s[i] != '}'; ++i) {
    if (s[i] == '_') continue;
    const int d = hex_digit(s[i]);
    if (d < 0 || ++digits > 6) return false;
    cp = cp * 16 + static_cast<uint32_t>(d);
  }
  if (i >= s.size) return false;
  ++i;
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  append_utf8(out, cp);
  return true;
}

// `"`, content with escapes, `"`, suffix. `s` starts after the opening `"`.
bool escaped_value(Text s, String& out) {
  size_t i = 0;
  while (i < s.size) {
    const char c = s[i++];
    if (c == '"') {
      return is_suffix(s.sub(i));
    }
    if (c == '\r') {
      // CRLF stands for LF, as the compiler reads source text; a bare CR is
      // not allowed in a string literal.
      if (i < s.size && s[i] == '\n') continue;
      return false;
    }
    if (c != '\\') {
      out.append(c);
      continue;
    }
    if (i >= s.size) return false;
    const char e = s[i++];
    // The escapes that stand for one character.
    const Text simple("nrt\\0'\"", 7);
    const Text meaning("\n\r\t\\\0'\"", 7);
    if (const size_t k = simple.find(e); k != npos) {
      out.append(meaning[k]);
      continue;
    }
    switch (e) {
      case 'x': {
        if (i + 1 >= s.size) return false;
        const int hi = hex_digit(s[i]);
        const int lo = hex_digit(s[i + 1]);
        if (hi < 0 || lo < 0 || hi > 7) return false;
        out.append(static_cast<char>(hi * 16 + lo));
        i += 2;
        break;
      }
      case 'u':
        if (!unicode_escape(s, i, out)) return false;
        break;
      case '\r':
        if (i >= s.size || s[i] != '\n') return false;
        [[fallthrough]];
      case '\n':
        // Line continuation: the line break and the white space after it.
        while (i < s.size &&
               (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) {
          ++i;
        }
        break;
      default:
        return false;
    }
  }
  return false;  // unterminated
}

}  // namespace

bool string_literal_value(Text source, String& value) {
  if (source.empty()) return false;
  if (source[0] == '"') return escaped_value(source.sub(1), value);
  if (source[0] == 'r') return raw_value(source.sub(1), value);
  return false;
}

}  // namespace varnhold
