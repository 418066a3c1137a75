// Unit tests of the expansion driver: the documentation comment probe, the
// error expansion, read failures, the choice between Cargo.toml and
// Cargo.toml.orig, and the abort text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "varnhold.h"

namespace varnhold {
namespace {

// ------------------------------------------------------------------- helpers

// The C library's description of an error number; copes with both the GNU
// and the XSI form of strerror_r.
[[maybe_unused]] std::string pick(const char* gnu, const char*) { return gnu; }
// Overload resolution picks the right form from the return type of strerror_r. The GNU form
// returns a pointer that need not point into buf; the XSI form returns an int and fills buf. A
// build uses just one of the two, hence maybe_unused.
[[maybe_unused]] std::string pick(int, const char* buf) { return buf; }
std::string c_description(int code) {
  // Zero-filled, so it is a terminated string even if the call writes nothing into it.
  char buf[256] = {0};
  return pick(strerror_r(code, buf, sizeof buf), buf);
}

// The description is asked of the C library at run time, so the expectations do not depend on its
// wording. With glibc, code 2 and NotFound give: Os { code: 2, kind: NotFound, message: "No such
// file or directory" }.
std::string os_rendering(int code, const char* kind) {
  return "Os { code: " + std::to_string(code) + ", kind: " + kind +
         ", message: \"" + c_description(code) + "\" }";
}

// This form has no code because no system call failed: the bytes were read, and only then found
// not to be UTF-8.
const char* const kInvalidData =
    "Error { kind: InvalidData, message: \"stream did not contain valid "
    "UTF-8\" }";

// A fresh directory under the system's temporary directory, removed at the
// end of the test.
class TempDir {
 public:
  // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer. On
  // failure path_ stays empty; a constructor cannot use a fatal gtest assertion, so each test
  // checks the path itself before it goes on.
  TempDir() {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "varnhold-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TempDir() {
    // The error_code form reports failure without throwing, which a destructor must not do. A
    // directory that cannot be removed is left behind silently.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  // The object owns the directory; a copy would remove it while the other one still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Joined by hand and not with join_path, so that the expected paths do not depend on a function
  // under test.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Binary mode and a std::string keep CRLF, NUL and invalid bytes exactly as given. The ASSERT
  // leaves only this helper; the calling test carries on.
  void write(const std::string& name, const std::string& content) const {
    std::ofstream out(file(name), std::ios::binary);
    out << content;
    ASSERT_TRUE(out.good());
  }
  void make_dir(const std::string& name) const {
    ASSERT_TRUE(std::filesystem::create_directory(file(name)));
  }

 private:
  std::string path_;
};

// ---------------------------------------------------------------- the probe

TEST(HasDocComments, Table) {
  // The probe goes line by line and remembers whether a string in three double quotes is open.
  // Outside a string, a line is trimmed and tested for a marker followed by U+0020, and otherwise
  // cut at its first #. That cut explains the odd row with "C# text": the line shrinks to x =
  // """C, the closing quotes are lost, and the string hides all that follows. Trimming comes
  // before the marker test, so "## " becomes "##" and does not count.
  const struct {
    std::string text;
    bool answer;
    // The reason is printed with a failing row, along with the text itself.
    const char* reason;
  } cases[] = {
      {"[features]\n## Enables foo\nfoo = []", true, "marker with blank"},
      {"#! Feature groups", true, "the other marker, outside any table"},
      {"    ## indented", true, "lines are trimmed first"},
      {"##Enables foo", false, "no blank after the marker"},
      {"## ", false, "trimming removes the blank"},
      {"#! \t", false, "trimming removes the blank of #!"},
      {"### Heading", false, "third character is not a blank"},
      {"#!/bin/sh", false, "no blank after the marker"},
      {"foo = [] ## trailing", false, "the marker must begin the line"},
      {"description = \"\"\"\n## inside the string\n\"\"\"", false,
       "the middle line lies inside a string"},
      {"description = \"\"\"\n## inside the string\n\"\"\"\n## after", true,
       "the string closed on the third line"},
      {"x = \"\"\"a \\\"\"\" still open\n## inside\n\"\"\"", false,
       "the escaped quote does not close the string"},
      {"x = \"\"\"a\\\\\"\"\"\n## after", true,
       "the escaped backslash leaves the quotes to close the string"},
      {"x = \"\"\"abc\"\"\"\"\n## after", true,
       "the fourth quote after the closing delimiter is ignored"},
      {"x = \"\"\"a\"\"\"\"\"\"\n## after", true,
       "all quotes after the closing delimiter are removed"},
      {"a = [\"\"\"x\"\"\", \"\"\"y\n## inside\n\"\"\"]\n## after", true,
       "from the last line only; the second string opened on line 1"},
      {"a = [\"\"\"x\"\"\", \"\"\"y\n## inside\n\"\"\"]", false,
       "the second string on line 1 hides the middle line"},
      {"x = \"\"\"C# text\"\"\"\n## after", false,
       "the cut at # hides the closing delimiter; the string stays open"},
      {"x = \"\"\"text\nend\"\"\" # see C:\\dir\n## after", false,
       "the backslash in the trailing comment is handled first"},
      {"x = \"\"\"never closed\n## inside", false, "the string never closes"},
      {"x = '''text\n## inside\n'''", true,
       "strings in three single quotes are not followed"},
      {"x = 'a\"\"\"b'\n## after", false,
       "the three double quotes inside single quotes open a string"},
      {"", false, "no lines"},
      // Line source and cut details.
      {"[features]\r\n## Enables foo\r\nfoo = []\r\n", true, "CRLF line ends"},
      {"a = 1\r## lone CR", false, "a lone CR does not end a line"},
      {"\u3000\u00A0## wide blank first", true, "Unicode white space trimmed"},
      {"##\u00A0no-break space", false, "only U+0020 counts after the marker"},
      {"##\tx", false, "a tab after the marker"},
      {"#\n##\n#!\n\n# ## x", false, "bare markers and plain comments"},
      {"x = 1 # \"\"\"\n## after", true,
       "a line that opens a string is cut at # first"},
      {"x = \"\"\"\n# plain \"\"\"\n## after", true,
       "plain comment lines inside a string are seen and not cut"},
      {"x = \"\"\"\n\n## inside\n\n\"\"\"\n\n## after", true,
       "empty lines inside and after a string"},
      {"x = \"\"\"\na\"\"\" # c \"\"\"\n## after", true,
       "the text after a closing delimiter is cut at #"},
      {"x = \"\"\"a\"\"\" y = \"\"\"b\n## inside\n\"\"\"", false,
       "a further string opens after the closing delimiter"},
      {"x = \"\"\"a\\\n\"\"\"\n## after", true,
       "a backslash at the end of a string line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(has_doc_comments(c.text), c.answer);
  }
}

// ------------------------------------------------------ the error expansion

TEST(Error, EscapeTable) {
  const struct {
    std::string message;
    std::string escaped;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {" ~{}#$`!", " ~{}#$`!"},
      {"a\tb", "a\\tb"},
      {"a\nb", "a\\nb"},
      {"a\rb", "a\\rb"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"Can't", "Can\\'t"},
      {"C:\\dir", "C:\\\\dir"},
      {std::string("a\0b", 3), "a\\u{0}b"},
      {"\x01\x1f", "\\u{1}\\u{1f}"},
      {"\x7f", "\\u{7f}"},
      {"\u0085", "\\u{85}"},
      {"caf\u00e9", "caf\\u{e9}"},
      {"a \u2014 b", "a \\u{2014} b"},
      {"\U0001F600", "\\u{1f600}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The result is Rust source. The leading :: keeps a local item called core from being picked
    // up, and a macro call in braces needs no semicolon where an item stands.
    EXPECT_EQ(error(c.message),
              "::core::compile_error!{\"" + c.escaped + "\"}");
  }
}

// The message already contains quotes from the rendered error, and they are escaped like any
// others, so what the compiler prints is the original text again.
TEST(Error, InvalidDataExample) {
  EXPECT_EQ(error(std::string("Can't open Cargo.toml: ") + kInvalidData),
            "::core::compile_error!{\"Can\\'t open Cargo.toml: Error { kind: "
            "InvalidData, message: \\\"stream did not contain valid UTF-8\\\" "
            "}\"}");
}

// ------------------------------------------------------- os error rendering

TEST(RenderOsError, KindsAndDescriptions) {
  // The codes are Linux error numbers written out, so the table fits that platform only. Several
  // codes may share a kind, as 1 and 13 do. A code without a kind of its own gives Uncategorized,
  // be it a real one such as 5 or an unassigned one such as 4000.
  const struct {
    int code;
    const char* kind;
  } cases[] = {
      {1, "PermissionDenied"},
      {2, "NotFound"},
      {4, "Interrupted"},
      {5, "Uncategorized"},
      {7, "ArgumentListTooLong"},
      {11, "WouldBlock"},
      {12, "OutOfMemory"},
      {13, "PermissionDenied"},
      {16, "ResourceBusy"},
      {17, "AlreadyExists"},
      {18, "CrossesDevices"},
      {20, "NotADirectory"},
      {21, "IsADirectory"},
      {22, "InvalidInput"},
      {26, "ExecutableFileBusy"},
      {27, "FileTooLarge"},
      {28, "StorageFull"},
      {29, "NotSeekable"},
      {30, "ReadOnlyFilesystem"},
      {31, "TooManyLinks"},
      {32, "BrokenPipe"},
      {35, "Deadlock"},
      {36, "InvalidFilename"},
      {38, "Unsupported"},
      {39, "DirectoryNotEmpty"},
      {40, "FilesystemLoop"},
      {98, "AddrInUse"},
      {99, "AddrNotAvailable"},
      {100, "NetworkDown"},
      {101, "NetworkUnreachable"},
      {103, "ConnectionAborted"},
      {104, "ConnectionReset"},
      {107, "NotConnected"},
      {110, "TimedOut"},
      {111, "ConnectionRefused"},
      {113, "HostUnreachable"},
      {116, "StaleNetworkFileHandle"},
      {122, "FilesystemQuotaExceeded"},
      {3, "Uncategorized"},
      {102, "Uncategorized"},
      {4000, "Uncategorized"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(render_os_error(c.code), os_rendering(c.code, c.kind));
  }
}

// --------------------------------------------------------------- join_path

TEST(JoinPath, Table) {
  // One slash is added unless the directory ends with one or is empty. Nothing is normalised: a//
  // keeps both slashes and dots stay. The empty directory gives a bare file name, which the system
  // then looks up in the working directory.
  const struct {
    const char* dir;
    const char* joined;
  } cases[] = {
      {"", "Cargo.toml"},
      {"/", "/Cargo.toml"},
      {"/work/pkg", "/work/pkg/Cargo.toml"},
      {"/work/pkg/", "/work/pkg/Cargo.toml"},
      {"rel", "rel/Cargo.toml"},
      {"a//", "a//Cargo.toml"},
      {"./a/../b/.", "./a/../b/./Cargo.toml"},
      {"caf\u00e9 dir", "caf\u00e9 dir/Cargo.toml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(join_path(c.dir, "Cargo.toml"), c.joined);
  }
  EXPECT_EQ(join_path("/work/pkg", "Cargo.toml.orig"),
            "/work/pkg/Cargo.toml.orig");
}

// ------------------------------------------------------------ file reading

TEST(ReadTextFile, ContentAndFailures) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // The array holds a NUL in its middle, so its length comes from sizeof, less one for the
  // terminator. The 70000 further bytes exceed 64 KiB, so a reader that takes one block of that
  // size comes up short.
  const char head[] = "a\r\nb\0c\u00e9\n";
  const std::string content =
      std::string(head, sizeof head - 1) + std::string(70000, 'x');
  dir.write("text", content);
  dir.write("empty", "");
  // Four ways not to be UTF-8: a byte that never occurs in it, a three-byte sequence cut after
  // two, the encoding of the surrogate U+D800, and a slash spelled in two bytes. The last two have
  // well-formed lead and continuation bytes, so only a strict check finds them.
  dir.write("bad", "ok\n\xFF\n");
  dir.write("truncated", "\xE2\x80");
  dir.write("surrogate", "\xED\xA0\x80");
  dir.write("overlong", "\xC0\xAF");
  dir.make_dir("dir");

  // On Linux a directory can be opened for reading and fails only at the read, so the row "dir"
  // needs read errors reported like open errors. "text/below" uses a regular file as a directory,
  // which gives code 20.
  const struct {
    const char* name;
    bool ok;
    std::string text;
  } cases[] = {
      {"text", true, content},
      {"empty", true, ""},
      {"missing", false, os_rendering(2, "NotFound")},
      {"dir", false, os_rendering(21, "IsADirectory")},
      {"text/below", false, os_rendering(20, "NotADirectory")},
      {"bad", false, kInvalidData},
      {"truncated", false, kInvalidData},
      {"surrogate", false, kInvalidData},
      {"overlong", false, kInvalidData},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileRead r = read_text_file(dir.file(c.name));
    EXPECT_EQ(r.ok, c.ok);
    // The text field serves both outcomes: the content on success, the rendered error otherwise.
    EXPECT_EQ(r.text, c.text);
  }
}

// A named pipe has no size to go by: with nobody writing it reads as empty at
// once (never stalls), and what was written before is read whole.
TEST(ReadTextFile, NamedPipes) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_EQ(mkfifo(dir.file("idle").c_str(), 0600), 0);
  // A blocking open of a pipe for reading waits until somebody opens it for writing. Nobody does
  // here, so a reader that opens it that way would hang the test.
  FileRead idle = read_text_file(dir.file("idle"));
  EXPECT_TRUE(idle.ok);
  EXPECT_EQ(idle.text, "");

  const std::string fed = dir.file("fed");
  ASSERT_EQ(mkfifo(fed.c_str(), 0600), 0);
  // A read end held open keeps the written bytes in the pipe after the
  // writer has gone, so the read sees them and then the end of the data.
  int keep = open(fed.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(keep, 0);
  // The read end has to be open first: a non-blocking open for writing fails when the pipe has no
  // reader.
  int writer = open(fed.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  // The content is 11 + 10000 + 1 = 10012 bytes. That fits the usual Linux pipe capacity of 65536
  // bytes, so the single non-blocking write below can take it whole with nobody reading yet.
  const std::string content = "[features]\n" + std::string(10000, 'y') + "\n";
  ASSERT_EQ(write(writer, content.data(), content.size()),
            static_cast<ssize_t>(content.size()));
  // The writer must be closed before the read. While a write end is open, an emptied pipe says
  // "try again" to a non-blocking reader and not "end of data".
  close(writer);
  FileRead r = read_text_file(fed);
  close(keep);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, content);
}

// ------------------------------------------------------ choosing the manifest

const char* const kDocumented = "[features]\n## From Cargo.toml\nfoo = []\n";
// It differs from kDocumented only in its comment text, so the result shows which of the two files
// was used.
const char* const kDocumentedOrig =
    "[features]\n## From Cargo.toml.orig\nfoo = []\n";
// With no marker at all, this text makes the probe answer no, which is what opens the way to the
// fallback.
const char* const kUndocumented = "[package]\nname = \"x\"\n";

// What a directory entry is made of: absent, a file with this content, or a
// directory.
struct Node {
  // Absent comes first and is the default, so a Node without a kind creates nothing.
  enum Kind { Absent, File, Dir } kind = Absent;
  std::string content;
};
const Node kAbsent{Node::Absent, ""};
const Node kDir{Node::Dir, ""};
Node file(std::string content) { return {Node::File, std::move(content)}; }

// An absent node leaves the name free, so opening it later fails with "not found". The directory
// kind gives a name that exists but cannot be read as text.
void make(const TempDir& dir, const std::string& name, const Node& node) {
  if (node.kind == Node::File) dir.write(name, node.content);
  if (node.kind == Node::Dir) dir.make_dir(name);
}

// Cargo.toml has to be readable in any case; if it is not, its error is the answer, even beside a
// good fallback. The fallback is chosen only when Cargo.toml has no documentation comment and
// Cargo.toml.orig is readable, valid UTF-8 and documented. A fallback that fails any of this is
// passed over without an error, and Cargo.toml is used.
TEST(ReadManifest, ChoiceTable) {
  // To trace the row of markers without a blank: "##", "##x" and "#!x" all fail the probe, so
  // Cargo.toml counts as undocumented although it has lines that begin like documentation, and the
  // fallback wins.
  const struct {
    const char* what;
    Node toml;
    Node orig;
    bool ok;
    std::string text;  // the chosen text or the whole message
    const char* file;  // the file it came from or that failed
  } cases[] = {
      {"documented Cargo.toml, no fallback", file(kDocumented), kAbsent, true,
       kDocumented, "Cargo.toml"},
      {"documented Cargo.toml wins over a documented fallback",
       file(kDocumented), file(kDocumentedOrig), true, kDocumented,
       "Cargo.toml"},
      {"documented Cargo.toml, fallback unreadable", file(kDocumented), kDir,
       true, kDocumented, "Cargo.toml"},
      {"undocumented Cargo.toml, documented fallback", file(kUndocumented),
       file(kDocumentedOrig), true, kDocumentedOrig, "Cargo.toml.orig"},
      {"neither documented", file(kUndocumented), file("[package]\n"), true,
       kUndocumented, "Cargo.toml"},
      {"undocumented Cargo.toml, no fallback", file(kUndocumented), kAbsent,
       true, kUndocumented, "Cargo.toml"},
      {"fallback not valid UTF-8", file(kUndocumented),
       file("## From the fallback\n\xFF\n"), true, kUndocumented, "Cargo.toml"},
      {"fallback unreadable", file(kUndocumented), kDir, true, kUndocumented,
       "Cargo.toml"},
      {"markers without blank count as undocumented",
       file("[features]\n##\n##x\n#!x\nfoo = []\n"), file(kDocumentedOrig),
       true, kDocumentedOrig, "Cargo.toml.orig"},
      {"empty Cargo.toml, documented fallback", file(""), file(kDocumentedOrig),
       true, kDocumentedOrig, "Cargo.toml.orig"},
      {"Cargo.toml missing, documented fallback", kAbsent,
       file(kDocumentedOrig), false,
       "Can't open Cargo.toml: " + os_rendering(2, "NotFound"), "Cargo.toml"},
      {"Cargo.toml is a directory", kDir, file(kDocumentedOrig), false,
       "Can't open Cargo.toml: " + os_rendering(21, "IsADirectory"),
       "Cargo.toml"},
      {"Cargo.toml not valid UTF-8", file("## Doc\n\xC3\x28\n"),
       file(kDocumentedOrig), false,
       std::string("Can't open Cargo.toml: ") + kInvalidData, "Cargo.toml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Made inside the loop, so each row starts with an empty directory and no file of an earlier
    // row can serve as a fallback.
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    make(dir, "Cargo.toml", c.toml);
    make(dir, "Cargo.toml.orig", c.orig);
    ManifestChoice r = read_manifest(dir.path());
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.text, c.text);
    // The path is set on failure too, and then names the file that could not be read.
    EXPECT_EQ(r.path, dir.file(c.file));
  }
}

// -------------------------------------------------------------- expansions

TEST(ExpandInDir, Table) {
  // Failures of reading, scanning and rendering all end as ErrorSource, in the same compile_error
  // form and escaped. A Literal is the Markdown itself, with quotes, backslashes and accents
  // untouched. A row with a bare ## shows that the probe only chooses the file: it answers no,
  // there is no fallback, and Cargo.toml is scanned all the same and yields foo. Comment lines
  // keep the blanks after their marker and get one more in front, so "##  two" comes out with
  // three.
  const struct {
    const char* what;
    Node toml;
    Node orig;
    std::optional<std::string> feature_label;
    ExpansionKind kind;
    std::string text;
  } cases[] = {
      {"documented Cargo.toml",
       file("[features]\ndefault = [\"a\"]\n## The a feature\na = []\n"),
       kAbsent, std::nullopt, ExpansionKind::Literal,
       "* **`a`** *(enabled by default)* \u2014  The a feature\n"},
      {"with a feature label", file("[features]\n## The a feature\na = []\n"),
       kAbsent, "[{feature}]", ExpansionKind::Literal,
       "* [a] \u2014  The a feature\n"},
      {"the Markdown comes from the fallback", file("[features]\nfoo = []\n"),
       file(kDocumentedOrig), std::nullopt, ExpansionKind::Literal,
       "* **`foo`** \u2014  From Cargo.toml.orig\n"},
      {"nothing documented anywhere", file(kUndocumented), kAbsent,
       std::nullopt, ExpansionKind::Literal,
       "*No documented features in Cargo.toml*"},
      {"bare ## lines are scanned without a fallback",
       file("[features]\n##\nfoo = []\n"), kAbsent, std::nullopt,
       ExpansionKind::Literal, "* **`foo`**\n"},
      {"literal value kept character for character",
       file("[features]\n## say \"hi\" \\ caf\u00e9\n##  two\nfoo = []\n"),
       kAbsent, std::nullopt, ExpansionKind::Literal,
       "* **`foo`** \u2014  say \"hi\" \\ caf\u00e9\n   two\n"},
      {"Cargo.toml not valid UTF-8", file("## a\n\xFF"), kAbsent, std::nullopt,
       ExpansionKind::ErrorSource,
       "::core::compile_error!{\"Can\\'t open Cargo.toml: Error { kind: "
       "InvalidData, message: \\\"stream did not contain valid UTF-8\\\" }\"}"},
      {"Cargo.toml missing", kAbsent, file(kDocumentedOrig), std::nullopt,
       ExpansionKind::ErrorSource,
       "::core::compile_error!{\"Can\\'t open Cargo.toml: Os { code: 2, kind: "
       "NotFound, message: \\\"" +
           c_description(2) + "\\\" }\"}"},
      {"scanner error", file("[features]\n## a\n#! b\n"), kAbsent, std::nullopt,
       ExpansionKind::ErrorSource,
       "::core::compile_error!{\"Cannot mix ## and #! comments between "
       "features.\"}"},
      {"scanner error with non-ASCII",
       file("[dependencies]\n## a\ncaf\u00e9 = \"1\"\n"), kAbsent, std::nullopt,
       ExpansionKind::ErrorSource,
       "::core::compile_error!{\"Dependency caf\\u{e9} is not an optional "
       "dependency\"}"},
      {"renderer error from the fallback", file(kUndocumented),
       file("#! Top\n[features]\nfoo = []\n## left over\n"), std::nullopt,
       ExpansionKind::ErrorSource,
       "::core::compile_error!{\"Found comment not associated with a "
       "feature\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    make(dir, "Cargo.toml", c.toml);
    make(dir, "Cargo.toml.orig", c.orig);
    Args args;
    // Without a value the names come out in bold code form; with "[{feature}]" the entry a is
    // written as [a].
    args.feature_label = c.feature_label;
    Expansion e = expand_in_dir(dir.path(), args);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.text, c.text);
  }
}

// join_path turns the empty directory into plain "Cargo.toml", so the file is found only while the
// process stands in the temporary directory.
TEST(ExpandInDir, EmptyDirectoryMeansTheWorkingDirectory) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  dir.write("Cargo.toml", "[features]\n## Here\nhere = []\n");
  // getcwd returns null when the path does not fit, and the test then stops before it has changed
  // anything.
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  Expansion e = expand_in_dir("", Args{});
  // The working directory belongs to the whole process. It is put back before the result is
  // checked and before TempDir removes the directory, so other tests do not run in a place that is
  // gone.
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(e.kind, ExpansionKind::Literal);
  EXPECT_EQ(e.text, "* **`here`** \u2014  Here\n");
}

// ------------------------------------------------------------- abort text

TEST(AbortText, Table) {
  // This is the text with which Rust's unwrap panics; what follows it is the debug form of the
  // error value.
  const std::string prefix = "called `Result::unwrap()` on an `Err` value: ";
  const struct {
    std::optional<std::string> raw;
    std::string text;
  } cases[] = {
      {std::nullopt, prefix + "NotPresent"},
      {std::string("/tmp/a\"b\\c\xFF"),
       prefix + "NotUnicode(\"/tmp/a\\\"b\\\\c\\xFF\")"},
      {std::string("it's\xFF\xFE"),
       prefix + "NotUnicode(\"it\\'s\\xFF\\xFE\")"},
      {std::string("caf\u00e9\xab"), prefix + "NotUnicode(\"caf\u00e9\\xAB\")"},
      {std::string("a\xC3(b"), prefix + "NotUnicode(\"a\\xC3(b\")"},
      {std::string("\xE2\x82z"), prefix + "NotUnicode(\"\\xE2\\x82z\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The view points into the string held by the table row, which outlives the call. A row
    // without a value leaves it empty, which stands for an unset variable.
    std::optional<std::string_view> raw;
    if (c.raw) raw = *c.raw;
    EXPECT_EQ(abort_text(raw), c.text);
  }
}

// Sets CARGO_MANIFEST_DIR for one test and puts the old value back.
class ManifestDirEnv {
 public:
  // The value is copied at once, because a later setenv or unsetenv may invalidate the pointer
  // that getenv returned.
  ManifestDirEnv() {
    const char* old = getenv("CARGO_MANIFEST_DIR");
    if (old != nullptr) old_ = std::string(old);
  }
  ~ManifestDirEnv() {
    // A variable that was not set is removed again and not set to an empty text, since an empty
    // value is still present to whoever reads it.
    if (old_) {
      setenv("CARGO_MANIFEST_DIR", old_->c_str(), 1);
    } else {
      unsetenv("CARGO_MANIFEST_DIR");
    }
  }
  // A copy would write the old value back when it went away, perhaps in the middle of the test.
  ManifestDirEnv(const ManifestDirEnv&) = delete;
  ManifestDirEnv& operator=(const ManifestDirEnv&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(VarnholdImpl, ReadsTheManifestDirectoryFromTheEnvironment) {
  // The guard restores the variable in its destructor, so this also happens when one of the
  // ASSERTs below ends the test early.
  ManifestDirEnv guard;
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  dir.write("Cargo.toml", "[features]\n## Env\nenv = []\n");

  // setenv makes its own copy of the string, so the variable does not depend on the lifetime of
  // the path.
  ASSERT_EQ(setenv("CARGO_MANIFEST_DIR", dir.path().c_str(), 1), 0);
  Expansion ok = varnhold_impl(Args{});
  EXPECT_EQ(ok.kind, ExpansionKind::Literal);
  EXPECT_EQ(ok.text, "* **`env`** \u2014  Env\n");

  // A missing variable gives Abort and not ErrorSource: there is no directory to look in, and the
  // text is that of a panic, not Rust source.
  ASSERT_EQ(unsetenv("CARGO_MANIFEST_DIR"), 0);
  Expansion absent = varnhold_impl(Args{});
  EXPECT_EQ(absent.kind, ExpansionKind::Abort);
  EXPECT_EQ(absent.text,
            "called `Result::unwrap()` on an `Err` value: NotPresent");

  // The byte FF never occurs in UTF-8. No directory of this name exists either, yet the answer is
  // Abort and not "Can't open Cargo.toml", so the value is checked before any file is opened.
  const std::string bad = dir.path() + "\xFF";
  ASSERT_EQ(setenv("CARGO_MANIFEST_DIR", bad.c_str(), 1), 0);
  Expansion not_unicode = varnhold_impl(Args{});
  EXPECT_EQ(not_unicode.kind, ExpansionKind::Abort);
  // The path is pasted in unescaped, which is right as long as the system's temporary path has no
  // quotes, backslashes or other characters that the debug form would escape.
  EXPECT_EQ(not_unicode.text,
            "called `Result::unwrap()` on an `Err` value: NotUnicode(\"" +
                dir.path() + "\\xFF\")");
}

}  // namespace
}  // namespace varnhold
