// Views, malloc-backed buffers, the one out-of-memory handler and trimming of
// Unicode white space.
#include <stdio.h>

#include "containers.h"

namespace varnhold {

size_t Text::find(char c) const {
  const void* at = size ? memchr(data, c, size) : nullptr;
  return at ? static_cast<size_t>(static_cast<const char*>(at) - data) : npos;
}

size_t Text::find(Text needle) const {
  for (size_t at = 0; at + needle.size <= size; ++at) {
    // Bytes other than the first one's are passed over at once.
    if (needle.size != 0 && data[at] != needle.data[0]) continue;
    if (memcmp(data + at, needle.data, needle.size) == 0) return at;
  }
  return npos;
}

int compare(Text a, Text b) {
  const int c = memcmp(a.data, b.data, a.size < b.size ? a.size : b.size);
  if (c != 0) return c;
  return a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
}

size_t Text::rfind(char c) const {
  for (size_t i = size; i > 0; --i) {
    if (data[i - 1] == c) return i - 1;
  }
  return npos;
}

void* reallocate(void* block, size_t bytes) {
  // realloc's answer to zero bytes differs between C libraries.
  if (bytes == 0) {
    free(block);
    return nullptr;
  }
  void* grown = realloc(block, bytes);
  if (!grown) {
    fprintf(stderr, "memory allocation of %zu bytes failed\n", bytes);
    abort();
  }
  return grown;
}

String& String::operator=(String&& o) noexcept {
  if (this != &o) {
    free(data_);
    data_ = o.data_;
    size_ = o.size_;
    cap_ = o.cap_;
    o.data_ = nullptr;
    o.size_ = o.cap_ = 0;
  }
  return *this;
}

void String::append(Text t) {
  // One byte more than the text, for the NUL that `release` adds.
  if (t.size >= cap_ - size_) {
    size_t want = cap_ * 2;
    if (want < size_ + t.size + 1) want = size_ + t.size + 1;
    if (want < 32) want = 32;
    // A view of this string's own bytes moves with them.
    const bool own = data_ && t.data >= data_ && t.data < data_ + size_;
    const size_t offset = own ? static_cast<size_t>(t.data - data_) : 0;
    data_ = static_cast<char*>(reallocate(data_, want));
    cap_ = want;
    if (own) t.data = data_ + offset;
  }
  if (t.size) memcpy(data_ + size_, t.data, t.size);
  size_ += t.size;
}

char* String::release() {
  append(Text());
  data_[size_] = '\0';
  char* out = data_;
  data_ = nullptr;
  size_ = cap_ = 0;
  return out;
}

namespace {

// The White_Space characters beyond ASCII, in UTF-8.
const char* const kWideSpaces[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80",
    "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
    "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

// The length of the white space character at the start (or the end) of `s`,
// or 0. ASCII bytes, nearly all there are, are told at once.
size_t space_at(Text s, bool at_end) {
  if (s.size == 0) return 0;
  const unsigned char c =
      static_cast<unsigned char>(at_end ? s.data[s.size - 1] : s.data[0]);
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r') ? 1 : 0;
  for (const char* space : kWideSpaces) {
    const Text w(space, strlen(space));
    if (at_end ? s.ends_with(w) : s.starts_with(w)) return w.size;
  }
  return 0;
}

}  // namespace

Text trim_start(Text text) {
  while (size_t n = space_at(text, false)) text = text.sub(n);
  return text;
}

Text trim_end(Text text) {
  while (size_t n = space_at(text, true)) text.size -= n;
  return text;
}

Text trim(Text text) { return trim_end(trim_start(text)); }

}  // namespace varnhold
