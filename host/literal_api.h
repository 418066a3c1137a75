// The literal parser of literal.h over standard-library types, for the tests
// and tools.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnhold {

// The value of a string literal ("…", escapes resolved) or a raw string
// literal (r#"…"#, taken as written), with or without a suffix; nothing for
// every other token text. Exhausted memory is thrown as std::bad_alloc.
std::optional<std::string> string_literal_value(std::string_view source);

}  // namespace varnhold
