// Text helpers: views and buffers, the exact UTF-8 check and trimming of
// Unicode white space.
#include "plain.h"

namespace varnhold {
namespace plain {

std::size_t Text::find(Text needle) const {
  if (needle.size == 0) return 0;
  if (needle.size > size) return npos;
  const char first = needle.data[0];
  const std::size_t last = size - needle.size;
  for (std::size_t at = 0; at <= last;) {
    const void* hit = std::memchr(data + at, first, last - at + 1);
    if (!hit) return npos;
    at = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    if (std::memcmp(data + at, needle.data, needle.size) == 0) return at;
    ++at;
  }
  return npos;
}

Buffer& Buffer::operator=(Buffer&& o) noexcept {
  if (this != &o) {
    std::free(data_);
    data_ = o.data_;
    size_ = o.size_;
    cap_ = o.cap_;
    failed_ = o.failed_;
    o.data_ = nullptr;
    o.size_ = o.cap_ = 0;
    o.failed_ = false;
  }
  return *this;
}

bool Buffer::reserve(std::size_t n) {
  if (n <= cap_) return true;
  // No object can be larger than PTRDIFF_MAX; asking for one is a failure.
  if (failed_ || n > static_cast<std::size_t>(PTRDIFF_MAX)) {
    failed_ = true;
    return false;
  }
  void* grown = std::realloc(data_, n);
  if (!grown) {
    failed_ = true;
    return false;
  }
  data_ = static_cast<char*>(grown);
  cap_ = n;
  return true;
}

char* Buffer::grow(std::size_t n) {
  if (failed_) return nullptr;
  if (n > npos / 2 - size_) {
    failed_ = true;
    return nullptr;
  }
  std::size_t want = cap_ + cap_ / 2;
  if (want < size_ + n) want = size_ + n;
  if (want < 32) want = 32;
  if (!reserve(want)) return nullptr;
  char* p = data_ + size_;
  size_ += n;
  return p;
}

void Buffer::append_number(std::uint64_t n) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) append(digits[--count]);
}

char* Buffer::release() {
  append('\0');
  if (failed_) return nullptr;
  char* out = data_;
  data_ = nullptr;
  size_ = cap_ = 0;
  return out;
}

bool is_valid_utf8(Text text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data);
  const auto* end = p + text.size;
  while (p < end) {
    // Eight ASCII bytes at a time: most manifests are nearly all ASCII.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p == end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;  // no overlong forms
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) < len) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (std::size_t i = 2; i < len; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += len;
  }
  return true;
}

void append_utf8(Buffer& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.append(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.append(static_cast<char>(0xC0 | (cp >> 6)));
    out.append(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.append(static_cast<char>(0xE0 | (cp >> 12)));
    out.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.append(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.append(static_cast<char>(0xF0 | (cp >> 18)));
    out.append(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.append(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace {

// Length of the White_Space character that starts `s`, or 0.
std::size_t space_at_start(Text s) {
  if (s.empty()) return 0;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c < 0xC2) return 0;
  if (c == 0xC2 && s.size >= 2) {
    return (b(1) == 0x85 || b(1) == 0xA0) ? 2 : 0;  // U+0085, U+00A0
  }
  if (s.size < 3) return 0;
  if (c == 0xE1) return (b(1) == 0x9A && b(2) == 0x80) ? 3 : 0;  // U+1680
  if (c == 0xE3) return (b(1) == 0x80 && b(2) == 0x80) ? 3 : 0;  // U+3000
  if (c == 0xE2) {
    if (b(1) == 0x80) {
      unsigned char d = b(2);
      // U+2000..U+200A, U+2028, U+2029, U+202F
      return ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF)
                 ? 3
                 : 0;
    }
    if (b(1) == 0x81) return b(2) == 0x9F ? 3 : 0;  // U+205F
  }
  return 0;
}

// Length of the White_Space character that ends `s`, or 0.
std::size_t space_at_end(Text s) {
  if (s.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(s.back());
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c < 0x80) return 0;
  for (std::size_t len = 2; len <= 3 && len <= s.size; ++len) {
    if (space_at_start(s.sub(s.size - len)) == len) return len;
  }
  return 0;
}

}  // namespace

Text trim_start(Text text) {
  while (std::size_t n = space_at_start(text)) text.drop_front(n);
  return text;
}

Text trim_end(Text text) {
  while (std::size_t n = space_at_end(text)) text.drop_back(n);
  return text;
}

Text trim(Text text) { return trim_end(trim_start(text)); }

}  // namespace plain
}  // namespace varnhold
