// The end-of-input step: a comment left without a feature, or the Markdown
// list of the documented features.
#include "varnhold.h"

namespace varnhold {

namespace {

const Text kPlaceholder = "{feature}";

}  // namespace

bool is_feature_label(Text value) { return value.find(kPlaceholder) != npos; }

Result render_features(const Scan& scan, const Text* label) {
  Result result;
  if (scan.comment_size != 0) {
    result.text.append("Found comment not associated with a feature");
    result.line = scan.comment_line;
    return result;
  }
  result.ok = true;
  if (scan.entries.size() == 0) {
    result.text.append("*No documented features in Cargo.toml*");
    return result;
  }
  // The default label is the name as bold code.
  const Text format = label ? *label : Text("**`{feature}`**");
  String& out = result.text;
  for (size_t i = 0; i < scan.entries.size(); ++i) {
    const Feature& f = scan.entries[i];
    out.append(scan.top_comment(f));
    out.append("* ");
    // Every placeholder, left to right; the name is not searched again.
    Text rest = format;
    for (size_t at; (at = rest.find(kPlaceholder)) != npos;) {
      out.append(rest.sub(0, at));
      out.append(f.name);
      rest = rest.sub(at + kPlaceholder.size);
    }
    out.append(rest);
    if (scan.is_default(f.name)) out.append(" *(enabled by default)*");
    // A blank comment gives no dash.
    const Text comment = trim_end(scan.comment(f));
    if (!comment.empty()) {
      out.append(" \xE2\x80\x94");
      out.append(comment);
    }
    out.append('\n');
  }
  out.append(scan.top_comment());
  return result;
}

Result process_toml(Text text, const Text* label) {
  Scan scan = scan_manifest(text);
  if (scan.ok) return render_features(scan, label);
  Result result;
  result.text = static_cast<String&&>(scan.error);
  result.line = scan.error_line;
  return result;
}

}  // namespace varnhold
