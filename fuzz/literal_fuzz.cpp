// Fuzz target: the string literal parser, `string_literal_value`.
//
// Beyond "no crash": only "…" and r#"…"# forms give a value, never byte or
// C strings; the value of valid UTF-8 source is valid UTF-8; a raw
// literal's value is a piece of its source; and the value comes back
// unchanged when written again as an escaped literal, as a raw literal
// with enough hash signs, and with a suffix.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "invariants.h"
#include "literal.h"

using namespace fuzzcheck;

namespace {

std::optional<std::string> value_of(std::string_view source) {
  varnhold::String value;
  if (!varnhold::string_literal_value(
          varnhold::Text(source.data(), source.size()), value)) {
    return std::nullopt;
  }
  return std::string(value.text().data, value.size());
}

// The value written as a raw literal with as few hash signs as it needs.
std::string as_raw(const std::string& value) {
  std::size_t hashes = 0;
  for (std::size_t q = value.find('"'); q != std::string::npos;
       q = value.find('"', q + 1)) {
    std::size_t run = 0;
    while (q + 1 + run < value.size() && value[q + 1 + run] == '#') ++run;
    if (run + 1 > hashes) hashes = run + 1;
  }
  std::string h(hashes, '#');
  return "r" + h + "\"" + value + "\"" + h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  std::optional<std::string> value = value_of(source);

  for (std::string_view prefix : {"b", "c"}) {
    check(!value_of(std::string(prefix) + std::string(source)),
          "a byte or C string literal gave a value", source);
  }
  if (!value) return 0;

  check(source[0] == '"' || source[0] == 'r', "a value from another token",
        source);
  if (valid_utf8(source)) {
    check(valid_utf8(*value), "the value is not valid UTF-8", source);
  }
  if (source[0] == 'r') {
    check(source.find(*value) != std::string_view::npos,
          "a raw literal's value is not taken as written", source);
  }
  if (!valid_utf8(*value)) return 0;  // the compiler has no such literal

  const std::string escaped = escaped_literal(*value);
  check(value_of(escaped) == value, "the escaped form gives another value",
        escaped);
  check(value_of(escaped + "suffix") == value, "a suffix changed the value",
        escaped);

  std::string raw = as_raw(*value);
  if (raw.size() - value->size() <= 2 * 255 + 3) {
    check(value_of(raw) == value, "the raw form gives another value", source);
    check(value_of(raw + "_x9") == value, "a suffix changed the raw value",
          source);
  }
  return 0;
}
