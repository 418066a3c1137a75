// The feature list renderer: the Markdown list of the documented features,
// and the whole scan-and-render step.
#include "plain.h"

namespace varnhold {
namespace plain {

const char kLeftOverComment[] = "Found comment not associated with a feature";

namespace {

// The default names as a small open-addressing hash set: the entries'
// names are looked up once each, and names that share a long prefix cost no
// more than others.
class DefaultSet {
 public:
  // False when there is no memory for the table.
  bool build(const Text* names, std::size_t count) {
    names_ = names;
    if (count == 0) return true;
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    if (!slots_.reserve(size)) return false;
    for (std::size_t i = 0; i < size; ++i) slots_.push(Slot{0, npos});
    mask_ = size - 1;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t h = hash(names[i]);
      std::size_t at = static_cast<std::size_t>(h) & mask_;
      while (slots_[at].index != npos) at = (at + 1) & mask_;
      slots_[at] = Slot{h, i};
    }
    return true;
  }

  bool contains(Text name) const {
    if (slots_.size() == 0) return false;
    const std::uint64_t h = hash(name);
    for (std::size_t at = static_cast<std::size_t>(h) & mask_;;
         at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.index == npos) return false;
      if (slot.hash == h && names_[slot.index] == name) return true;
    }
  }

 private:
  struct Slot {
    std::uint64_t hash;
    std::size_t index;  // npos: empty
  };

  // The first and the last eight bytes and the length, mixed.
  static std::uint64_t hash(Text s) {
    std::uint64_t a = 0, b = 0;
    if (s.size >= 8) {
      std::memcpy(&a, s.data, 8);
      std::memcpy(&b, s.data + s.size - 8, 8);
    } else if (s.size != 0) {
      std::memcpy(&a, s.data, s.size);
    }
    std::uint64_t h =
        (a ^ (s.size * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
    h = (h ^ (h >> 32) ^ b) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 29);
  }

  const Text* names_ = nullptr;
  Array<Slot> slots_;
  std::size_t mask_ = 0;
};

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
  DefaultSet defaults;
  if (!defaults.build(list.defaults, list.default_count)) {
    out.mark_failed();
    return;
  }
  // Each piece of the list is bounded by its part of the totals.
  const std::size_t size =
      list.notes_size + list.top.size + (label ? labels : 1) * list.names_size +
      list.count * (2 + format_size + by_default.size + dash.size + 1);
  char* const start = out.extend(size);
  if (!start) return;
  char* p = start;
  auto put = [&p](Text piece) {
    copy_bytes(p, piece.data, piece.size);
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
    if (defaults.contains(entry.name)) put(by_default);
    const Text comment =
        trim_end_fast(Text(list.notes + entry.comment_at, entry.comment_size));
    if (!trim_start_fast(comment).empty()) {
      put(dash);
      put(comment);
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
  list.notes_size = scan.notes.size();
  list.names_size = scan.names_size;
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
