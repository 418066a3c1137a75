// The value of a Rust string or raw string literal, from its source text.
#pragma once

#include "varnhold.h"

namespace varnhold {

// Writes the value of a string literal ("…", escapes resolved) or a raw
// string literal (r#"…"#, taken as written), with or without a suffix, into
// `value` and answers true; false for every other token text (byte, C and
// raw byte/C strings, characters, bytes, numbers, idents, malformed text).
bool string_literal_value(Text source, String& value);

}  // namespace varnhold
