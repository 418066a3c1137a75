#!/usr/bin/env python3
"""Tests of the varnhold command through the built binary.

Usage: test_cli.py BINARY [TestClass ...]
"""

import json
import os
import pty
import re
import select
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean

from fixtures import EMPTY_LIST, EXAMPLE, EXAMPLE_LIST, LABEL, PACKAGE, Crate, run

BINARY = None


def varnhold(*args, **kwargs):
    return run(BINARY, *args, **kwargs)


class PrintTest(unittest.TestCase):
    def test_the_list_for_every_way_of_naming_the_crate(self):
        crate = Crate(self, {"Cargo.toml": EXAMPLE})
        for args, cwd in [
            ((), crate.dir),
            ((crate.dir,), None),
            ((crate.path("Cargo.toml"),), None),
            (("Cargo.toml",), crate.dir),
            (("--manifest-path", crate.dir), None),
        ]:
            with self.subTest(args=args, cwd=cwd):
                self.assertEqual(varnhold(*args, cwd=cwd), (0, EXAMPLE_LIST, ""))

    def test_feature_label(self):
        crate = Crate(self, {"Cargo.toml": EXAMPLE})
        status, out, _ = varnhold("--feature-label", LABEL, crate.dir)
        self.assertEqual(status, 0)
        expected = EXAMPLE_LIST.replace(
            "**`std`**", '<span class="stab portability"><code>std</code></span>'
        )
        self.assertEqual(out.splitlines()[1], expected.splitlines()[1])
        self.assertNotIn("**`", out)
        self.assertEqual(out.count("<code>"), 6)

    def test_orig_fallback_only_when_the_manifest_has_no_docs(self):
        plain = PACKAGE + '[features]\nstd = []\n'
        documented = PACKAGE + '[features]\n## From the original\nstd = []\n'
        crate = Crate(self, {"Cargo.toml": plain, "Cargo.toml.orig": documented})
        self.assertEqual(
            varnhold(crate.dir), (0, "* **`std`** \u2014  From the original\n", "")
        )
        crate.write({"Cargo.toml": documented.replace("original", "manifest")})
        self.assertEqual(
            varnhold(crate.dir), (0, "* **`std`** \u2014  From the manifest\n", "")
        )

    def test_nothing_documented_gives_the_text_without_a_line_feed(self):
        crate = Crate(self, {"Cargo.toml": PACKAGE + "[features]\nstd = []\n"})
        self.assertEqual(varnhold(crate.dir), (0, EMPTY_LIST, ""))


class ErrorsTest(unittest.TestCase):
    CASES = [
        # manifest, message, line, excerpt
        (
            "[features]\n## Fast\n#! Group\nfast = []\n",
            "Cannot mix ## and #! comments between features.",
            3,
            "#! Group",
        ),
        (
            PACKAGE + '[dependencies]\n## Logging\nlog = "0.4"\n',
            "Dependency log is not an optional dependency",
            8,
            'log = "0.4"',
        ),
        (
            PACKAGE + '## The name\nname2 = "x"\n',
            'Comment cannot be associated with a feature: "The name"',
            7,
            'name2 = "x"',
        ),
        (
            "[features]\r\nstd = []\r\n\r\n## Left over\r\n##\r\n",
            "Found comment not associated with a feature",
            4,
            "## Left over",
        ),
        (
            "[features]\nlist = [\n  \"a\",\n  ]]\n",
            "Parse error while parsing value list: unbalanced source",
            4,
            "  ]]",
        ),
    ]

    def test_message_line_and_excerpt(self):
        for manifest, message, line, excerpt in self.CASES:
            crate = Crate(self, {"Cargo.toml": manifest})
            expected = (
                f"error: {message}\n"
                f"  --> Cargo.toml:{line}\n"
                f"   |\n"
                f"{line:>2} | {excerpt}\n"
            )
            for args in [(), ("--format", "json"), ("lint",)]:
                with self.subTest(message=message, args=args):
                    self.assertEqual(
                        varnhold(*args, cwd=crate.dir), (1, "", expected)
                    )

    def test_unreadable_manifest(self):
        crate = Crate(self, {})
        status, out, err = varnhold(crate.dir)
        self.assertEqual((status, out), (1, ""))
        self.assertTrue(
            err.startswith(
                "error: Can't open Cargo.toml: Os { code: 2, kind: NotFound, message: "
            ),
            err,
        )
        self.assertTrue(err.endswith(f"\n  --> {crate.dir}/Cargo.toml\n"), err)
        crate.write({"Cargo.toml": b"[features]\n\xff\n"})
        status, _, err = varnhold(crate.dir)
        self.assertEqual(status, 1)
        self.assertIn('kind: InvalidData, message: "stream did not contain valid UTF-8"', err)


def apply_patch(old, diff):
    """Applies a unified diff to a text, checking every line it names."""
    lines = old.splitlines(keepends=True)
    rows = diff.splitlines(keepends=True)
    assert rows[0].startswith("--- ") and rows[1].startswith("+++ "), diff
    out, pos, i = [], 0, 2
    while i < len(rows):
        m = re.match(r"@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@\n", rows[i])
        assert m, rows[i]
        old_count = int(m[2]) if m[2] is not None else 1
        new_count = int(m[4]) if m[4] is not None else 1
        start = int(m[1]) - 1 if old_count else int(m[1])
        out += lines[pos:start]
        pos = start
        i += 1
        seen_old = seen_new = 0
        while i < len(rows) and not rows[i].startswith("@@"):
            tag, text = rows[i][0], rows[i][1:]
            assert tag in " -+", rows[i]
            if tag in " -":
                assert lines[pos] == text, (lines[pos], text)
                pos += 1
                seen_old += 1
            if tag in " +":
                out.append(text)
                seen_new += 1
            i += 1
        assert (seen_old, seen_new) == (old_count, new_count), diff
    return "".join(out + lines[pos:])


README = """\
# fixture

Put the list between two lines:

```markdown
<!-- varnhold:begin -->
<!-- varnhold:end -->
```

## Features

<!-- varnhold:begin -->
An old list.
<!-- varnhold:end -->

More text.
"""


class SyncTest(unittest.TestCase):
    def setUp(self):
        self.crate = Crate(self, {"Cargo.toml": EXAMPLE, "README.md": README})
        self.readme = self.crate.path("README.md")

    def sync(self, *args):
        return varnhold("sync", *args, "README.md", cwd=self.crate.dir)

    def expected(self, manifest_list):
        head, rest = README.split("<!-- varnhold:begin -->\nAn old list.\n")
        return head + "<!-- varnhold:begin -->\n" + manifest_list + rest

    def test_sync_writes_and_resync_changes_nothing(self):
        os.chmod(self.readme, 0o640)
        status, out, err = self.sync()
        self.assertEqual((status, err), (0, ""))
        self.assertIn("updated", out)
        self.assertEqual(self.readme.read_text(), self.expected(EXAMPLE_LIST))
        self.assertEqual(os.stat(self.readme).st_mode & 0o777, 0o640)
        self.assertEqual(sorted(os.listdir(self.crate.dir)), ["Cargo.toml", "README.md"])

        before = os.stat(self.readme)
        self.assertEqual(self.sync(), (0, "README.md: the feature list is up to date\n", ""))
        self.assertEqual(self.sync("--check")[0], 0)
        after = os.stat(self.readme)
        self.assertEqual(
            (before.st_ino, before.st_mtime_ns), (after.st_ino, after.st_mtime_ns)
        )

    def test_check_on_a_stale_section_fails_with_a_diff(self):
        self.assertEqual(self.sync()[0], 0)
        synced = self.readme.read_text()
        self.crate.write(
            {"Cargo.toml": EXAMPLE.replace("fast-math = []", "fast-math = []\n## Newer\nnewer = []")}
        )
        status, diff, err = self.sync("--check")
        self.assertEqual(status, 1)
        self.assertIn("out of date", err)
        self.assertEqual(self.readme.read_text(), synced)  # untouched
        self.assertIn("+* **`newer`** \u2014  Newer\n", diff)
        self.assertEqual(self.sync()[0], 0)
        self.assertEqual(apply_patch(synced, diff), self.readme.read_text())

    def test_empty_list_and_label(self):
        self.crate.write({"Cargo.toml": PACKAGE})
        self.assertEqual(self.sync()[0], 0)
        self.assertEqual(self.readme.read_text(), self.expected(EMPTY_LIST + "\n"))
        self.crate.write({"Cargo.toml": EXAMPLE})
        self.assertEqual(self.sync("--feature-label", "[{feature}]")[0], 0)
        self.assertIn("\n* [std] *(enabled by default)*", self.readme.read_text())

    def test_crlf_file_keeps_its_line_ends(self):
        self.readme.write_bytes(README.replace("\n", "\r\n").encode())
        self.assertEqual(self.sync()[0], 0)
        text = self.readme.read_bytes().decode()
        self.assertEqual(text, self.expected(EXAMPLE_LIST).replace("\n", "\r\n"))

    def test_code_fences_in_the_list_and_after_the_section(self):
        # The list opens a fence that it never closes; an example after the
        # section shows the markers inside a fence.
        self.crate.write({"Cargo.toml": EXAMPLE + "#! ```toml\n#! x = 1\n"})
        self.readme.write_text(README + "~~~\n<!-- varnhold:begin -->\n~~~\n")
        self.assertEqual(self.sync()[0], 0)
        self.assertIn("```toml\n x = 1\n<!-- varnhold:end -->\n", self.readme.read_text())
        self.assertEqual(self.sync(), (0, "README.md: the feature list is up to date\n", ""))

    def test_missing_or_broken_markers(self):
        cases = [
            ("# No section here\n", ["has no varnhold section",
                                     "    <!-- varnhold:begin -->\n    <!-- varnhold:end -->\n",
                                     "varnhold sync README.md"]),
            ("<!-- varnhold:begin -->\nlist\n", ["README.md:1: `<!-- varnhold:begin -->` has no `<!-- varnhold:end -->`"]),
            ("<!-- varnhold:end -->\n<!-- varnhold:begin -->\n", ["README.md:2: `<!-- varnhold:begin -->` has no"]),
            ("<!-- varnhold:begin -->\n<!-- varnhold:end -->\n<!-- varnhold:begin -->\n",
             ["README.md:3: a second `<!-- varnhold:begin -->`"]),
        ]
        for text, pieces in cases:
            with self.subTest(text=text):
                self.readme.write_text(text)
                for args in [(), ("--check",)]:
                    status, _, err = self.sync(*args)
                    self.assertEqual(status, 1)
                    self.assertTrue(err.startswith("error: "), err)
                    for piece in pieces:
                        self.assertIn(piece, err)
                self.assertEqual(self.readme.read_text(), text)

    def test_manifest_error_leaves_the_file_alone(self):
        self.crate.write({"Cargo.toml": "[features]\n## Orphan\n"})
        status, _, err = self.sync()
        self.assertEqual(status, 1)
        self.assertIn("Found comment not associated with a feature", err)
        self.assertEqual(self.readme.read_text(), README)


LINT_MANIFEST = PACKAGE + """\
[features]
default = ["std"]
## Documented
std = []
undocumented = ["dep:serde"]
_internal = []
"also-missing" = []

[dependencies]
## Documented optional
documented-dep = { version = "1", optional = true }
serde = { version = "1", optional = true }
plain = "1"
off = { version = "1", optional = false }

[dependencies.rand]
version = "0.8"
optional = true

## Documented table
[dependencies.log]
version = "0.4"
optional = true

[dependencies.regex]
version = "1"

[target.'cfg(unix)'.dependencies]
libc = { version = "0.2",
         optional = true }
"""

LINT_FINDINGS = [
    "Cargo.toml:10: undocumented feature `undocumented`",
    "Cargo.toml:12: undocumented feature `also-missing`",
    "Cargo.toml:17: undocumented optional dependency `serde`",
    "Cargo.toml:21: undocumented optional dependency `rand`",
    "Cargo.toml:34: undocumented optional dependency `libc`",
]


class LintTest(unittest.TestCase):
    def test_findings_with_their_lines(self):
        crate = Crate(self, {"Cargo.toml": LINT_MANIFEST})
        status, out, err = varnhold("lint", cwd=crate.dir)
        self.assertEqual(status, 1)
        self.assertEqual(out.splitlines(), LINT_FINDINGS)
        self.assertIn("5 features or optional dependencies have no ## documentation", err)

    def test_allow(self):
        crate = Crate(self, {"Cargo.toml": LINT_MANIFEST})
        status, out, _ = varnhold("lint", "--allow", "serde", "--allow=rand", cwd=crate.dir)
        self.assertEqual(status, 1)
        self.assertEqual(
            out.splitlines(), [f for f in LINT_FINDINGS if "serde" not in f and "rand" not in f]
        )
        names = ["undocumented", "also-missing", "serde", "rand", "libc"]
        allow = [a for name in names for a in ("--allow", name)]
        status, out, err = varnhold("lint", *allow, cwd=crate.dir)
        self.assertEqual((status, err), (0, ""))
        self.assertIn("documented", out)

    def test_lints_the_file_the_macro_reads(self):
        crate = Crate(self, {
            "Cargo.toml": PACKAGE + "[features]\nstd = []\nextra = []\n",
            "Cargo.toml.orig": PACKAGE + "[features]\n## Std\nstd = []\nextra = []\n",
        })
        self.assertEqual(
            varnhold("lint", cwd=crate.dir)[1],
            "Cargo.toml.orig:9: undocumented feature `extra`\n",
        )


class JsonTest(unittest.TestCase):
    def test_fields(self):
        crate = Crate(self, {"Cargo.toml": EXAMPLE})
        status, out, err = varnhold("--format", "json", crate.dir)
        self.assertEqual((status, err), (0, ""))
        features = json.loads(out)

        def entry(name, kind, default, doc, top, enables, line):
            return dict(name=name, kind=kind, default=default, doc=doc,
                        top_doc=top, enables=enables, line=line)

        self.assertEqual(features, [
            entry("std", "feature", True, "Use the standard library",
                  "Feature flags of this package.", [], 11),
            entry("json", "feature", True, "Read and write JSON\n\nNeeds an allocator.",
                  "", ["std", "serde/alloc", "dep:serde_json"], 15),
            entry("raw", "feature", False, "", "", [], 17),
            entry("fast-math", "feature", False, "Faster, less exact arithmetic",
                  "### Experimental", [], 21),
            entry("compress", "dependency", False, "Compression of stored files",
                  "", [], 25),
            entry("serde_json", "dependency", False, "JSON through serde", "", [], 29),
        ])

    def test_text_is_escaped_and_nothing_documented_is_empty(self):
        manifest = ('[features]\n## Say "hi" \\ \u00e9\t\u2014\nhi = [\n  "a\\"b", # x\n'
                    '  "\\u00e9",\n]\n')
        crate = Crate(self, {"Cargo.toml": manifest})
        status, out, _ = varnhold("--format=json", crate.dir)
        self.assertEqual(status, 0)
        [hi] = json.loads(out)
        self.assertEqual(hi["doc"], 'Say "hi" \\ \u00e9\t\u2014')
        self.assertEqual(hi["enables"], ['a"b', "\u00e9"])
        crate.write({"Cargo.toml": PACKAGE})
        self.assertEqual(json.loads(varnhold("--format", "json", crate.dir)[1]), [])


def run_on_terminal(args, cwd, env):
    """Runs the command with its standard error on a terminal; returns it."""
    master, slave = pty.openpty()
    full_env = {k: v for k, v in os.environ.items() if k != "NO_COLOR"}
    full_env.update(env)
    proc = subprocess.Popen([str(BINARY), *args], cwd=cwd, env=full_env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=slave)
    os.close(slave)
    data = b""
    while True:
        ready, _, _ = select.select([master], [], [], 10)
        if not ready:
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the terminal closes with the process
            break
        if not chunk:
            break
        data += chunk
    proc.wait(timeout=10)
    os.close(master)
    return data.decode()


class UsageTest(unittest.TestCase):
    def test_help_and_version(self):
        status, out, err = varnhold("--help")
        self.assertEqual((status, err), (0, ""))
        for piece in ["varnhold sync", "varnhold lint", "--format", "--check",
                      "--allow", "--feature-label", "<!-- varnhold:begin -->"]:
            self.assertIn(piece, out)
        status, out, _ = varnhold("--version")
        self.assertEqual(status, 0)
        self.assertRegex(out, r"^varnhold \d+\.\d+\.\d+\n$")

    def test_usage_errors(self):
        crate = Crate(self, {"Cargo.toml": EXAMPLE, "README.md": README})
        cases = [
            (["--bogus"], "unknown option `--bogus`"),
            (["--feature-label", "{name}"], 'containing the substring "{feature}"'),
            (["--feature-label"], "--feature-label needs a value"),
            (["--format", "yaml"], "--format is markdown or json"),
            (["sync"], "needs the file to update"),
            (["lint", "--check"], "--check belongs to `varnhold sync`"),
            (["--allow", "x"], "--allow belongs to `varnhold lint`"),
            (["sync", "--format", "json", "README.md"], "--format belongs"),
            (["--format", "json", "--feature-label", "{feature}"], "Markdown list only"),
            ([".", "extra"], "unexpected argument `extra`"),
            ([".", "--manifest-path", "."], "either as PATH or with --manifest-path"),
        ]
        for args, piece in cases:
            with self.subTest(args=args):
                status, out, err = varnhold(*args, cwd=crate.dir)
                self.assertEqual((status, out), (2, ""))
                self.assertTrue(err.startswith("error: "), err)
                self.assertIn(piece, err)
                self.assertIn("varnhold --help", err)
        self.assertEqual(crate.path("README.md").read_text(), README)

    def test_colour_only_on_a_terminal_without_no_color(self):
        crate = Crate(self, {"Cargo.toml": "[features]\n## x\n"})
        self.assertIn("\x1b[", run_on_terminal([], crate.dir, {}))
        for value in ["1", ""]:
            with self.subTest(NO_COLOR=value):
                err = run_on_terminal([], crate.dir, {"NO_COLOR": value})
                self.assertIn("Found comment not associated", err)
                self.assertNotIn("\x1b[", err)
        self.assertNotIn("\x1b[", varnhold(cwd=crate.dir)[2])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BINARY = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
