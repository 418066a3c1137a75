// Appending texts and numbers to a String, piece by piece, for the
// messages and reports that the command's calls write. The code is in
// entries.cpp.
#pragma once

#include "containers.h"

namespace varnhold {

// Appends a text, or a number in decimal.
void put(String& out, Text text);
void put(String& out, const char* text);
void put(String& out, size_t number);

// Appends each piece, texts and numbers, in turn.
template <typename... Pieces>
void append_all(String& out, const Pieces&... pieces) {
  (put(out, pieces), ...);
}

// True for the bytes of a UTF-8 character after its first.
inline bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace varnhold
