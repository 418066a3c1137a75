// Unit tests of the C ABI that the Rust binding and the command call: the
// choice of the manifest text, every kind of answer, texts read by their
// length, and texts handed out NUL-terminated for `vh_free`.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "command.h"
#include "varnhold.h"

namespace {

// All the bytes of a string literal, NUL bytes inside it included.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

// The answer's fields, with its text copied out and freed.
struct Answer {
  int status;
  std::string text;
  std::size_t line;
};

Answer take(vh_result r) {
  EXPECT_NE(r.text, nullptr);
  Answer a{r.status, std::string(r.text, r.len), r.line};
  EXPECT_EQ(r.text[r.len], '\0') << "the text is not NUL-terminated";
  vh_free(r.text);
  return a;
}

// The expansion of Cargo.toml's text beside Cargo.toml.orig's (null: none).
Answer expand(const std::string& cargo_toml, const char* orig,
              const char* label = nullptr, unsigned flags = 0) {
  return take(vh_expand(cargo_toml.data(), cargo_toml.size(), orig,
                        orig ? std::strlen(orig) : 0, label,
                        label ? std::strlen(label) : 0, flags));
}

// Which text the expansion scanned: the list of Cargo.toml.orig's text is
// "* **`o`** ..." and Cargo.toml's is anything else.
const char* const kOrig = "[features]\n## O\no = []\n";
const char* const kOrigList = "* **`o`** \xE2\x80\x94  O\n";

bool scans_orig(const std::string& cargo_toml, const char* orig) {
  return expand(cargo_toml, orig).text == kOrigList;
}

TEST(VhExpand, ChoosesTheManifestText) {
  const std::string documented = "[features]\n## A\na = []\n";
  const std::string stripped = "[features]\na = []\n";
  EXPECT_FALSE(scans_orig(documented, nullptr));
  EXPECT_FALSE(scans_orig(documented, kOrig));
  EXPECT_FALSE(scans_orig(stripped, nullptr));
  EXPECT_TRUE(scans_orig(stripped, kOrig));
  EXPECT_TRUE(scans_orig("", kOrig));
  EXPECT_FALSE(scans_orig(stripped, "[features]\n##bare\no = []\n"));
  // An empty Cargo.toml.orig that was read is not a documented one.
  EXPECT_EQ(
      take(vh_expand(stripped.data(), stripped.size(), "", 0, nullptr, 0, 0))
          .text,
      "*No documented features in Cargo.toml*");
  // An original that does not parse counts only when it is chosen: a plain
  // Cargo.toml beside it gives its own answer.
  const Answer plain = expand(stripped, "[features]\ndefault = \"std\"\n");
  EXPECT_EQ(plain.status, VH_OK);
  EXPECT_EQ(plain.text, "*No documented features in Cargo.toml*");
  const Answer chosen =
      expand(stripped, "[features]\n## A\ndefault = \"std\"\n");
  EXPECT_EQ(chosen.status, VH_ERROR);
  EXPECT_EQ(chosen.text, "Parse error while parsing dependency default");
  EXPECT_EQ(chosen.line, 3u);
}

TEST(VhIsFeatureLabel, ReadByLength) {
  EXPECT_EQ(vh_is_feature_label("<{feature}>", 11), 1);
  EXPECT_EQ(vh_is_feature_label("{feature}", 8), 0);
  EXPECT_EQ(vh_is_feature_label("", 0), 0);
  EXPECT_EQ(vh_is_feature_label(nullptr, 0), 0);
}

Answer process(const std::string& text, const char* label = nullptr) {
  return take(vh_expand(text.data(), text.size(), nullptr, 0, label,
                        label ? std::strlen(label) : 0, 0));
}

TEST(VhExpand, Answers) {
  const std::string manifest =
      "[features]\ndefault = [\"a\"]\n## Alpha \xE2\x9C\x93\na = []\n##\nb = "
      "[]\n";
  const Answer plain = process(manifest);
  EXPECT_EQ(plain.status, VH_OK);
  EXPECT_EQ(plain.text,
            "* **`a`** *(enabled by default)* \xE2\x80\x94  Alpha \xE2\x9C\x93"
            "\n* **`b`**\n");
  const Answer labelled = process(manifest, "<{feature}>");
  EXPECT_EQ(labelled.status, VH_OK);
  EXPECT_EQ(labelled.text,
            "* <a> *(enabled by default)* \xE2\x80\x94  Alpha \xE2\x9C\x93\n"
            "* <b>\n");
  const Answer nothing = process("[package]\nname = \"x\"\n");
  EXPECT_EQ(nothing.status, VH_OK);
  EXPECT_EQ(nothing.text, "*No documented features in Cargo.toml*");
  const Answer empty = process("");
  EXPECT_EQ(empty.status, VH_OK);
  EXPECT_EQ(empty.text, "*No documented features in Cargo.toml*");
  const Answer failed = process("[package]\n## Not here\nname = \"x\"\n");
  EXPECT_EQ(failed.status, VH_ERROR);
  EXPECT_EQ(failed.text,
            "Comment cannot be associated with a feature: \"Not here\"");
  EXPECT_EQ(failed.line, 3u);
  const Answer left = process("[features]\n## dangling\n", "{feature}");
  EXPECT_EQ(left.status, VH_ERROR);
  EXPECT_EQ(left.text, "Found comment not associated with a feature");
  EXPECT_EQ(left.line, 2u);
  EXPECT_EQ(nothing.line, 0u);
}

// The manifest and the label are read by their lengths, NUL bytes included.
TEST(VhExpand, TextsReadByLength) {
  const std::string manifest =
      bytes("[features]\n## a\0b\nn\0m = []\n## c\nc = []");
  const Answer whole = process(manifest);
  EXPECT_EQ(whole.status, VH_OK);
  EXPECT_EQ(whole.text, bytes("* **`n\0m`** \xE2\x80\x94  a\0b\n"
                              "* **`c`** \xE2\x80\x94  c\n"));
  // Up to the end of the line of `n\0m`, and a label cut before "xyz".
  const std::size_t first = manifest.find("## c");
  const Answer cut = take(
      vh_expand(manifest.data(), first, nullptr, 0, "[{feature}]xyz", 11, 0));
  EXPECT_EQ(cut.status, VH_OK);
  EXPECT_EQ(cut.text, bytes("* [n\0m] \xE2\x80\x94  a\0b\n"));
}

TEST(VhExpand, Flags) {
  const std::string manifest =
      "[features]\ndefault = [\"a\"]\na = [\"b\"]\n## B\nb = []\n## C\nc = "
      "[\"b\"]\n";
  const auto with = [&](unsigned flags) {
    return take(vh_expand(manifest.data(), manifest.size(), nullptr, 0, nullptr,
                          0, flags))
        .text;
  };
  EXPECT_EQ(with(0), "* **`b`** \xE2\x80\x94  B\n* **`c`** \xE2\x80\x94  C\n");
  EXPECT_EQ(with(VH_IMPLIED_DEFAULTS),
            "* **`b`** *(enabled by default via `a`)* \xE2\x80\x94  B\n"
            "* **`c`** \xE2\x80\x94  C\n");
  EXPECT_EQ(with(VH_ENABLES),
            "* **`b`** \xE2\x80\x94  B\n"
            "* **`c`** \xE2\x80\x94  C\n\n  Enables `b`.\n");
  EXPECT_EQ(with(VH_ENABLES | VH_IMPLIED_DEFAULTS),
            "* **`b`** *(enabled by default via `a`)* \xE2\x80\x94  B\n"
            "* **`c`** \xE2\x80\x94  C\n\n  Enables `b`.\n");
}

Answer record(const std::string& cargo_toml, const char* orig = nullptr,
              const char* label = nullptr, unsigned flags = 0) {
  return take(vh_record(cargo_toml.data(), cargo_toml.size(), orig,
                        orig ? std::strlen(orig) : 0, label,
                        label ? std::strlen(label) : 0, flags));
}

// The whole record of a small manifest, member by member.
TEST(VhRecord, Members) {
  const Answer r = record(
      "[package]\nname = \"p\"\nreadme = 'R.md'\n[features]\n"
      "default = [\"a\"]\n#! Top\n## A\na = [\"b\", \"dep:d\"]\nb = []\n"
      "[dependencies]\n## D\nd = { version = \"1\", optional = true }\n"
      "#! End\n");
  EXPECT_EQ(r.status, VH_OK);
  EXPECT_EQ(r.line, 0u);
  EXPECT_EQ(
      r.text,
      "{\"manifest\":\"Cargo.toml\","
      "\"package\":{\"name\":\"p\",\"readme\":\"R.md\",\"readme_off\":false,"
      "\"has_package\":true,\"has_workspace\":false,"
      "\"default_members\":false},"
      "\"error\":null,"
      "\"list\":\" Top\\n* **`a`** *(enabled by default)* \xE2\x80\x94  A\\n"
      "* **`d`** \xE2\x80\x94  D\\n\\n End\\n\","
      "\"features\":["
      "{\"name\":\"a\",\"kind\":\"feature\",\"default\":true,"
      "\"default_via\":null,\"doc\":\"A\",\"top_doc\":\"Top\","
      "\"enables\":[\"b\",\"dep:d\"],\"line\":8},"
      "{\"name\":\"d\",\"kind\":\"dependency\",\"default\":false,"
      "\"default_via\":\"a\",\"doc\":\"D\",\"top_doc\":\"\","
      "\"enables\":[],\"line\":12}],"
      "\"end_doc\":\"End\","
      "\"findings\":["
      "{\"kind\":\"undocumented-feature\",\"level\":\"error\",\"line\":9,"
      "\"name\":\"b\",\"lead\":\"undocumented\","
      "\"message\":\"undocumented feature `b`\","
      "\"title\":\"undocumented feature\"},"
      "{\"kind\":\"hidden-dependency\",\"level\":\"error\",\"line\":12,"
      "\"name\":\"d\",\"lead\":\"no feature\","
      "\"message\":\"no feature: dependency `d` is documented as a feature, "
      "but cargo has no feature `d`, as feature `a` enables it as "
      "`dep:d`\",\"title\":\"documented dependency without a feature\"}]}");
}

// An error of the scan, or of the end of the text: the message and its
// line, no list, no entries, no findings; the package's name and readme
// from before the error.
TEST(VhRecord, Errors) {
  const std::string scan_error =
      "[package]\nname = \"p\"\n## doc\nreadme = false\nversion = \"1\"\n";
  EXPECT_EQ(record(scan_error).text,
            "{\"manifest\":\"Cargo.toml\","
            "\"package\":{\"name\":\"p\",\"readme\":null,\"readme_off\":true,"
            "\"has_package\":true,\"has_workspace\":false,"
            "\"default_members\":false},"
            "\"error\":{\"message\":\"Comment cannot be associated with a "
            "feature: \\\"doc\\\"\",\"line\":4,"
            "\"lint_message\":\"Comment cannot be associated with a "
            "feature: \\\"doc\\\" (`##` lines document features and "
            "optional dependencies only; a plain comment takes a single "
            "`#`)\",\"excerpt\":\"readme = false\"},"
            "\"list\":null,\"features\":[],\"end_doc\":\"\",\"findings\":[]}");
  const Answer left = record(
      "[workspace]\ndefault-members = []\n"
      "[features]\n## a\na = []\nb = []\n## left\n");
  EXPECT_EQ(left.status, VH_OK);
  EXPECT_EQ(left.text,
            "{\"manifest\":\"Cargo.toml\","
            "\"package\":{\"name\":null,\"readme\":null,\"readme_off\":false,"
            "\"has_package\":false,\"has_workspace\":true,"
            "\"default_members\":true},"
            "\"error\":{\"message\":\"Found comment not associated with a "
            "feature\",\"line\":7,\"lint_message\":\"Found comment not "
            "associated with a feature\",\"excerpt\":\"## left\"},"
            "\"list\":null,\"features\":[],\"end_doc\":\"\",\"findings\":[]}");
  // The line under the error is the file's, without its CR LF.
  EXPECT_NE(record("## a\r\nx = 1\r\n").text.find(",\"excerpt\":\"x = 1\"}"),
            std::string::npos);
  // `##` above a table header: lint adds that `#!` is for free text.
  const Answer header = record("## Flags\n[features]\n");
  EXPECT_NE(header.text.find(
                "\"error\":{\"message\":\"Not a feature: `[features]`\","
                "\"line\":2,\"lint_message\":\"Not a feature: `[features]` "
                "(`##` lines document the feature or optional dependency "
                "below them; `#!` is the marker for free text)\","
                "\"excerpt\":\"[features]\"}"),
            std::string::npos)
      << header.text;
}

// The line under the error, cut to what a terminal shows: a line of up to
// 72 characters whole, a longer one as its first 72 and an ellipsis, never
// cut inside a UTF-8 character. The message itself is the macro's, whole.
TEST(VhRecord, ExcerptCutToTheTerminal) {
  std::string e_acute, smiles;
  for (int i = 0; i < 80; ++i) e_acute += "\xC3\xA9";
  for (int i = 0; i < 4; ++i) smiles += "\xF0\x9F\x98\x80";
  const std::string ellipsis = "\xE2\x80\xA6", replaced = "\xEF\xBF\xBD";
  std::string replacements;
  for (int i = 0; i < 71; ++i) replacements += replaced;
  const struct {
    const char* what;
    std::string line, excerpt;  // the line after its "[", and the excerpt's
  } cases[] = {
      {"72 characters: whole", std::string(71, 'a'),
       "[" + std::string(71, 'a')},
      {"73 characters: cut", std::string(72, 'a'),
       "[" + std::string(71, 'a') + ellipsis},
      {"10 MB", std::string(10 << 20, 'a'),
       "[" + std::string(71, 'a') + ellipsis},
      {"72 characters of two bytes: whole", e_acute.substr(0, 142),
       "[" + e_acute.substr(0, 142)},
      {"two-byte characters, cut", e_acute,
       "[" + e_acute.substr(0, 142) + ellipsis},
      {"the cut after a four-byte character", std::string(69, 'a') + smiles,
       "[" + std::string(69, 'a') + smiles.substr(0, 8) + ellipsis},
      {"a line ending in an ellipsis of its own",
       std::string(70, 'a') + ellipsis, "[" + std::string(70, 'a') + ellipsis},
      {"a CR before the line feed is no character", std::string(71, 'a') + "\r",
       "[" + std::string(71, 'a')},
      {"bytes that are not UTF-8 count one each", std::string(100, '\x80'),
       "[" + replacements + ellipsis},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer r = record("## doc\n[" + c.line + "\n");
    EXPECT_EQ(r.status, VH_OK);
    const std::size_t at = r.text.find("\"excerpt\":\"");
    ASSERT_NE(at, std::string::npos);
    const std::size_t from = at + 11, end = r.text.find("\"}", from);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(r.text.substr(from, end - from), c.excerpt);
  }
  // The message keeps the whole line.
  const std::string line = "[" + std::string(1000, 'h') + "]";
  EXPECT_NE(
      record("## doc\n" + line + "\n").text.find("Not a feature: `" + line),
      std::string::npos);
}

// The same choice of text as the expansion's, and the list with the label
// and the flags given.
TEST(VhRecord, ChoiceLabelAndFlags) {
  const std::string stripped = "[features]\nb = []\n";
  const std::string head = "{\"manifest\":\"Cargo.toml.orig\",";
  EXPECT_EQ(record(stripped, kOrig).text.substr(0, head.size()), head);
  const std::string own = "{\"manifest\":\"Cargo.toml\",";
  EXPECT_EQ(record(stripped, "[features]\ndefault = \"std\"\n")
                .text.substr(0, own.size()),
            own);
  EXPECT_NE(record(stripped, "[features]\ndefault = \"std\"\n")
                .text.find("\"list\":\"*No documented features in "
                           "Cargo.toml*\""),
            std::string::npos);
  const std::string manifest =
      "[features]\ndefault = [\"a\"]\na = [\"b\"]\n## B\nb = []\n";
  EXPECT_NE(
      record(manifest, nullptr, "<{feature}>", VH_ENABLES | VH_IMPLIED_DEFAULTS)
          .text.find("\"list\":\"* <b> *(enabled by default via `a`)* "
                     "\xE2\x80\x94  B\\n\""),
      std::string::npos);
}

// Texts are read by their lengths; a NUL byte and a byte that is not UTF-8
// come out escaped and replaced.
TEST(VhRecord, TextsReadByLength) {
  const std::string manifest = bytes("[features]\n## a\0\xFF\nn = []\nz = []");
  const Answer whole = take(vh_record(manifest.data(), manifest.size() - 7,
                                      nullptr, 0, nullptr, 0, 0));
  EXPECT_NE(whole.text.find("\"doc\":\"a\\u0000\xEF\xBF\xBD\""),
            std::string::npos)
      << whole.text;
  EXPECT_EQ(whole.text.find("\"z\""), std::string::npos) << whole.text;
  EXPECT_NE(record("").text.find("\"list\":\"*No documented features in "
                                 "Cargo.toml*\",\"features\":[],"),
            std::string::npos);
}

TEST(VhFree, NullIsIgnored) { vh_free(nullptr); }

}  // namespace
