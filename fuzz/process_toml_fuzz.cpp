// Fuzz target: the manifest scan and the feature list, `process_toml`.
// Built twice: without a label, and (VARNHOLD_FUZZ_LABEL) with a
// `feature_label` taken from the input after its first NUL byte (when
// that is valid UTF-8).
//
// Beyond "no crash": the result is Markdown or one of the scan's own
// messages; Markdown is valid UTF-8 and is what the list rules make of the
// scan's entries; the result does not change when the line feeds are
// written as CR LF, when every line is padded with blanks, or when a line
// feed is added at the end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "invariants.h"
#include "varnhold.h"

namespace {

using namespace fuzzcheck;

// The list as the rendering rules describe it, from the scan's entries.
std::string expected_markdown(const varnhold::Scan& scan,
                              const varnhold::Args& args) {
  if (scan.entries.empty()) return "*No documented features in Cargo.toml*";
  std::string out;
  for (const varnhold::FeatureEntry& e : scan.entries) {
    out += e.top_comment;
    out += "* ";
    std::string label = args.feature_label.value_or("**`{feature}`**");
    std::size_t from = 0;
    for (;;) {
      std::size_t at = label.find("{feature}", from);
      if (at == std::string::npos) break;
      label.replace(at, 9, e.name.data(), e.name.size());
      from = at + e.name.size();
    }
    out += label;
    bool is_default = false;
    for (const std::string& d : scan.default_features) {
      if (d == e.name) is_default = true;
    }
    if (is_default) out += " *(enabled by default)*";
    if (!ws_trim(e.comment, true, true).empty()) {
      out += " \xE2\x80\x94";
      out += ws_trim(e.comment, false, true);
    }
    out += '\n';
  }
  out += scan.top_comment;
  return out;
}

void check_scan(std::string_view text, const varnhold::Args& args) {
  varnhold::TextResult result = varnhold::process_toml(text, args);
  if (!valid_utf8(text)) return;  // the driver never hands such text over

  varnhold::Scan scan = varnhold::scan_manifest(text);
  if (result.ok) {
    check(scan.ok, "success, but the scan failed", text);
    check(scan.current_comment.empty(), "success with a comment left over",
          text);
    check(valid_utf8(result.text), "Markdown is not valid UTF-8", text);
    check(result.text == expected_markdown(scan, args),
          "Markdown differs from the list of the scan's entries", text);
    for (const varnhold::FeatureEntry& e : scan.entries) {
      check(!e.comment.empty(), "an entry without comment", text);
      check(e.name.data() >= text.data() &&
                e.name.data() + e.name.size() <= text.data() + text.size(),
            "a feature name that is no view into the manifest", text);
    }
  } else {
    check(is_scan_message(result.text, text), "not one of the scan's messages",
          result.text);
    check(valid_utf8(result.text), "message is not valid UTF-8", text);
  }

  for (const std::string& variant :
       {with_crlf(text), padded_lines(text), std::string(text) + "\n"}) {
    varnhold::TextResult other = varnhold::process_toml(variant, args);
    check(other.ok == result.ok && other.text == result.text,
          "a rewrite of the line ends or padding changed the result", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  varnhold::Args args;
#ifdef VARNHOLD_FUZZ_LABEL
  std::size_t nul = input.find('\0');
  std::string label = "<{feature}>";
  if (nul != std::string_view::npos) {
    label.assign(input.substr(nul + 1));
    input = input.substr(0, nul);
    // The label comes from a string literal: valid UTF-8 and holding the
    // placeholder.
    if (!valid_utf8(label)) return 0;
    if (label.find("{feature}") == std::string::npos) label += "{feature}";
  }
  args.feature_label = label;
#endif
  check_scan(input, args);
  return 0;
}
