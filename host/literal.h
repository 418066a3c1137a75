// The value of a Rust string or raw string literal, from its source text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnhold {

// The value of a string literal ("…", escapes resolved) or a raw string
// literal (r#"…"#, taken as written), with or without a suffix; nothing for
// every other token text (byte, C and raw byte/C strings, characters, bytes,
// numbers, idents, malformed text).
std::optional<std::string> string_literal_value(std::string_view source);

}  // namespace varnhold
