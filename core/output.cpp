// The command's outputs (command.h): the printed lists, the JSON document,
// the lint report and sync's files, with every message about them, as the
// finished text of standard output and of standard error.
#include "abi.h"
#include "append.h"
#include "command.h"
#include "entries.h"
#include "json.h"
#include "lint.h"
#include "splice.h"

namespace varnhold {
namespace {

// ANSI colour sequences: each sets bold, the last four of them a reset or a colour with it. They
// reach the output through Run::paint, so that a stream without colour gets empty strings in their
// place.
constexpr char kBold[] = "\x1b[1m";
constexpr char kRed[] = "\x1b[1;31m";
constexpr char kYellow[] = "\x1b[1;33m";
constexpr char kBlue[] = "\x1b[1;34m";
constexpr char kReset[] = "\x1b[0m";

Text text_of(vh_text t) { return Text(t.ptr, t.len); }

// The two streams of a run, their colours and its exit status.
struct Run {
  // Both streams are gathered here as text and handed over by answer(); nothing is written to a
  // terminal while the run goes on.
  String out, err;
  unsigned flags = 0;
  int status = 0;

  explicit Run(const vh_request& request) : flags(request.flags) {}
  // Gives an empty string when the stream's colour flag is off, so callers append the codes
  // without a test of their own. The two streams have separate flags: one may be coloured and the
  // other not.
  const char* paint(bool on_err, const char* code) const {
    return (flags & (on_err ? VH_COLOR_ERR : VH_COLOR_OUT)) ? code : "";
  }
  // "error: MESSAGE" and the like on standard error.
  void say(const char* level, const char* color, Text message) {
    append_all(err, paint(true, color), level, paint(true, kReset), ": ",
               message, "\n");
  }
  void error(Text message) { say("error", kRed, message); }
  // Ends the run. The sizes are read before release() gives the buffers away, so call this once,
  // after the last append.
  vh_output answer() {
    const size_t out_len = out.size(), err_len = err.size();
    char* o = out.release();
    return vh_output{status, o, out_len, err.release(), err_len};
  }
};

// A package's manifest as the command reads it: the text the core chooses,
// its scan and list, or why there is none.
struct Loaded {
  // An unreadable manifest is also failed, but has no text, path or line to point at; report()
  // then stops after the message.
  bool readable = true, failed = false;
  // These are views of the caller's texts, so a Loaded must not outlive the packages and the
  // request it was loaded from.
  Text text, shown, path;  // the file the list is made of, or the one refused
  Scan scan;
  // The options of the command line over the manifest's table: the label
  // (a view of the request's or of the scan's) and the switches on.
  Text label;
  unsigned switches = 0;
  Result list;
  // The printed list, the JSON and sync report message; lint reports lint_message. They differ
  // just where lint words a failed scan in its own way.
  String message, lint_message;  // with `failed`
  // Counted from 1; 0 means that the failure has no line, and then there is no excerpt either.
  size_t line = 0;
  String excerpt;         // the manifest's line `line`, when there is one
  bool rejected = false;  // by cargo's TOML reader

  // The package's name: cargo's, else the manifest's.
  Text name(const vh_package& p) const {
    // An absent name and an empty one are treated alike. For a rejected manifest no name is taken
    // from the scan, so the result may be empty, which of_package() leaves out of messages.
    if (p.name.ptr && p.name.len) return text_of(p.name);
    return rejected ? Text() : scan.text(scan.package_name);
  }
};

// Points text, shown and path at the refused file, which need not be the one the list came from:
// with a list made from Cargo.toml.orig, a rejection of Cargo.toml must still name Cargo.toml and
// show its line.
void reject(Loaded& m, const char* lead, vh_text reason, size_t line, Text text,
            vh_text shown, vh_text path) {
  m.failed = m.rejected = true;
  append_all(m.message, lead, ", which is not valid TOML: ", text_of(reason));
  m.lint_message.append(m.message.text());
  m.line = line;
  m.text = text;
  m.shown = text_of(shown);
  m.path = text_of(path);
  // cargo's line is shown whole.
  if (line != 0) m.excerpt.append(physical_line(text, line));
}

// Reads a package as the macro does, and refuses a manifest that cargo's
// TOML reader rejects (for Cargo.toml.orig: would reject), though the scan
// takes it.
Loaded load(const vh_package& p, const vh_request& request) {
  Loaded m;
  // Returns before shown and path are set, which is why lint_package takes the file name of an
  // unreadable manifest from the package itself.
  if (!p.cargo_toml.ptr) {
    m.readable = false;
    m.failed = true;
    m.message.append(text_of(p.unreadable));
    m.lint_message.append(m.message.text());
    return m;
  }
  const Text cargo = text_of(p.cargo_toml), orig = text_of(p.orig);
  // The original manifest is passed as a null pointer when there is none, so that a missing file
  // is not mistaken for an empty one.
  const bool from_orig = scans_orig(cargo, p.orig.ptr ? &orig : nullptr);
  m.text = from_orig ? orig : cargo;
  m.shown = text_of(from_orig ? p.orig_shown : p.shown);
  m.path = text_of(from_orig ? p.orig_path : p.path);
  m.scan = scan_manifest(m.text);
  const Text label = text_of(request.label);
  // The command line's options over the manifest's table.
  const RenderOptions options = render_options(
      m.scan, request.label.ptr ? &label : nullptr, request.flags);
  m.label = label_of(options);
  m.switches = options.switches;
  if (m.scan.ok) m.list = render_features(m.scan, options);
  // Failures are looked at in a fixed order: the scan's, then the list's, then cargo's rejection.
  // A manifest that both the scan and cargo refuse is thus reported with the scan's message.
  if (!m.scan.ok || !m.list.ok) {
    m.failed = true;
    m.message.append(m.scan.ok ? m.list.text.text() : m.scan.error.text());
    // The list's text is moved out here, so message must have taken its copy on the line before;
    // in the other order message would be left without its text.
    m.lint_message = m.scan.ok ? static_cast<String&&>(m.list.text)
                               : varnhold::lint_message(m.scan);
    m.line = m.scan.ok ? m.list.line : m.scan.error_line;
    if (m.line != 0) append_excerpt(m.excerpt, physical_line(m.text, m.line));
  } else if (p.rejection.ptr) {
    // Tested whichever file the list is made of, and ahead of the original's rejection: when both
    // files are refused, Cargo.toml is the one named.
    reject(m, "cargo rejects this manifest", p.rejection, p.rejection_line,
           cargo, p.shown, p.path);
  } else if (from_orig && p.orig_rejection.ptr) {
    // A rejection of Cargo.toml.orig counts just when the list is made from it; otherwise it is
    // ignored.
    reject(m, "cargo would reject this manifest", p.orig_rejection,
           p.orig_rejection_line, orig, p.orig_shown, p.orig_path);
  }
  return m;
}

// Why a package has no list: the message, and where the manifest has its
// cause, that line under it.
void report(Run& run, const Loaded& m, bool lint) {
  run.error(lint ? m.lint_message.text() : m.message.text());
  if (!m.readable) return;
  const char *g = run.paint(true, kBlue), *r = run.paint(true, kReset);
  append_all(run.err, "  ", g, "-->", r, " ", m.shown);
  if (m.line == 0) {
    run.err.append('\n');
    return;
  }
  String number;
  put(number, m.line);
  const Text n = number.text();
  append_all(run.err, ":", n, "\n", g);
  for (size_t i = 0; i < n.size || i < 2; ++i) run.err.append(' ');
  append_all(run.err, " |", r, "\n", g, n.size < 2 ? " " : "", n, " |", r, " ",
             m.excerpt.text(), "\n");
}

}  // namespace

// Works in one pass over the input, so the percent signs it writes are not escaped again. A raw
// line feed would end the workflow command, and in a property a comma or colon would be read as a
// separator. For example, 5%,a becomes 5%25%2Ca as a property and 5%25,a as a message.
void append_github_escaped(String& out, Text text, bool property) {
  for (size_t i = 0; i < text.size; ++i) {
    const char c = text[i];
    if (c == '%') {
      out.append("%25");
    } else if (c == '\r') {
      out.append("%0D");
    } else if (c == '\n') {
      out.append("%0A");
    } else if (property && c == ':') {
      out.append("%3A");
    } else if (property && c == ',') {
      out.append("%2C");
    } else {
      out.append(c);
    }
  }
}

namespace {

vh_output print(const vh_package* packages, size_t count,
                const vh_request& request) {
  Run run(request);
  for (size_t i = 0; i < count; ++i) {
    const vh_package& p = packages[i];
    const Loaded m = load(p, request);
    if (m.failed) {
      // A failed package sets the status but does not stop the loop; the lists of the others are
      // still printed.
      report(run, m, false);
      run.status = 1;
      continue;
    }
    const Text list = m.list.text.text();
    // This is the number of packages asked for, not of those that loaded: with two packages of
    // which one fails, the other still gets its heading.
    if (count == 1) {
      // Exactly the macro's literal value: no line feed of its own.
      run.out.append(list);
      continue;
    }
    append_all(run.out, i == 0 ? "" : "\n", "==> ", m.shown);
    if (p.name.len) append_all(run.out, " (", text_of(p.name), ")");
    // The list's own final line feed is kept and one is added just when it is missing, so the next
    // heading starts on a line of its own.
    append_all(run.out, " <==\n", list, list.ends_with("\n") ? "" : "\n");
  }
  return run.answer();
}

vh_output print_json(const vh_package* packages, size_t count,
                     const vh_request& request) {
  Run run(request);
  JsonWriter j(true);
  j.open('{').key("packages").open('[');
  // One document for all, or none at all: the entries' JSON walks the
  // defaults whatever the options.
  for (size_t i = 0; i < count; ++i) {
    // After a failure the loop goes on, so that one run reports each broken manifest, although the
    // document is then dropped at the end.
    const Loaded m = load(packages[i], request);
    if (m.failed) {
      report(run, m, false);
      run.status = 1;
      continue;
    }
    j.open('{').key("name").string_or_null(m.name(packages[i]));
    j.key("manifest_path").string(m.path).key("features").open('[');
    write_entries(j, m.scan);
    String end;
    append_top_doc(end, m.scan.top_comment());
    j.close(']').key("end_doc").string(end.text());
    // The options that the list was made with, from the command line and
    // the manifest's table: the label as text, each switch as a boolean.
    j.key("options").open('{');
// Expanded once for each row of the option table, so a new row there appears in the JSON without a
// change here. The row with flag 0 is the label and is written as text; each other row tests its
// bit in the switches. For enables the key is "enables" and the value is whether bit 1 is set.
#define VH_OPTION(name, flag, value)                  \
  if ((flag) == 0) {                                  \
    j.key(#name).string(m.label);                     \
  } else {                                            \
    j.key(#name).boolean((m.switches & (flag)) != 0); \
  }
    VH_LIST_OPTIONS(VH_OPTION)
#undef VH_OPTION
    j.close('}').close('}');
  }
  j.close(']').close('}');
  // With any failure standard output stays empty, so a reader gets a whole document or nothing.
  if (run.status == 0) append_all(run.out, j.text().text(), "\n");
  return run.answer();
}

// One finding of lint's machine formats.
struct Item {
  // The fields are views, often of strings that live just as long as the call to add(), so an Item
  // must be used up there and not stored.
  Text file;
  size_t line;
  Text package;
  FindingKind kind;
  Text name, message;
};

// The lint report as it goes: the text lines, the JSON document or the
// GitHub workflow commands, and the kinds found, for the summaries.
struct Report {
  Report(Run& r, int f) : run(r), format(f) {}
  Run& run;
  int format;
  // lint() opens the document in every format, but its text is taken for VH_LINT_JSON alone.
  JsonWriter json{true};
  // Holds the findings that were not allowed. Manifest errors are not entered: lint_package sets
  // the status for those directly.
  Vec<FindingKind> kinds;

  // Serves the machine formats; lint_package writes the text format itself. JSON has a key for the
  // package, while the GitHub form has none and puts the package at the end of the message.
  void add(const Item& item) {
    if (format == VH_LINT_JSON) {
      json.open('{').key("file").string(item.file).key("line").line(item.line);
      json.key("package").string_or_null(item.package);
      json.key("kind").string(kind_name(item.kind));
      json.key("level").string(is_warning(item.kind) ? "warning" : "error");
      json.key("name").string_or_null(item.name);
      json.key("message").string(item.message).close('}');
      return;
    }
    String& out = run.out;
    append_all(out, "::", is_warning(item.kind) ? "warning" : "error",
               " file=");
    append_github_escaped(out, item.file, true);
    if (item.line != 0) append_all(out, ",line=", item.line);
    out.append(",title=");
    String title;
    append_all(title, "varnhold: ", title_of(item.kind));
    append_github_escaped(out, title.text(), true);
    out.append("::");
    String message;
    append_all(message, item.message, of_package(item.package).text());
    append_github_escaped(out, message.text(), false);
    out.append('\n');
  }

  static String of_package(Text name) {
    String of;
    if (!name.empty()) append_all(of, " (package `", name, "`)");
    return of;
  }
};

// Matches the exact name, whatever the finding's kind or package. An empty name is never allowed,
// so near-miss findings, which have no name, cannot be silenced this way, even by an empty entry
// in the list.
bool allowed(const vh_request& r, Text name) {
  for (size_t i = 0; !name.empty() && i < r.allow_count; ++i) {
    if (text_of(r.allow[i]) == name) return true;
  }
  return false;
}

void lint_package(Report& report_, const vh_package& p,
                  const vh_request& request) {
  Run& run = report_.run;
  const bool text = report_.format == VH_LINT_TEXT;
  const Loaded m = load(p, request);
  if (m.failed) {
    // Set here because a manifest error does not enter kinds, from which lint() works out the rest
    // of the status. Allowed names and VH_DENY_WARNINGS have no effect on it.
    run.status = 1;
    if (text) {
      report(run, m, true);
    } else if (!m.readable) {
      report_.add(Item{text_of(p.shown), 0, text_of(p.name),
                       FindingKind::ManifestError, Text(), m.message.text()});
    } else {
      report_.add(Item{m.shown, m.line, m.name(p), FindingKind::ManifestError,
                       Text(), m.lint_message.text()});
    }
    return;
  }
  const Text package = m.name(p);
  const String of = Report::of_package(package);
  const char *b = run.paint(false, kBold), *y = run.paint(false, kYellow),
             *r = run.paint(false, kReset);
  const Vec<Finding> findings = findings_of(m.scan);
  size_t errors = 0;
  for (size_t i = 0; i < findings.size(); ++i) {
    const Finding& f = findings[i];
    // Skipped before it is counted, so an allowed finding changes neither the summaries nor the
    // exit status.
    if (allowed(request, f.name)) continue;
    report_.kinds.push(f.kind);
    if (!is_warning(f.kind)) ++errors;
    const Wording w = wording_of(f);
    if (!text) {
      report_.add(
          Item{m.shown, f.line, package, f.kind, f.name, w.message.text()});
      continue;
    }
    // The message begins with the lead, so the lead is printed in colour and the message continued
    // from lead.size() on. A message that did not start with its lead would come out garbled.
    append_all(run.out, b, m.shown, ":", f.line, ":", r, " ", y, w.lead.text(),
               r, w.message.text().sub(w.lead.size()), of.text(), "\n");
  }
  // Warnings do not hold this line back: a package with a near-miss marker and no error gets both
  // the warning and this line.
  if (text && errors == 0 && !(request.flags & VH_QUIET)) {
    append_all(run.out, m.shown,
               ": every feature and optional dependency is documented\n");
  }
}

vh_output lint(const vh_package* packages, size_t count,
               const vh_request& request, int format) {
  Run run(request);
  Report report_(run, format);
  report_.json.open('{').key("findings").open('[');
  for (size_t i = 0; i < count; ++i)
    lint_package(report_, packages[i], request);
  // Unlike print_json, the document is written even when packages failed, since their errors are
  // entries in it.
  if (format == VH_LINT_JSON) {
    report_.json.close(']').close('}');
    append_all(run.out, report_.json.text().text(), "\n");
  }
  const bool deny = (request.flags & VH_DENY_WARNINGS) != 0;
  size_t warnings = 0, counts[kSummaries] = {};
  for (size_t i = 0; i < report_.kinds.size(); ++i) {
    const FindingKind kind = report_.kinds[i];
    warnings += is_warning(kind) ? 1 : 0;
    // A kind without a summary row gives -1 and must not be used as an index; it still counts
    // towards the errors or warnings below.
    if (summary_of(kind) >= 0) ++counts[summary_of(kind)];
  }
  // The machine formats get no summaries. In the text format the findings go to standard output
  // and these lines to standard error.
  for (size_t s = 0; format == VH_LINT_TEXT && s < kSummaries; ++s) {
    if (counts[s] == 0) continue;
    const SummaryWording w = summary_wording(s, counts[s], deny);
    run.say(w.error ? "error" : "warning", w.error ? kRed : kYellow,
            w.text.text());
  }
  const size_t errors = report_.kinds.size() - warnings;
  // The status is raised here but not cleared, so the 1 of a failed manifest stays. Three findings
  // that are all warnings leave it as it was, or make it 1 with VH_DENY_WARNINGS.
  if (errors > 0 || (deny && warnings > 0)) run.status = 1;
  return run.answer();
}

// A status line on standard output, which VH_QUIET leaves out.
void status_line(Run& run, Text file, Text rest, Text source = Text()) {
  if (!(run.flags & VH_QUIET)) append_all(run.out, file, rest, source, "\n");
}

// Works out the new text of one file without writing it: the text goes back in answer.file for the
// caller. That field stays null unless the result is VH_STALE or VH_OK.
vh_synced sync(const vh_package& p, const vh_target& target,
               const vh_request& request) {
  Run run(request);
  vh_synced answer{};
  // Each way out goes through here. It releases the run's buffers, so every message must be added
  // before it is called.
  const auto done = [&](int status) {
    run.status = status;
    answer.printed = run.answer();
    return answer;
  };
  // Checked first because the call to splice() takes whatever is not VH_RUST for Markdown.
  if (target.syntax != VH_MARKDOWN && target.syntax != VH_RUST) {
    run.error("vh_sync: the syntax is neither VH_MARKDOWN (0) nor VH_RUST (1)");
    return done(VH_ERROR);
  }
  const Loaded m = load(p, request);
  if (m.failed) {
    report(run, m, false);
    return done(VH_ERROR);
  }
  // With VH_ALONE a missing README or section is an error told here; without it the answer is a
  // silent VH_NO_SECTION.
  const bool alone = (request.flags & VH_ALONE) != 0;
  const Text shown = text_of(target.shown), rerun = text_of(target.rerun);
  String message;
  // A null text has two meanings: with unreadable set the file could not be read, without it the
  // package has no README.
  if (!target.text.ptr) {
    if (target.unreadable.ptr) {
      run.error(text_of(target.unreadable));
      return done(VH_ERROR);
    }
    if (!alone) return done(VH_NO_SECTION);
    append_all(message, m.shown,
               ": the package has no README; name the file to update, e.g. `",
               rerun, " README.md`");
    run.error(message.text());
    return done(VH_ERROR);
  }
  String file;
  size_t line = 0;
  // On VH_NO_SECTION and VH_ERROR file holds the error message instead of the new content, so the
  // result must be looked at before file is used.
  const int spliced = splice(text_of(target.text), m.list.text.text(), shown,
                             rerun, target.syntax == VH_RUST, file, line);
  // Comes before the marker check, so a package whose file has no section is not blamed for a
  // comment that would not have been written anywhere.
  if (spliced == VH_NO_SECTION && !alone) return done(VH_NO_SECTION);
  // A comment that gives a marker line is named at its line.
  size_t from = 0;
  Finding marker;
  // Comes before the results of splice() are acted on, so a list holding a marker line is refused
  // even where the file would count as up to date.
  if (marker_in_list(m.scan, from, marker)) {
    append_all(message, m.shown, ":", marker.line, ": ",
               wording_of(marker).message.text(), "; ", shown,
               " is left as it is");
    run.error(message.text());
    return done(VH_ERROR);
  }
  if (spliced == VH_NO_SECTION || spliced == VH_ERROR) {
    run.error(file.text());
    return done(VH_ERROR);
  }
  if (spliced == VH_CURRENT) {
    status_line(run, shown, ": the feature list is up to date");
    return done(VH_CURRENT);
  }
  answer.file_len = file.size();
  answer.file = file.release();
  // The new text is already in the answer at this point, so a check hands it back too; VH_STALE is
  // what tells the caller that the file was out of date.
  if (request.flags & VH_CHECK) {
    append_all(message, shown, ": the feature list is out of date; run `",
               rerun, "` without --check to update it");
    run.error(message.text());
    return done(VH_STALE);
  }
  status_line(run, shown, ": feature list updated from ", m.shown);
  return done(VH_OK);
}

vh_output sync_summary(size_t packages, const vh_sync_file* files,
                       size_t file_count, const vh_text* stale,
                       size_t stale_count, int status,
                       const vh_request& request) {
  Run run(request);
  // Starts from the status passed in. The list of stale files leaves it alone; a file without a
  // section in any package sets it to 1.
  run.status = status;
  String message;
  // A single stale file was already named by sync's own message, so the list is added from two on.
  if (stale_count > 1) {
    append_all(message, stale_count, " files are out of date: ");
    for (size_t i = 0; i < stale_count; ++i) {
      append_all(message, i ? ", " : "", text_of(stale[i]));
    }
    run.error(message.text());
  }
  for (size_t i = 0; i < file_count && packages > 1; ++i) {
    const vh_sync_file& f = files[i];
    // Skips a file that was synced for at least one package or that failed; what remains had no
    // section anywhere, which sync kept silent about.
    if (f.synced != 0 || f.failed != 0) continue;
    // A null file name stands for each package's README, an actual name for a file given by the
    // user.
    const bool readme = !f.file.ptr, rust = f.syntax == VH_RUST;
    // The string is used again for each file and may still hold the stale list or the message
    // before.
    message = String();
    append_all(message, "none of the ", packages, " packages has a ");
    if (readme) {
      append_all(message, "README");
    } else {
      append_all(message, text_of(f.file));
    }
    append_all(message, " with a varnhold section; put these two lines ",
               readme ? "where a README's feature list belongs"
               : rust ? "in its doc comment where the feature list belongs"
                      : "where its feature list belongs",
               ":\n\n");
    append_marker_lines(message, rust ? Text("    //! ") : Text("    "));
    message.truncate(message.size() - 1);  // say() ends the line
    run.error(message.text());
    run.status = 1;
  }
  return run.answer();
}

// Stands in for a null request: no label, so the manifest's table or the default decides, no flags
// and no allowed names.
const vh_request kNoRequest{{nullptr, 0}, 0, nullptr, 0};

}  // namespace
}  // namespace varnhold

extern "C" vh_output vh_print(const vh_package* packages, size_t count,
                              const vh_request* request) noexcept {
  return varnhold::print(packages, count,
                         request ? *request : varnhold::kNoRequest);
}

extern "C" vh_output vh_print_json(const vh_package* packages, size_t count,
                                   const vh_request* request) noexcept {
  return varnhold::print_json(packages, count,
                              request ? *request : varnhold::kNoRequest);
}

// A format that is neither VH_LINT_TEXT nor VH_LINT_JSON is written as GitHub workflow commands.
extern "C" vh_output vh_lint(const vh_package* packages, size_t count,
                             const vh_request* request, int format) noexcept {
  return varnhold::lint(packages, count,
                        request ? *request : varnhold::kNoRequest, format);
}

// The package and the target are dereferenced without a test and must not be null; the request may
// be. As with the other entry points, noexcept means that an exception ends the process and does
// not cross into the caller.
extern "C" vh_synced vh_sync(const vh_package* package, const vh_target* target,
                             const vh_request* request) noexcept {
  return varnhold::sync(*package, *target,
                        request ? *request : varnhold::kNoRequest);
}

extern "C" vh_output vh_sync_summary(size_t packages, const vh_sync_file* files,
                                     size_t file_count, const vh_text* stale,
                                     size_t stale_count, int status,
                                     const vh_request* request) noexcept {
  return varnhold::sync_summary(packages, files, file_count, stale, stale_count,
                                status,
                                request ? *request : varnhold::kNoRequest);
}

extern "C" vh_result vh_marker_lines(const char* indent,
                                     size_t indent_len) noexcept {
  varnhold::String lines;
  varnhold::append_marker_lines(lines, varnhold::Text(indent, indent_len));
  // Read before release() gives the buffer away, as in Run::answer.
  const size_t len = lines.size();
  return vh_result{VH_OK, lines.release(), len, 0};
}
