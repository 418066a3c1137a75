// Fuzz target: the manifest scan and the feature list, `process_toml`, and
// the same through the C ABI, `vh_expand`, and the command's print of the
// manifest, `vh_print`. Built three times: without
// a label; (VARNHOLD_FUZZ_LABEL) with a `feature_label` taken from the input
// after its first NUL byte (when that is valid UTF-8); and
// (VARNHOLD_FUZZ_OPTIONS) with the flags VH_ENABLES and VH_IMPLIED_DEFAULTS,
// each alone and both.
//
// Beyond "no crash": the result is Markdown or one of the scan's own
// messages, with the line of its cause; Markdown is valid UTF-8 and is what
// the list rules make of the scan's entries (with what each feature enables
// and the `default` member through which an entry is on), whose names are
// views into the manifest; the C ABI gives the same answer; and the result
// does not change when the line feeds are written as CR LF, when every line
// is padded with blanks, when a line feed is added at the end, or when a
// byte-order mark is put in front.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/package.h"
#include "command.h"
#include "invariants.h"
#include "varnhold.h"

namespace {

using namespace fuzzcheck;

std::string str(varnhold::Text t) { return std::string(t.data, t.size); }

varnhold::Text text_of(std::string_view s) {
  return varnhold::Text(s.data(), s.size());
}

struct Answer {
  bool ok;
  std::string text;
  std::size_t line;
  bool operator==(const Answer& o) const {
    return ok == o.ok && text == o.text && line == o.line;
  }
};

varnhold::RenderOptions options_of(const varnhold::Text* label,
                                   unsigned flags) {
  return varnhold::render_options(label, flags);
}

Answer process(std::string_view text, const std::string* label,
               unsigned flags) {
  const varnhold::Text format = label ? text_of(*label) : varnhold::Text();
  varnhold::Result r = varnhold::process_toml(
      text_of(text), options_of(label ? &format : nullptr, flags));
  return Answer{r.ok, str(r.text.text()), r.line};
}

std::vector<std::string> items_of(varnhold::Text value) {
  std::vector<std::string> out;
  varnhold::ListItems items(value);
  for (varnhold::Text item; items.next(item);) out.push_back(str(item));
  return out;
}

// For each entry, the first `default` member through which it is on without
// being named there, walked anew for each member: a name that is a key of
// `[features]` turns on the features of that name and their items, any
// other name the dependency of that name (the feature cargo makes of an
// optional one); `dep:NAME` turns on the dependency NAME; `NAME/feature`
// the dependency NAME and, when NAME is an optional dependency, the name
// NAME as above; `NAME?/feature` turns on nothing.
std::vector<std::string> expected_via(const varnhold::Scan& scan) {
  const std::size_t n = scan.entries.size();
  std::vector<std::string> via(n);
  for (std::size_t d = 0; d < scan.features.size(); ++d) {
    if (str(scan.features[d].key) != "default") continue;
    for (const std::string& member : items_of(scan.value(scan.features[d]))) {
      std::vector<bool> reached(n, false);
      std::vector<std::string> walked;
      std::vector<std::string> pending = {member};
      auto mark = [&](const std::string& name, bool dependencies_only) {
        for (std::size_t i = 0; i < n; ++i) {
          const varnhold::Feature& e = scan.entries[i];
          if (str(e.name) == name &&
              !(dependencies_only && e.feature_index != varnhold::npos)) {
            reached[i] = true;
          }
        }
      };
      while (!pending.empty()) {
        const std::string item = pending.back();
        pending.pop_back();
        if (starts_with(item, "dep:")) {
          mark(ws_trim(item.substr(4), true, true), true);
          continue;
        }
        std::string name = item;
        const std::size_t slash = item.find('/');
        if (slash != std::string::npos) {
          name = item.substr(0, slash);
          if (ends_with(name, "?")) continue;
          mark(name, true);
          bool optional = false;
          for (std::size_t k = 0; k < scan.dependencies.size(); ++k) {
            optional = optional || (scan.dependencies[k].optional &&
                                    str(scan.dependencies[k].name) == name);
          }
          if (!optional) continue;
        }
        bool is_key = false;
        for (std::size_t k = 0; k < scan.features.size(); ++k) {
          is_key = is_key || str(scan.features[k].key) == name;
        }
        if (!is_key) {
          mark(name, true);
          continue;
        }
        for (std::size_t i = 0; i < n; ++i) {
          if (str(scan.entries[i].name) == name &&
              scan.entries[i].feature_index != varnhold::npos) {
            reached[i] = true;
          }
        }
        bool seen = false;
        for (const std::string& w : walked) seen = seen || w == name;
        if (seen) continue;
        walked.push_back(name);
        for (std::size_t k = 0; k < scan.features.size(); ++k) {
          if (str(scan.features[k].key) != name) continue;
          for (const std::string& next : items_of(scan.value(scan.features[k])))
            pending.push_back(next);
        }
      }
      for (std::size_t i = 0; i < n; ++i) {
        if (reached[i] && via[i].empty()) via[i] = member;
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (scan.is_default(scan.entries[i].name)) via[i].clear();
  }
  return via;
}

// The list as the rendering rules describe it, from the scan's entries.
std::string expected_markdown(const varnhold::Scan& scan,
                              const std::string* label, unsigned flags) {
  if (scan.entries.size() == 0) {
    return "*No documented features in Cargo.toml*";
  }
  const std::vector<std::string> via =
      (flags & VH_IMPLIED_DEFAULTS) != 0
          ? expected_via(scan)
          : std::vector<std::string>(scan.entries.size());
  std::string out;
  for (std::size_t i = 0; i < scan.entries.size(); ++i) {
    const varnhold::Feature& e = scan.entries[i];
    const std::string name = str(e.name);
    out += str(scan.top_comment(e));
    out += "* ";
    std::string format = label ? *label : "**`{feature}`**";
    std::size_t from = 0;
    for (;;) {
      std::size_t at = format.find("{feature}", from);
      if (at == std::string::npos) break;
      format.replace(at, 9, name);
      from = at + name.size();
    }
    out += format;
    bool is_default = false;
    for (std::size_t d = 0; d < scan.defaults.size(); ++d) {
      if (str(scan.texts.text().sub(scan.defaults[d].at,
                                    scan.defaults[d].size)) == name) {
        is_default = true;
      }
    }
    if (is_default) {
      out += " *(enabled by default)*";
    } else if (!via[i].empty()) {
      out += " *(enabled by default via `" + via[i] + "`)*";
    }
    const std::string comment = str(scan.comment(e));
    if (!ws_trim(comment, true, true).empty()) {
      out += " \xE2\x80\x94";
      out += ws_trim(comment, false, true);
    }
    if ((flags & VH_ENABLES) != 0 && e.feature_index != varnhold::npos) {
      const std::vector<std::string> items =
          items_of(scan.value(scan.features[e.feature_index]));
      for (std::size_t k = 0; k < items.size(); ++k) {
        out += k == 0 ? "\n\n  Enables `" : ", `";
        out += items[k] + "`";
      }
      if (!items.empty()) out += '.';
    }
    out += '\n';
  }
  out += str(scan.top_comment());
  return out;
}

void check_scan(std::string_view text, const std::string* label,
                unsigned flags) {
  const Answer result = process(text, label, flags);

  // The C ABI answers the same, NUL-terminated.
  vh_result abi = vh_expand(text.data(), text.size(), nullptr, 0,
                            label ? label->data() : nullptr,
                            label ? label->size() : 0, flags);
  check(abi.text != nullptr && abi.text[abi.len] == '\0',
        "the C ABI's text is missing or not NUL-terminated", text);
  check(abi.status == (result.ok ? VH_OK : VH_ERROR) &&
            std::string(abi.text, abi.len) == result.text &&
            abi.line == result.line,
        "the C ABI's answer differs from process_toml's", text);
  vh_free(abi.text);

  // The command's print of it: the list, or the error with its line.
  const vh_package package = package_of(text);
  const vh_request request{
      {label ? label->data() : nullptr, label ? label->size() : 0},
      flags,
      nullptr,
      0};
  const vh_output printed = vh_print(&package, 1, &request);
  const std::string out(printed.out, printed.out_len);
  const std::string err(printed.err, printed.err_len);
  vh_free(printed.out);
  vh_free(printed.err);
  std::string where = "\n  --> Cargo.toml";
  if (!result.ok && result.line != 0)
    where += ":" + std::to_string(result.line);
  check(result.ok ? printed.status == 0 && out == result.text && err.empty()
                  : printed.status == 1 && out.empty() &&
                        err.rfind("error: " + result.text + where, 0) == 0,
        "the command's print does not hold the list or the error", text);
  check(!valid_utf8(text) || valid_utf8(err),
        "the command's message is not valid UTF-8", text);

  if (!valid_utf8(text)) return;  // the binding never hands such text over

  varnhold::Scan scan = varnhold::scan_manifest(text_of(text));
  if (result.ok) {
    check(scan.ok, "success, but the scan failed", text);
    check(scan.pending_comment().empty(), "success with a comment left over",
          text);
    check(valid_utf8(result.text), "Markdown is not valid UTF-8", text);
    check(result.text == expected_markdown(scan, label, flags),
          "Markdown differs from the list of the scan's entries", text);
    for (std::size_t i = 0; i < scan.entries.size(); ++i) {
      const varnhold::Feature& e = scan.entries[i];
      check(!scan.comment(e).empty(), "an entry without comment", text);
      check(e.name.size == 0 ||
                (e.name.data >= text.data() &&
                 e.name.data + e.name.size <= text.data() + text.size()),
            "a feature name that is no view into the manifest", text);
    }
  } else {
    check(is_scan_message(result.text, text), "not one of the scan's messages",
          result.text);
    check(valid_utf8(result.text), "message is not valid UTF-8", text);
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    check(result.line >= 1 && result.line <= lines,
          "the line of the cause is not a line of the manifest", text);
  }

  for (const std::string& variant : same_meaning(text)) {
    check(process(variant, label, flags) == result,
          "a rewrite of line ends, padding or the start changed the result",
          text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
#if defined(VARNHOLD_FUZZ_LABEL)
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
  check_scan(input, &label, 0);
#elif defined(VARNHOLD_FUZZ_OPTIONS)
  for (unsigned flags :
       {VH_ENABLES, VH_IMPLIED_DEFAULTS, VH_ENABLES | VH_IMPLIED_DEFAULTS}) {
    check_scan(input, nullptr, flags);
  }
#else
  check_scan(input, nullptr, 0);
#endif
  return 0;
}
