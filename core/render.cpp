// The feature list renderer: the Markdown list of the documented features,
// and the whole scan-and-render step.
#include "plain.h"

namespace varnhold {
namespace plain {

const char kLeftOverComment[] = "Found comment not associated with a feature";

namespace {

// The names are compared byte by byte in place: they are short, and the
// first byte or two nearly always decide.
inline int compare_in_place(Text a, Text b) {
  const std::size_t n = a.size < b.size ? a.size : b.size;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(a.data[i]);
    const unsigned char y = static_cast<unsigned char>(b.data[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
}

bool is_default(const FeatureList& list, Text name) {
  std::size_t lo = 0, hi = list.default_count;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const int c = compare_in_place(list.defaults[mid], name);
    if (c == 0) return true;
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return false;
}

}  // namespace

void render_features(const FeatureList& list, const Text* label, Buffer& out) {
  out.clear();
  if (list.count == 0) {
    out.append("*No documented features in Cargo.toml*");
    return;
  }
  const Text placeholder = "{feature}";
  const Text by_default = " *(enabled by default)*";
  const Text dash = " \xE2\x80\x94";
  // The list is written into one buffer sized for the longest it can be,
  // then cut to what was written.
  std::size_t labels = 0;  // placeholders in the label format
  if (label) {
    Text format = *label;
    for (std::size_t at; (at = format.find(placeholder)) != npos;) {
      ++labels;
      format.drop_front(at + placeholder.size);
    }
  }
  const std::size_t format_size = label ? label->size : 6;  // **`name`**
  std::size_t size = list.top.size;
  for (std::size_t i = 0; i < list.count; ++i) {
    const Feature& entry = list.entries[i];
    const std::size_t name = entry.name.size;
    size += entry.top_size + 2 + format_size + (label ? labels : 1) * name +
            by_default.size + dash.size + entry.comment_size + 1;
  }
  char* const start = out.extend(size);
  if (!start) return;
  char* p = start;
  auto put = [&p](Text piece) {
    if (piece.size != 0) std::memcpy(p, piece.data, piece.size);
    p += piece.size;
  };
  for (std::size_t i = 0; i < list.count; ++i) {
    const Feature& entry = list.entries[i];
    put(Text(list.notes + entry.top_at, entry.top_size));
    put("* ");
    if (label) {
      Text format = *label;
      for (;;) {
        const std::size_t at = format.find(placeholder);
        put(format.sub(0, at));
        if (at == npos) break;
        put(entry.name);
        format.drop_front(at + placeholder.size);
      }
    } else {
      put("**`");
      put(entry.name);
      put("`**");
    }
    if (is_default(list, entry.name)) put(by_default);
    const Text comment(list.notes + entry.comment_at, entry.comment_size);
    if (!trim_fast(comment).empty()) {
      put(dash);
      put(trim_end_fast(comment));
    }
    *p++ = '\n';
  }
  put(list.top);
  out.shrink_to(static_cast<std::size_t>(p - start));
}

FeatureList feature_list(const Scan& scan) {
  FeatureList list;
  list.entries = scan.entries.data();
  list.count = scan.entries.size();
  list.notes = scan.notes.data();
  list.defaults = scan.defaults.data();
  list.default_count = scan.defaults.size();
  list.top = Text(scan.notes.data() + scan.top_at, scan.top_size);
  return list;
}

Outcome process_toml(Text text, const Text* label, Buffer& out,
                     std::size_t& line) {
  Scan scan;
  scan_manifest(text, scan);
  out.clear();
  line = 0;
  if (scan.outcome != Outcome::Ok) {
    out.append(scan.error.text());
    line = scan.error_line;
    return out.failed() ? Outcome::OutOfMemory : scan.outcome;
  }
  if (scan.comment_size != 0) {
    out.append(kLeftOverComment);
    line = scan.comment_line;
    return out.failed() ? Outcome::OutOfMemory : Outcome::Failed;
  }
  render_features(feature_list(scan), label, out);
  return out.failed() ? Outcome::OutOfMemory : Outcome::Ok;
}

}  // namespace plain
}  // namespace varnhold
