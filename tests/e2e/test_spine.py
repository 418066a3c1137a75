"""The expansion from manifest to string literal, through cargo and rustc."""

import html
import re
import unittest

from harness import (
    CALL,
    UNSET,
    VARNHOLD_DEP,
    E2ETest,
    Fixture,
    locate,
    package,
    rustc,
    rustc_values,
    TARGET_DIR,
)

MAIN_PRINTING = 'fn main() {\n    print!("{}", varnhold::varnhold!());\n}\n'
LIB_CONST = "pub const DOC: &str = " + CALL + ";\n"

# A manifest that cargo builds; its comments hold the characters that need
# escaping in a string literal, and text that is not ASCII.
DOCUMENTED = (
    package("varnhold-e2e-value")
    + r"""
[features]
default = ["std", 'json']
#! Feature flags: "quoted", back\slash, Grüße ✓

## Use the standard library
std = []
## Read "JSON" from C:\data\
##
##   Ünïcödé —	tab
json = []

#! ### Experimental
## Faster
fast = []

[dependencies]
"""
    + VARNHOLD_DEP
    + """
## An optional helper
tiny = { path = "tiny", optional = true }

#! More to come.
"""
)

DOCUMENTED_MARKDOWN = (
    ' Feature flags: "quoted", back\\slash, Grüße ✓\n'
    "* **`std`** *(enabled by default)* —  Use the standard library\n"
    '* **`json`** *(enabled by default)* —  Read "JSON" from C:\\data\\\n'
    " \n"
    "    Ünïcödé —\ttab\n"
    "\n"
    " ### Experimental\n"
    "* **`fast`** —  Faster\n"
    "* **`tiny`** —  An optional helper\n"
    "\n"
    " More to come.\n"
)

TINY = {
    "tiny/Cargo.toml": package("tiny").replace("\n[workspace]\n", ""),
    "tiny/src/lib.rs": "",
}

NO_DOCS = "[features]\n# plain comment\na = []\n"
ORIG_DOCS = "[features]\n## From the original\na = []\n"
OTHER_DOCS = "[features]\n## From Cargo.toml\nb = []\n"
NOTHING = "*No documented features in Cargo.toml*"
DIRECTORY = object()  # a file entry that is a directory


class Expansion(E2ETest):
    def test_value_is_the_markdown_byte_for_byte(self):
        fixture = Fixture(
            self, {"Cargo.toml": DOCUMENTED, "src/main.rs": MAIN_PRINTING, **TINY}
        )
        self.assertEqual(fixture.run_output(), DOCUMENTED_MARKDOWN)

    def test_orig_is_read_when_cargo_toml_has_no_documentation_line(self):
        # What `cargo package` does: a normalised Cargo.toml without comments
        # beside the author's Cargo.toml.orig.
        normalised = package("varnhold-e2e-orig") + "\n[features]\na = []\n"
        normalised += "\n[dependencies]\n" + VARNHOLD_DEP + "\n"
        fixture = Fixture(
            self,
            {
                "Cargo.toml": normalised,
                "Cargo.toml.orig": ORIG_DOCS,
                "src/main.rs": MAIN_PRINTING,
            },
        )
        self.assertEqual(fixture.run_output(), "* **`a`** —  From the original\n")

    def test_choice_between_cargo_toml_and_orig(self):
        cases = [
            # (Cargo.toml, Cargo.toml.orig or None, expansion)
            (NO_DOCS, ORIG_DOCS, "* **`a`** —  From the original\n"),
            (OTHER_DOCS, ORIG_DOCS, "* **`b`** —  From Cargo.toml\n"),
            # Markers without a blank are no documentation line for the choice.
            ("[features]\n##b\n#!x\na = []\n", ORIG_DOCS, "* **`a`** —  From the original\n"),
            (NO_DOCS, b"[features]\n## \xff\na = []\n", NOTHING),
            (NO_DOCS, None, NOTHING),
            (NO_DOCS, "[features]\n# nothing here\n", NOTHING),
            # An empty Cargo.toml holds no documentation line either.
            ("", ORIG_DOCS, "* **`a`** —  From the original\n"),
            ("", None, NOTHING),
            # A fallback that cannot be read is passed over without a word.
            (NO_DOCS, DIRECTORY, NOTHING),
            (OTHER_DOCS, DIRECTORY, "* **`b`** —  From Cargo.toml\n"),
        ]
        for toml, orig, expected in cases:
            with self.subTest(toml=toml, orig="a directory" if orig is DIRECTORY else orig):
                files = {"Cargo.toml": toml}
                if orig is DIRECTORY:
                    files["Cargo.toml.orig/x"] = ""
                elif orig is not None:
                    files["Cargo.toml.orig"] = orig
                fixture = Fixture(self, files)
                self.assertEqual(rustc_values(self, fixture.dir, [CALL]), [expected])

    def test_errors_of_the_chosen_file(self):
        cases = [
            # The fallback is scanned, and its error is the expansion's.
            (
                {"Cargo.toml": NO_DOCS,
                 "Cargo.toml.orig": "#! Top\n[features]\nfoo = []\n## left over\n"},
                "Found comment not associated with a feature",
            ),
            (
                {"Cargo.toml": '[dependencies]\n## a\ncafé = "1"\n'},
                "Dependency café is not an optional dependency",
            ),
        ]
        for files, message in cases:
            with self.subTest(message=message):
                fixture = Fixture(self, files)
                proc, errors, _ = rustc(self, LIB_CONST, fixture.dir)
                self.assertNotEqual(proc.returncode, 0)
                self.assert_one_error_at_call(errors, message, LIB_CONST)


class Errors(E2ETest):
    def test_manifest_error_is_one_compile_error_at_the_call(self):
        manifest = package("varnhold-e2e-error").replace(
            'version = "0.1.0"\n',
            '## Zürich "quoted"\ttab\n##   it\'s C:\\dir\nversion = "0.1.0"\n',
        )
        manifest += "\n[dependencies]\n" + VARNHOLD_DEP + "\n"
        fixture = Fixture(self, {"Cargo.toml": manifest, "src/lib.rs": LIB_CONST})
        message = (
            "Comment cannot be associated with a feature: "
            '"Zürich "quoted"\ttab\n    it\'s C:\\dir"'
        )
        self.assert_one_error_at_call(fixture.build_errors(), message, LIB_CONST)

    def test_read_failures_of_cargo_toml(self):
        prefix = "Can't open Cargo.toml: "
        cases = [
            (
                {"Cargo.toml": b"[features]\n## caf\xe9\na = []\n"},
                'Error { kind: InvalidData, message: "stream did not contain valid UTF-8" }',
            ),
            # A documented Cargo.toml.orig does not stand in for a missing Cargo.toml.
            (
                {"Cargo.toml.orig": ORIG_DOCS},
                'Os { code: 2, kind: NotFound, message: "No such file or directory" }',
            ),
            (
                {"Cargo.toml/x": ""},
                'Os { code: 21, kind: IsADirectory, message: "Is a directory" }',
            ),
            # A documented fallback does not stand in for a Cargo.toml that
            # is not UTF-8 either.
            (
                {"Cargo.toml": b"## Doc\n\xc3\x28\n", "Cargo.toml.orig": ORIG_DOCS},
                'Error { kind: InvalidData, message: "stream did not contain valid UTF-8" }',
            ),
        ]
        for files, rendering in cases:
            with self.subTest(rendering=rendering):
                fixture = Fixture(self, files)
                proc, errors, _ = rustc(self, LIB_CONST, fixture.dir)
                self.assertNotEqual(proc.returncode, 0)
                self.assert_one_error_at_call(errors, prefix + rendering, LIB_CONST)

    def test_unreadable_manifest_dir_aborts_the_call(self):
        abort = "called `Result::unwrap()` on an `Err` value: "
        cases = [
            (UNSET, abort + "NotPresent"),
            (b"/nonexistent/x\xffy", abort + 'NotUnicode("/nonexistent/x\\xFFy")'),
        ]
        for manifest_dir, text in cases:
            with self.subTest(text=text):
                proc, errors, _ = rustc(self, LIB_CONST, manifest_dir)
                self.assertNotEqual(proc.returncode, 0)
                self.assertEqual(len(errors), 1, [e.text for e in errors])
                self.assertIn(text, errors[0].text)
                # An abort is the compiler's report of a failed call, not an
                # error expansion carrying the text as its message.
                self.assertNotEqual(errors[0].message, text)
                self.assertEqual(errors[0].span, locate(LIB_CONST, CALL))


class Rustdoc(E2ETest):
    def test_cargo_doc_renders_the_list(self):
        manifest = package("varnhold-e2e-doc") + (
            "\n[features]\n"
            'default = ["std"]\n'
            "## Use the standard library\n"
            "std = []\n"
            "## Extra *emphasis* here\n"
            "extra = []\n"
            "\n[dependencies]\n" + VARNHOLD_DEP + "\n"
        )
        source = "#![doc = varnhold::varnhold!()]\n"
        fixture = Fixture(self, {"Cargo.toml": manifest, "src/lib.rs": source})
        fixture.cargo("doc", "--no-deps")
        page = (TARGET_DIR / "doc" / "varnhold_e2e_doc" / "index.html").read_text()
        items = [
            " ".join(html.unescape(re.sub(r"<[^>]+>", "", item)).split())
            for item in re.findall(r"<li>(.*?)</li>", page, re.S)
        ]
        self.assertIn("std (enabled by default) — Use the standard library", items)
        self.assertIn("extra — Extra emphasis here", items)
        # The Markdown reached rustdoc unescaped: bold code and emphasis.
        self.assertIn("<strong><code>std</code></strong> <em>(enabled by default)</em>", page)
        self.assertIn("Extra <em>emphasis</em> here", page)


if __name__ == "__main__":
    unittest.main()
