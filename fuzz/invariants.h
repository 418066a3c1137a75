// Checks shared by the fuzz targets: a UTF-8 reading of their own (the core
// has none: the binding hands it only what Rust read as UTF-8), the
// rewrites that must not change a scan, and the shapes of the system's own
// messages.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzcheck {

[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  if (!detail.empty()) {
    std::fprintf(stderr, "  detail (%zu bytes): ", detail.size());
    for (unsigned char c : detail.substr(0, 400)) {
      if (c >= 0x20 && c < 0x7F && c != '\\') {
        std::fputc(c, stderr);
      } else {
        std::fprintf(stderr, "\\x%02X", c);
      }
    }
    std::fputc('\n', stderr);
  }
  std::abort();
}

inline void check(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) fail(what, detail);
}

// Decodes `text` into code points; nothing when it is not valid UTF-8
// (overlong forms, surrogates, values above U+10FFFF, cut sequences).
inline std::optional<std::u32string> decode_utf8(std::string_view text) {
  static const char32_t min_for[] = {0, 0x80, 0x800, 0x10000};
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    if (c < 0x80) {
      extra = 0;
    } else if ((c >> 5) == 6) {
      extra = 1;
    } else if ((c >> 4) == 14) {
      extra = 2;
    } else if ((c >> 3) == 30) {
      extra = 3;
    } else {
      return std::nullopt;
    }
    if (text.size() - i <= extra) return std::nullopt;
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min_for[extra] || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return std::nullopt;
    }
    out += cp;
    i += extra + 1;
  }
  return out;
}

inline bool valid_utf8(std::string_view text) {
  return decode_utf8(text).has_value();
}

inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

inline bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Trims White_Space characters; `text` must be valid UTF-8.
inline std::string ws_trim(std::string_view text, bool start, bool end) {
  std::u32string cps = decode_utf8(text).value();
  std::size_t a = 0, b = cps.size();
  while (start && a < b && is_white_space(cps[a])) ++a;
  while (end && b > a && is_white_space(cps[b - 1])) --b;
  std::string out;
  for (std::size_t i = a; i < b; ++i) append_utf8(out, cps[i]);
  return out;
}

// Every line feed written as CR LF.
inline std::string with_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Blanks and a tab put in front of every line and a blank after it; lines
// are trimmed before anything reads them, so nothing may change. A
// byte-order mark stays at the very start.
inline std::string padded_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4 + 5);
  if (text.substr(0, kBom.size()) == kBom) {
    out += kBom;
    text.remove_prefix(kBom.size());
  }
  out += " \t";
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      // The blank goes before a CR that ends the line, so that the CR still
      // stands right before the LF.
      if (!out.empty() && out.back() == '\r') {
        out.back() = ' ';
        out += "\r\n \t";
      } else {
        out += " \n \t";
      }
      continue;
    }
    out += c;
  }
  return out;
}

inline bool starts_with(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}

// The rewrites of a manifest text that must leave every answer as it is:
// line feeds written as CR LF, padded lines, a line feed added at the end,
// and a byte-order mark put in front (when there is none yet: a second one
// would be text).
inline std::vector<std::string> same_meaning(std::string_view text) {
  std::vector<std::string> out = {with_crlf(text), padded_lines(text),
                                  std::string(text) + "\n"};
  if (!starts_with(text, kBom))
    out.push_back(std::string(kBom) + std::string(text));
  return out;
}

inline bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// True when `message` is one of the scan's own failure texts, with inserted
// pieces that come from `manifest`.
inline bool is_scan_message(std::string_view message,
                            std::string_view manifest) {
  static constexpr std::string_view fixed[] = {
      "Cannot mix ## and #! comments between features.",
      "Found comment not associated with a feature",
      "Parse error while parsing dependency default",
  };
  for (std::string_view f : fixed) {
    if (message == f) return true;
  }
  auto inserted_ok = [&](std::string_view piece) {
    return piece.find('\n') == std::string_view::npos &&
           manifest.find(piece) != std::string_view::npos;
  };
  auto between = [&](std::string_view pre, std::string_view post,
                     std::string_view& piece) {
    if (!starts_with(message, pre) || !ends_with(message, post) ||
        message.size() < pre.size() + post.size()) {
      return false;
    }
    piece =
        message.substr(pre.size(), message.size() - pre.size() - post.size());
    return true;
  };
  std::string_view piece;
  if (between("Parse error while parsing line: ", "", piece)) {
    // A header whose name no `]` outside quotes closes.
    return starts_with(piece, "[") && inserted_ok(piece);
  }
  if (between("Not a feature: `", "`", piece)) {
    return starts_with(piece, "[") &&
           piece.find(']') != std::string_view::npos && inserted_ok(piece);
  }
  if (between("Parse error while parsing value ", ": unbalanced source",
              piece)) {
    return inserted_ok(piece);
  }
  if (between("Dependency ", " is not an optional dependency", piece)) {
    return inserted_ok(piece);
  }
  if (between("Comment cannot be associated with a feature: \"", "\"", piece)) {
    // The comment's first line is text of a `##` line.
    std::string_view first = piece.substr(0, piece.find('\n'));
    return manifest.find(first) != std::string_view::npos;
  }
  return false;
}

}  // namespace fuzzcheck
