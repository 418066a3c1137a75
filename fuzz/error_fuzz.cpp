// Fuzz target: the error expansion, `error`.
//
// Beyond "no crash": the text is `::core::compile_error!{"` and `"}` around
// printable ASCII; the literal, unescaped by the escape table and also by
// the compiler-side literal parser, equals the message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "invariants.h"
#include "literal_api.h"
#include "varnhold.h"

using namespace fuzzcheck;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view message(reinterpret_cast<const char*>(data), size);
  std::string source = varnhold::error(message);

  constexpr std::string_view head = "::core::compile_error!{\"";
  constexpr std::string_view tail = "\"}";
  check(starts_with(source, head) && ends_with(source, tail) &&
            source.size() >= head.size() + tail.size(),
        "not the shape of the error expansion", source);
  std::string_view body(source);
  body = body.substr(head.size(), body.size() - head.size() - tail.size());
  for (char c : body) {
    check(c >= 0x20 && c <= 0x7E, "a byte that is not printable ASCII", source);
  }

  // The literal must end at the last quote: the parser reads the literal
  // up to its closing quote and rejects anything but a suffix after it.
  std::string literal = "\"" + std::string(body) + "\"";
  std::optional<std::string> parsed = varnhold::string_literal_value(literal);
  check(parsed.has_value(), "the literal does not parse", source);
  std::optional<std::string> unescaped = unescape_error_literal(body);
  check(unescaped.has_value(), "an escape outside the table", source);
  check(*parsed == *unescaped, "the two readings of the literal differ",
        source);
  check(valid_utf8(*unescaped), "the value is not valid UTF-8", source);
  if (valid_utf8(message)) {
    check(*unescaped == message, "the literal's value is not the message",
          source);
  }
  return 0;
}
