// The core's containers, on the C headers only: views of bytes (Text),
// growable bytes (String) and arrays (Vec) on malloc, the byte order of
// texts and the trimming of Unicode white space. Their code is in text.cpp.
#pragma once

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

namespace varnhold {

constexpr size_t npos = static_cast<size_t>(-1);

// A view of bytes that someone else owns.
struct Text {
  const char* data = "";
  size_t size = 0;

  Text() = default;
  Text(const char* d, size_t n) : data(n ? d : ""), size(n) {}
  template <size_t N>
  Text(const char (&literal)[N]) : data(literal), size(N - 1) {}

  bool empty() const { return size == 0; }
  char operator[](size_t i) const { return data[i]; }
  // The bytes from `at` on, at most `n` of them; empty when `at` is past
  // the end.
  Text sub(size_t at, size_t n = npos) const {
    if (at > size) at = size;
    return Text(data + at, n < size - at ? n : size - at);
  }
  size_t find(char c) const;
  size_t find(Text needle) const;
  size_t rfind(char c) const;
  bool starts_with(Text p) const {
    return size >= p.size && memcmp(data, p.data, p.size) == 0;
  }
  bool ends_with(Text p) const {
    return size >= p.size && memcmp(data + size - p.size, p.data, p.size) == 0;
  }
  bool operator==(Text o) const {
    return size == o.size && memcmp(data, o.data, size) == 0;
  }
  bool operator!=(Text o) const { return !(*this == o); }
};

// The bytes' order, as memcmp orders them; a text before the longer texts
// that it begins.
int compare(Text a, Text b);

// realloc that never fails: when memory runs out the process ends with a
// message, as it does for Rust's own allocations. Zero bytes frees the block
// and answers null, which is the empty block: `free` and `reallocate` take
// it. Any other size answers a block that is not null.
void* reallocate(void* block, size_t bytes);

// Growable bytes on malloc, with one owner.
class String {
 public:
  String() = default;
  ~String() { free(data_); }
  String(const String&) = delete;
  String& operator=(const String&) = delete;
  String(String&& o) noexcept { *this = static_cast<String&&>(o); }
  String& operator=(String&& o) noexcept;

  Text text() const { return Text(data_, size_); }
  size_t size() const { return size_; }
  void append(Text t);
  void append(char c) { append(Text(&c, 1)); }
  char* data() { return data_; }
  // Keeps the first `n` bytes, `n` no more than size().
  void truncate(size_t n) { size_ = n; }
  void clear() { size_ = 0; }
  // Hands the bytes out, NUL-terminated, for `free`; the string is empty
  // after it.
  char* release();

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t cap_ = 0;
};

// A growable array of a trivially copyable type, kept as the bytes of its
// items in a String.
template <typename T>
class Vec {
  static_assert(__is_trivially_copyable(T), "Vec keeps its items as bytes");

 public:
  size_t size() const { return bytes_.size() / sizeof(T); }
  T* data() { return reinterpret_cast<T*>(bytes_.data()); }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const {
    return reinterpret_cast<const T*>(bytes_.text().data)[i];
  }
  // `item` may be one of this vector's own items, as the bytes a String
  // appends may be its own.
  void push(const T& item) {
    bytes_.append(Text(reinterpret_cast<const char*>(&item), sizeof(T)));
  }
  // Keeps the first `n` items; a vector of `n` items or fewer stays as it
  // is.
  void truncate(size_t n) {
    if (n < size()) bytes_.truncate(n * sizeof(T));
  }

 private:
  String bytes_;
};

// Trimming of the characters with the Unicode White_Space property.
Text trim_start(Text text);
Text trim_end(Text text);
Text trim(Text text);

}  // namespace varnhold
