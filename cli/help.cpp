// The command's help: the general one and one for each command. It is laid
// out when printed, for the name that the command goes by (`varnhold` or
// `cargo varnhold`), so that continuation lines stay under their column.
#include <algorithm>
#include <string>
#include <vector>

#include "cli.h"

namespace varnhold::cli {

namespace {

// Inclusive limit: a word may end in column 80 itself. A single word wider than the line still
// runs past it, because append_wrapped never cuts a word.
constexpr std::size_t kWidth = 80;

// Stands for a blank that does not part two words, so that the name
// `cargo varnhold` is never wrapped.
constexpr char kJoin = '\x01';

// PROG in a text stands for the command's name.
std::string with_program(std::string_view text, std::string_view program) {
  // The blanks inside the name become kJoin before it goes into the text, since append_wrapped
  // splits at ' ' only. kJoin counts as one column, like the blank that Help::text() turns it back
  // into, so the widths measured in between stay right.
  std::string name(program);
  std::replace(name.begin(), name.end(), ' ', kJoin);
  std::string out(text);
  // Moving on by the length of the inserted name keeps the search from looking inside it, so the
  // loop ends even for a name that contains PROG. The match is a plain, case-sensitive substring
  // search: PROG within backquotes is replaced, and so it would be within a longer word.
  for (std::size_t at = 0; (at = out.find("PROG", at)) != std::string::npos;
       at += name.size()) {
    out.replace(at, 4, name);
  }
  return out;
}

// Columns that a text takes on a terminal: its UTF-8 characters.
std::size_t columns(std::string_view text) {
  // In UTF-8 each byte after the first of a character has the form 10xxxxxx, which the mask 0xC0
  // reduces to 0x80; those bytes are not counted. For example, the two bytes C3 A9 give C0 and 80,
  // hence one column. A double-width character also counts as one.
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(),
      [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// `text` wrapped at word boundaries within kWidth columns: the first line
// goes on from `column`, the others start with `indent` blanks.
void append_wrapped(std::string& out, std::string_view text, std::size_t column,
                    std::size_t indent) {
  // True as long as this call has put no word on the current line. The caller has already written
  // everything before `column`, so the first word follows it directly, without a blank.
  bool line_empty = true;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    // Takes off the word with the blank after it; the last word has no blank and empties the text,
    // which ends the loop.
    text.remove_prefix(blank == std::string_view::npos ? text.size()
                                                       : blank + 1);
    // Two blanks in a row, or one at the start, give an empty word. Skipping it reduces any run of
    // blanks to a single one, so text whose spacing matters has to go through literal().
    if (word.empty()) continue;
    // The 1 is the blank before the word. From column 74 a word of 5 reaches 80 and stays, while
    // one of 6 would reach 81 and wraps. Without the test of line_empty, a word too wide for any
    // line would leave an empty line before it.
    if (!line_empty && column + 1 + columns(word) > kWidth) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      line_empty = true;
    }
    if (!line_empty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += columns(word);
    line_empty = false;
  }
  // The line is ended even when the text is empty, so callers add no newline of their own.
  out += '\n';
}

// Collects a help page piece by piece, in the order of the calls. Each piece ends its own line,
// and text() gives the finished page.
class Help {
 public:
  explicit Help(std::string_view program) : program_(program) {}

  // A paragraph, wrapped.
  void para(std::string_view text) {
    append_wrapped(out_, with_program(text, program_), 0, 0);
  }
  // A list item: "  - text", wrapped under its text.
  void item(std::string_view text) {
    // The marker takes four columns, which is where the wrapping starts and where continuation
    // lines are indented to.
    out_ += "  - ";
    append_wrapped(out_, with_program(text, program_), 4, 4);
  }
  // A line as it is.
  void literal(std::string_view text) {
    out_ += with_program(text, program_);
    out_ += '\n';
  }
  void blank() { out_ += '\n'; }

  // Rows of two columns; the second starts two blanks after the widest
  // first one, and wraps under itself.
  void rows(const std::vector<std::pair<std::string, std::string>>& rows) {
    // The first pass expands and measures each left cell, as the column of the second cells
    // depends on all of them. Measuring before the expansion would be wrong, since the name is
    // longer than PROG.
    std::size_t widest = 0;
    std::vector<std::pair<std::string, std::string>> laid;
    for (const auto& [left, right] : rows) {
      laid.emplace_back(with_program(left, program_),
                        with_program(right, program_));
      widest = std::max(widest, columns(laid.back().first));
    }
    // Two blanks of margin, the widest cell, two blanks of gap. In the general help's usage,
    // `varnhold sync [OPTIONS] [FILE]` is 30 wide, so the second column starts after 34; with
    // `cargo varnhold` it is 36 wide and gives 40.
    const std::size_t column = 2 + widest + 2;
    for (const auto& [left, right] : laid) {
      out_ += "  " + left;
      // The padding is at least 2, because no left cell is wider than `widest`, so the unsigned
      // subtraction cannot wrap round. With column 34, a cell of 25 gets 7 blanks.
      out_.append(column - 2 - columns(left), ' ');
      append_wrapped(out_, right, column, column);
    }
  }

  // Works on a copy, so that out_ keeps its kJoin characters and more can be added afterwards.
  std::string text() const {
    std::string out = out_;
    std::replace(out.begin(), out.end(), kJoin, ' ');
    return out;
  }

 private:
  std::string program_;
  // Holds kJoin in place of the blanks of the name; read it through text() only.
  std::string out_;
};

// Which help shows an option: one of a command, or the general one.
enum : unsigned { kPrint = 1, kSync = 2, kLint = 4, kGeneral = 8, kAll = 15 };

// One row of an option list. `shown` is a set of the bits above; `left` starts with four blanks
// where there is no short option, so that the long names line up.
struct Option {
  unsigned shown;
  const char* left;
  const char* text;
};

// Every option, in the order the help gives them. In the general help an
// option of one command says which.
const Option kOptions[] = {
    {kAll, "    --manifest-path PATH",
     "the package's Cargo.toml (or its directory)"},
    {kAll, "-p, --package NAME",
     "act on this member of the workspace (repeatable)"},
    {kAll, "    --workspace", "act on every member of the workspace"},
    {kAll, "    --exclude PATTERN",
     "with --workspace: leave out the members that PATTERN names, by name or "
     "by a glob pattern such as 'xtask*' (repeatable)"},
    {kPrint | kSync | kGeneral, "    --feature-label FMT",
     "label each feature with FMT, in which {feature} stands for its name "
     "(the macro's feature_label)"},
    {kPrint | kSync | kGeneral, "    --enables",
     "add to each feature a paragraph naming what it enables (the macro's "
     "enables)"},
    {kPrint | kSync | kGeneral, "    --implied-defaults",
     "mark the entries that are on by default through another feature (the "
     "macro's implied_defaults)"},
    {kPrint, "    --format FORMAT", "markdown (the default) or json"},
    {kGeneral, "    --format FORMAT",
     "markdown (the default) or json; for lint: text (the default), json or "
     "github"},
    {kLint, "    --format FORMAT",
     "text (the default), json (one document with every finding) or github "
     "(a GitHub Actions annotation for each finding)"},
    {kSync | kGeneral, "    --check",
     "change nothing; show a diff and exit 1 when a section is out of date"},
    {kLint | kGeneral, "    --allow NAME",
     "accept NAME without documentation (repeatable); names beginning with _ "
     "are always accepted"},
    {kAll, "    --locked",
     "passed on to cargo metadata, which lists a workspace's members: "
     "Cargo.lock must be up to date"},
    {kAll, "    --frozen",
     "passed on to cargo metadata: --locked and --offline"},
    {kAll, "    --offline",
     "passed on to cargo metadata: it may not use the network"},
    {kAll, "-q, --quiet",
     "print no status lines (errors and findings are still shown)"},
    {kAll, "    --color WHEN", "auto (the default), always or never"},
    {kAll, "-h, --help", "print this help"},
};

// `topic` is a single bit. The order of kOptions is kept.
std::vector<std::pair<std::string, std::string>> option_rows(unsigned topic) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const Option& o : kOptions) {
    // The rows for --format have separate bits, so a topic gets just one of them. For lint (4),
    // --allow with 12 is kept and --check with 10 is left out.
    if (!(o.shown & topic)) continue;
    // In the general help, an option of one command says which.
    std::string text;
    // Compares the whole set, not one bit: --check (10) gets the prefix, while --enables (11) does
    // not, as it is not for sync alone. An option with a new combination of bits gets no prefix
    // unless a line is added here.
    if (topic == kGeneral && o.shown == (kSync | kGeneral)) text = "sync: ";
    if (topic == kGeneral && o.shown == (kLint | kGeneral)) text = "lint: ";
    text += o.text;
    rows.emplace_back(o.left, std::move(text));
  }
  return rows;
}

const char kExitStatus[] =
    "Exit status: 0 on success, 1 on a finding (lint, sync --check) or a "
    "manifest error, 2 on a usage error. Colour on a terminal unless "
    "NO_COLOR is set; --color or CARGO_TERM_COLOR decide first.";

std::string general_help(std::string_view program) {
  Help h(program);
  // VARNHOLD_VERSION has to be a string literal, as it is joined to its neighbours at compile
  // time.
  h.para("PROG " VARNHOLD_VERSION
         " - the feature list of a Cargo.toml, outside the compiler");
  h.blank();
  h.literal("Usage:");
  h.rows({
      {"PROG [OPTIONS] [PATH]",
       "print the Markdown that varnhold!() expands to"},
      {"PROG sync [OPTIONS] [FILE]",
       "write it between the varnhold lines of FILE (default: each package's "
       "README)"},
      {"PROG lint [OPTIONS] [PATH]",
       "name the features and optional dependencies that have no ## "
       "documentation, and more"},
      {"PROG help [COMMAND]", "print this help, or the help of sync or lint"},
  });
  h.blank();
  h.para(
      "The package is the one whose Cargo.toml is found from the current "
      "directory up, or PATH (a directory, or its Cargo.toml). At a workspace "
      "root without a package of its own, every member. As for the macro, "
      "Cargo.toml.orig is read instead when only it holds ## or #! lines.");
  h.blank();
  h.literal("Options:");
  // --version is not in kOptions, so it stands last and in this help only. It is added before
  // rows() is called, so that it is measured along with the others.
  std::vector<std::pair<std::string, std::string>> rows = option_rows(kGeneral);
  rows.emplace_back("-V, --version", "print the version");
  h.rows(rows);
  h.blank();
  h.literal("sync replaces what stands between these two lines of FILE:");
  // Printed with literal(), because para() would drop the two leading blanks and could break the
  // marker over two lines.
  h.literal("  " + std::string(kBeginMarker));
  h.literal("  " + std::string(kEndMarker));
  h.blank();
  h.para(kExitStatus);
  return h.text();
}

std::string sync_help(std::string_view program) {
  Help h(program);
  h.para("PROG sync - the feature list, written into a README or a Rust file");
  h.blank();
  h.para("Usage: PROG sync [OPTIONS] [FILE]");
  h.blank();
  h.para(
      "Replaces what stands between these two lines of FILE with the list "
      "that `PROG` prints with the same options:");
  h.literal("  " + std::string(kBeginMarker));
  h.literal("  " + std::string(kEndMarker));
  h.blank();
  // Here the marker is part of a sentence, so blanks in it are places to wrap like any others.
  h.para(
      "FILE may be a Rust file (its name ends in .rs) whose //! or /// lines "
      "hold the two lines, as in `//! " +
      std::string(kBeginMarker) +
      "`: each line of the list is then written after that prefix, and "
      "rustdoc renders the block as it renders the macro's expansion.");
  h.blank();
  h.para(
      "Without FILE, each chosen package's README: the one that its manifest "
      "names, else README.md, README.txt or README beside it. Of several "
      "packages, those whose README has no such lines are passed over. The "
      "file is replaced whole, through a temporary file beside it, and keeps "
      "its owner, group and mode; a read-only file is left as it is, with an "
      "error.");
  h.blank();
  h.literal("Options:");
  h.rows(option_rows(kSync));
  h.blank();
  // Says its own exit status instead of using kExitStatus, which also covers lint.
  h.para(
      "Exit status: 0 when every section is current or updated, 1 when one is "
      "out of date (--check) or on an error, 2 on a usage error.");
  return h.text();
}

std::string lint_help(std::string_view program) {
  Help h(program);
  h.para("PROG lint - what the feature list leaves out or gets wrong");
  h.blank();
  h.para("Usage: PROG lint [OPTIONS] [PATH]");
  h.blank();
  h.para("Reports, each with its manifest line:");
  h.item("a feature or optional dependency without ## documentation;");
  h.item(
      "a dependency documented as a feature that cargo has no feature for: "
      "one that is not optional, or one that a feature enables as "
      "`dep:NAME`;");
  h.item("a manifest error, as the macro gives it;");
  h.item(
      "as a warning, a line such as `##text`, `#!text` or `##` and a tab, "
      "which the macro takes for a plain comment.");
  // Follows the list without a blank line and starts at column 0 again.
  h.para(
      "Names beginning with _ are internal and need no documentation; --allow "
      "accepts others.");
  h.blank();
  h.literal("Options:");
  h.rows(option_rows(kLint));
  h.blank();
  h.para(
      "Exit status: 0 when nothing but warnings is found, 1 on any other "
      "finding or an error, 2 on a usage error.");
  return h.text();
}

}  // namespace

std::string help_text(std::string_view program, HelpTopic topic) {
  switch (topic) {
    case HelpTopic::Sync:
      return sync_help(program);
    case HelpTopic::Lint:
      return lint_help(program);
    case HelpTopic::General:
      break;
  }
  // Reached for General, and for a value that is none of the cases, so the function returns a text
  // either way.
  return general_help(program);
}

}  // namespace varnhold::cli
