#!/usr/bin/env python3
"""Tests of the varnhold command through the built binary.

Usage: test_cli.py BINARY [TestClass ...]
"""

import json
import os
import pty
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean

from fixtures import (EMPTY_LIST, EXAMPLE, EXAMPLE_LIST, HIDDEN_SHAPES, IMPLIED,
                      IMPLIED_LIST, LABEL, NEAR_MISSES, PACKAGE, REAL_SHAPES,
                      WORKSPACE_LISTS, Crate, blank_lines_emptied, program_name, run,
                      strip_trailing_blanks, write_workspace)

BINARY = None
PROG = None  # the name the command gives itself in its messages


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

    def test_manifest_found_upward_and_cargos_subcommand_argument(self):
        crate = Crate(self, {"Cargo.toml": EXAMPLE, "src/deep/er/lib.rs": ""})
        for args, cwd in [
            ((), crate.path("src/deep/er")),
            (("varnhold",), crate.path("src")),  # as `cargo varnhold` runs it
            # EXAMPLE's serde_json is documented, but `dep:serde_json` leaves
            # cargo without a feature of that name: accepted here by name.
            (("varnhold", "lint", "--allow", "serde", "--allow", "serde_json"),
             crate.dir),
        ]:
            with self.subTest(args=args, cwd=cwd):
                status, out, err = varnhold(*args, cwd=cwd)
                if "lint" in args:
                    self.assertEqual(status, 0, err)
                    self.assertEqual(out, "Cargo.toml: every feature and optional "
                                          "dependency is documented\n")
                else:
                    self.assertEqual((status, out, err), (0, EXAMPLE_LIST, ""))
        # A directory named like the subcommand is written ./varnhold.
        crate.write({"varnhold/Cargo.toml": PACKAGE + "[features]\n## V\nv = []\n"})
        self.assertEqual(varnhold("varnhold", "./varnhold", cwd=crate.dir),
                         (0, "* **`v`** \u2014  V\n", ""))

    def test_enables_and_implied_defaults(self):
        crate = Crate(self, {"Cargo.toml": IMPLIED})
        via = r" \*\(enabled by default via `[\w-]+`\)\*"
        enables = r"\n\n  Enables [^\n]*"
        cases = [
            (["--enables", "--implied-defaults"], IMPLIED_LIST),
            (["--implied-defaults", "--enables"], IMPLIED_LIST),
            (["--enables"], re.sub(via, "", IMPLIED_LIST)),
            (["--implied-defaults"], re.sub(enables, "", IMPLIED_LIST)),
            ([], re.sub(enables, "", re.sub(via, "", IMPLIED_LIST))),
            (["--implied-defaults", "--feature-label", "[{feature}]", "--enables"],
             re.sub(r"\*\*`([\w-]+)`\*\*", r"[\1]", IMPLIED_LIST)),
            # A switch given on or off with a value; the last one given wins.
            (["--enables=true", "--implied-defaults=true"], IMPLIED_LIST),
            (["--enables=false", "--implied-defaults"], re.sub(enables, "", IMPLIED_LIST)),
            (["--enables", "--enables=false", "--implied-defaults=false"],
             re.sub(enables, "", re.sub(via, "", IMPLIED_LIST))),
            (["--enables=false", "--enables", "--implied-defaults=true"], IMPLIED_LIST),
        ]
        self.assertIn("  Enables `fmt`, `dep:serde_json`", IMPLIED_LIST)
        self.assertIn("*(enabled by default via `full`)*", IMPLIED_LIST)
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(varnhold(*args, crate.dir), (0, expected, ""))
        # A feature with an empty list gets no paragraph; nothing documented
        # stays the fixed text.
        crate.write({"Cargo.toml": PACKAGE + "[features]\ndefault = []\n## Bare\nbare = []\n"})
        self.assertEqual(varnhold("--enables", "--implied-defaults", crate.dir),
                         (0, "* **`bare`** \u2014  Bare\n", ""))
        crate.write({"Cargo.toml": PACKAGE})
        self.assertEqual(varnhold("--enables", "--implied-defaults", crate.dir),
                         (0, EMPTY_LIST, ""))

    def test_a_root_package_is_its_own_package(self):
        # Cargo's rule: at a workspace root that is a package, that package
        # (unless `default-members` says otherwise), so cargo is not asked.
        crate = Crate(self, {"Cargo.toml": EXAMPLE.replace(
            "[features]", '[workspace]\nmembers = ["sub"]\n\n[features]', 1)})
        self.assertEqual(varnhold(cwd=crate.dir, env={"CARGO": "/nonexistent/cargo"}),
                         (0, EXAMPLE_LIST, ""))
        crate.write({"Cargo.toml": EXAMPLE.replace(
            "[features]", '[workspace]\ndefault-members = ["."]\n\n[features]', 1)})
        status, _, err = varnhold(cwd=crate.dir, env={"CARGO": "/nonexistent/cargo"})
        self.assertEqual(status, 1)
        self.assertIn("can't run `/nonexistent/cargo`", err)

    def test_no_manifest_here_or_above(self):
        crate = Crate(self, {"src/lib.rs": ""})
        status, out, err = varnhold(cwd=crate.path("src"))
        self.assertEqual((status, out), (1, ""))
        self.assertEqual(err, f"error: could not find `Cargo.toml` in `{crate.path('src')}` "
                              "or any parent directory\n")


class ErrorsTest(unittest.TestCase):
    CASES = [
        # manifest, message, line, excerpt, what lint adds to the message
        (
            "[features]\n## Fast\n#! Group\nfast = []\n",
            "Cannot mix ## and #! comments between features.",
            3,
            "#! Group",
            None,
        ),
        (
            PACKAGE + '[dependencies]\n## Logging\nlog = "0.4"\n',
            "Dependency log is not an optional dependency",
            8,
            'log = "0.4"',
            "`##` lines document a dependency only when it is optional: make it "
            "`optional = true`, or write the comment with a single `#`",
        ),
        (
            PACKAGE + '## The name\nname2 = "x"\n',
            'Comment cannot be associated with a feature: "The name"',
            7,
            'name2 = "x"',
            "`##` lines document features and optional dependencies only; a plain "
            "comment takes a single `#`",
        ),
        (
            "[features]\r\nstd = []\r\n\r\n## Left over\r\n##\r\n",
            "Found comment not associated with a feature",
            4,
            "## Left over",
            None,
        ),
        (
            "[features]\nlist = [\n  \"a\",\n  ]]\n",
            "Parse error while parsing value list: unbalanced source",
            4,
            "  ]]",
            None,
        ),
        (
            # A line wider than a terminal: its first 72 characters and "…".
            PACKAGE + '[dependencies]\n## Logging\nlog = { version = "0.4", features = ['
            + '"std", ' * 20 + "] }\n",
            "Dependency log is not an optional dependency",
            8,
            'log = { version = "0.4", features = ["std", "std", "std", "std", "std", \u2026',
            "`##` lines document a dependency only when it is optional: make it "
            "`optional = true`, or write the comment with a single `#`",
        ),
        (
            # cargo makes no dev-dependency optional
            PACKAGE + '[dev-dependencies]\n## Logging\nlog = "0.4"\n',
            "Dependency log is not an optional dependency",
            8,
            'log = "0.4"',
            "cargo allows no optional dev-dependency: write the comment with a single `#`",
        ),
        (
            # nor an entry of [workspace.dependencies]
            PACKAGE + '[workspace.dependencies]\n## Logging\nlog = "0.4"\n',
            "Dependency log is not an optional dependency",
            8,
            'log = "0.4"',
            "cargo allows no `optional` in `[workspace.dependencies]`: document it in the "
            "member that makes it optional, or write the comment with a single `#`",
        ),
    ]

    def test_message_line_and_excerpt(self):
        for manifest, message, line, excerpt, hint in self.CASES:
            crate = Crate(self, {"Cargo.toml": manifest})
            for args in [(), ("--format", "json"), ("lint",)]:
                shown = f"{message} ({hint})" if hint and args == ("lint",) else message
                expected = (
                    f"error: {shown}\n"
                    f"  --> Cargo.toml:{line}\n"
                    f"   |\n"
                    f"{line:>2} | {excerpt}\n"
                )
                with self.subTest(message=message, args=args):
                    self.assertEqual(
                        varnhold(*args, cwd=crate.dir), (1, "", expected)
                    )

    # files of the crate, the reason after "can't read PATH: ".
    UNREADABLE = [
        ({}, "No such file or directory"),
        ({"Cargo.toml/inside": ""}, "Is a directory"),
        ({"Cargo.toml": b"[features]\n\xff\n"}, "line 2 is not valid UTF-8"),
        ({"Cargo.toml": b"[features]\n## Caf\xc3\n"}, "line 2 is not valid UTF-8"),
        ({"Cargo.toml": b"## \xc3\xa9\n## \xed\xa0\x80 surrogate\n"}, "line 2 is not valid UTF-8"),
        ({"Cargo.toml": b"\n\n## \xf4\x90\x80\x80 above U+10FFFF\n"},
         "line 3 is not valid UTF-8"),
        ({"Cargo.toml": b"## \xc0\xaf overlong\n"}, "line 1 is not valid UTF-8"),
    ]

    def test_unreadable_manifest(self):
        """The file as the command shows paths: absolute from outside the
        crate, relative from inside it."""
        for files, reason in self.UNREADABLE:
            crate = Crate(self, files)
            for where, cwd, shown in [(crate.dir, None, f"{crate.dir}/Cargo.toml"),
                                      ("Cargo.toml", crate.dir, "Cargo.toml")]:
                expected = f"error: can't read {shown}: {reason}\n"
                for args in [(), ("--format", "json"), ("lint",), ("sync",)]:
                    with self.subTest(reason=reason, args=args, cwd=cwd):
                        self.assertEqual(varnhold(*args, "--manifest-path", where, cwd=cwd),
                                         (1, "", expected))

    def test_unreadable_orig_is_passed_over(self):
        for orig in [{"Cargo.toml.orig/inside": ""},
                     {"Cargo.toml.orig": b"[features]\n## Caf\xc3\nstd = []\n"}]:
            with self.subTest(orig=orig):
                crate = Crate(self, {"Cargo.toml": PACKAGE + "[features]\nstd = []\n", **orig})
                self.assertEqual(varnhold(crate.dir), (0, EMPTY_LIST, ""))

    def test_a_named_pipe_that_nobody_writes_reads_as_empty(self):
        """As for the macro: the command does not wait for a writer."""
        for pipe, files in [("Cargo.toml", {}),
                            ("Cargo.toml.orig", {"Cargo.toml": PACKAGE + "[features]\nstd = []\n"})]:
            with self.subTest(pipe=pipe):
                crate = Crate(self, files)
                os.mkfifo(crate.path(pipe))
                self.assertEqual(varnhold(crate.dir, timeout=60), (0, EMPTY_LIST, ""))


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


def suggested(test, err):
    """The commands that a stale `sync --check` suggests in `err`, each as
    the argument list of the binary: split as a shell splits it, after the
    name the command gives itself. Every message suggests the same one."""
    commands = re.findall(r"out of date; run `(.*?)` without --check to update it$",
                          err, re.M)
    test.assertTrue(commands, err)
    test.assertEqual(len(set(commands)), 1, err)
    words = shlex.split(commands[0])
    prog = PROG.split()
    test.assertEqual(words[:len(prog)], prog, commands[0])
    test.assertNotIn("--check", words, commands[0])
    return words[len(prog):]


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
        return head + "<!-- varnhold:begin -->\n" + blank_lines_emptied(manifest_list) + rest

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

    def test_section_survives_stripped_trailing_white_space(self):
        # EXAMPLE's bare `##` line gives a list line of one blank; it is
        # written empty, so an editor that strips blanks changes nothing.
        self.assertIn("\n \n", EXAMPLE_LIST)
        self.assertEqual(self.sync()[0], 0)
        synced = self.readme.read_text()
        self.assertNotIn(" \n", synced)
        self.assertEqual(strip_trailing_blanks(synced), synced)
        # A section written with the blank (as before) is current as well,
        # and left as it is.
        with_blank = synced.replace("JSON\n\n  Needs", "JSON\n \t\n  Needs")
        self.assertNotEqual(with_blank, synced)
        self.readme.write_text(with_blank)
        for args in [("--check",), ()]:
            with self.subTest(args=args):
                self.assertEqual(self.sync(*args),
                                 (0, "README.md: the feature list is up to date\n", ""))
                self.assertEqual(self.readme.read_text(), with_blank)

    def test_without_a_file_the_crates_readme(self):
        self.crate.write({"src/lib.rs": ""})
        status, out, err = varnhold("sync", cwd=self.crate.path("src"))
        self.assertEqual((status, err), (0, ""))
        # Outside the current directory, paths are shown whole.
        self.assertEqual(out, f"{self.readme}: feature list updated from "
                              f"{self.crate.path('Cargo.toml')}\n")
        self.assertEqual(self.readme.read_text(), self.expected(EXAMPLE_LIST))
        # The manifest's `readme` names another file.
        self.crate.write({"Cargo.toml": EXAMPLE.replace(
            'edition = "2021"\n', 'edition = "2021"\nreadme = "docs/INTRO.md"\n', 1),
            "docs/INTRO.md": README})
        status, out, _ = varnhold("sync", "--check", cwd=self.crate.dir)
        self.assertEqual(status, 1)
        self.assertIn("--- docs/INTRO.md\n", out)
        self.crate.write({"Cargo.toml": PACKAGE.replace(
            'edition = "2021"\n', 'edition = "2021"\nreadme = false\n')})
        status, _, err = varnhold("sync", cwd=self.crate.dir)
        self.assertEqual(status, 1)
        self.assertIn("the package has no README; name the file to update, e.g. "
                      f"`{PROG} sync README.md`", err)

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

    def test_sync_writes_the_list_printed_with_the_same_options(self):
        self.crate.write({"Cargo.toml": IMPLIED})
        options = ("--enables", "--implied-defaults")
        self.assertEqual(self.sync(*options)[0], 0)
        self.assertEqual(self.readme.read_text(), self.expected(IMPLIED_LIST))
        self.assertEqual(self.sync("--check", *options),
                         (0, "README.md: the feature list is up to date\n", ""))
        # Without the options the list differs: the section is stale.
        status, diff, _ = self.sync("--check")
        self.assertEqual(status, 1)
        self.assertIn("-  Enables `alloc`.\n", diff)
        self.assertIn("-* **`fmt`** *(enabled by default via `full`)* \u2014  Formatting\n",
                      diff)

    def test_the_suggested_command_run_as_printed_makes_check_pass(self):
        # The report's case, message as a whole: the option comes along.
        self.crate.write({"Cargo.toml": IMPLIED, "FEATURES.md": README})
        status, _, err = varnhold("sync", "--check", "--enables", "FEATURES.md",
                                  cwd=self.crate.dir)
        self.assertEqual((status, err), (1, "error: FEATURES.md: the feature list is out of "
                                            f"date; run `{PROG} sync --enables FEATURES.md` "
                                            "without --check to update it\n"))
        # Each spelling and order of the list options, values that need
        # quotes, options that only change the output, and the crate by path.
        for options in [
            ["--enables", "--implied-defaults", "--feature-label", "**{feature}** it's"],
            ["--feature-label=[{feature}] $HOME *", "-q", "--implied-defaults"],
            ["--color", "never", "--manifest-path", self.crate.path("Cargo.toml"),
             "--feature-label", "--{feature}"],
            ["--enables", "--", "README.md"],
        ]:
            with self.subTest(options=options):
                self.crate.write({"README.md": README, "FEATURES.md": README})
                files = [] if "--" in options else ["FEATURES.md", "README.md"]
                check = ["sync", "--check", *options, *files]
                status, _, err = varnhold(*check, cwd=self.crate.dir)
                self.assertEqual(status, 1, err)
                again = suggested(self, err)
                for dropped in ("-q", "--color"):
                    self.assertNotIn(dropped, again)
                self.assertEqual(varnhold(*again, cwd=self.crate.dir)[0], 0)
                status, out, err = varnhold(*check, cwd=self.crate.dir)
                self.assertEqual((status, err), (0, ""))
                self.assertNotIn("out of date", out)
                # The check without the options still sees the difference.
                if "--" not in options:
                    self.assertEqual(varnhold("sync", "--check", *files,
                                              cwd=self.crate.dir)[0], 1)

    def test_check_and_sync_of_several_files(self):
        self.crate.write({"FEATURES.md": README, "docs/OTHER.md": README})
        files = ("README.md", "FEATURES.md", "docs/OTHER.md")
        # All stale: a diff and a message each, and the summary naming them.
        status, out, err = varnhold("sync", "--check", *files, cwd=self.crate.dir)
        self.assertEqual(status, 1)
        for file in files:
            self.assertIn(f"--- {file}\n", out)
        self.assertEqual(err.count("the feature list is out of date"), 3)
        self.assertTrue(err.endswith("error: 3 files are out of date: README.md, "
                                     "FEATURES.md, docs/OTHER.md\n"), err)
        self.assertEqual(suggested(self, err), ["sync", *files])
        self.assertEqual(self.readme.read_text(), README)
        # One of them synced: the others are still named.
        self.assertEqual(varnhold("sync", "FEATURES.md", cwd=self.crate.dir)[0], 0)
        status, out, err = varnhold("sync", "--check", *files, cwd=self.crate.dir)
        self.assertEqual(status, 1)
        self.assertIn("FEATURES.md: the feature list is up to date\n", out)
        self.assertNotIn("--- FEATURES.md", out)
        self.assertIn("2 files are out of date: README.md, docs/OTHER.md\n", err)
        # sync writes each; then --check passes on all of them.
        status, out, err = varnhold("sync", *files, cwd=self.crate.dir)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, "README.md: feature list updated from Cargo.toml\n"
                              "FEATURES.md: the feature list is up to date\n"
                              "docs/OTHER.md: feature list updated from Cargo.toml\n")
        for file in files:
            self.assertEqual(self.crate.path(file).read_text(), self.expected(EXAMPLE_LIST))
        self.assertEqual(varnhold("sync", "--check", *files, cwd=self.crate.dir),
                         (0, "".join(f"{f}: the feature list is up to date\n" for f in files),
                          ""))
        # A file that fails fails the run, and the others are still synced.
        self.crate.write({"FEATURES.md": README, "NONE.md": "# none\n"})
        for check in (("--check",), ()):
            with self.subTest(check=check):
                status, out, err = varnhold("sync", *check, "MISSING.md", "NONE.md",
                                            "FEATURES.md", cwd=self.crate.dir)
                self.assertEqual(status, 1)
                self.assertIn("error: can't read MISSING.md", err)
                self.assertIn("error: NONE.md has no varnhold section", err)
                self.assertIn("FEATURES.md" + (": the feature list is out of date"
                                                if check else ": feature list updated"),
                              err if check else out)
        self.assertEqual(self.crate.path("FEATURES.md").read_text(),
                         self.expected(EXAMPLE_LIST))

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

    def test_crlf_file_that_ends_with_the_end_marker_and_no_line_feed(self):
        """The list takes its line ends from the begin marker's line, also
        when the end marker is the file's last line and has none."""
        head = README.rpartition("<!-- varnhold:end -->")[0]
        self.readme.write_bytes((head.replace("\n", "\r\n") + "<!-- varnhold:end -->").encode())
        self.assertEqual(self.sync()[0], 0)
        written = self.readme.read_bytes()
        synced = self.expected(EXAMPLE_LIST).rpartition("<!-- varnhold:end -->")[0]
        self.assertEqual(written, (synced.replace("\n", "\r\n") + "<!-- varnhold:end -->").encode())
        self.assertNotIn(b"\n", written.replace(b"\r\n", b""))  # no lone LF
        for args in [("--check",), ()]:
            self.assertEqual(self.sync(*args),
                             (0, "README.md: the feature list is up to date\n", ""))
        self.assertEqual(self.readme.read_bytes(), written)

    def test_coloured_diff_of_a_crlf_file_resets_before_each_cr(self):
        self.readme.write_bytes(README.replace("\n", "\r\n").encode())
        status, diff, err = self.sync("--check", "--color", "always")
        self.assertEqual(status, 1)
        self.assertIn("\x1b[1;31merror\x1b[0m: README.md: the feature list is out of date", err)
        coloured = [line for line in diff.split("\n") if line.startswith(("\x1b[31m", "\x1b[32m"))]
        self.assertIn("\x1b[31m-An old list.\x1b[0m\r", coloured)
        self.assertIn("\x1b[32m+* **`std`** *(enabled by default)* \u2014  Use the standard "
                      "library\x1b[0m\r", coloured)
        for line in coloured:
            self.assertTrue(line.endswith("\x1b[0m\r"), repr(line))
        self.assertNotIn("\r\x1b", diff)
        self.assertEqual(self.readme.read_bytes(), README.replace("\n", "\r\n").encode())

    def test_utf16_and_utf32_readmes_are_named_and_left_alone(self):
        """Windows PowerShell 5.1 writes UTF-16LE for `>`, with a byte order
        mark; without one, the zero bytes of ASCII text tell it."""
        text = README.replace("\n", "\r\n")
        after = (", and sync reads UTF-8 only; it is left as it is: save it as UTF-8 "
                 "(Windows PowerShell 5.1 writes UTF-16LE for `>`) and run sync again\n")
        bare = " text without a byte order mark (every other byte is zero)"
        cases = [
            (text.encode("utf-16"), "is UTF-16LE text"),  # as PowerShell writes it
            (b"\xfe\xff" + text.encode("utf-16-be"), "is UTF-16BE text"),
            (text.encode("utf-16-le"), "looks like UTF-16LE" + bare),
            (text.encode("utf-16-be"), "looks like UTF-16BE" + bare),
            (text.encode("utf-32"), "is UTF-32LE text"),
        ]
        for data, what in cases:
            self.readme.write_bytes(data)
            for args in [(), ("--check",)]:
                with self.subTest(what, args=args):
                    self.assertEqual(self.sync(*args), (1, "", f"error: README.md {what}{after}"))
                    self.assertEqual(self.readme.read_bytes(), data)
                    self.assertEqual(sorted(os.listdir(self.crate.dir)),
                                     ["Cargo.toml", "README.md"])
        # The README that sync finds by itself, too.
        self.readme.write_bytes(text.encode("utf-16"))
        self.assertEqual(varnhold("sync", cwd=self.crate.dir),
                         (1, "", f"error: README.md is UTF-16LE text{after}"))
        # UTF-8 with a byte order mark is UTF-8.
        self.readme.write_bytes(b"\xef\xbb\xbf" + text.encode())
        self.assertEqual(self.sync()[0], 0)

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


    def test_a_byte_order_mark_before_the_begin_marker(self):
        self.crate.write({"README.md": "\ufeff<!-- varnhold:begin -->\nold\n<!-- varnhold:end -->\n"})
        self.assertEqual(self.sync()[0], 0)
        self.assertEqual(self.readme.read_bytes(), ("\ufeff<!-- varnhold:begin -->\n"
                         + blank_lines_emptied(EXAMPLE_LIST) + "<!-- varnhold:end -->\n").encode())
        self.assertEqual(self.sync("--check")[0], 0)

    def test_a_comment_that_gives_a_marker_line_is_named_and_nothing_written(self):
        # The list would hold a line that the next sync takes for a marker.
        for comment, line in (("#! <!-- varnhold:end -->\n## A\n", 7),
                              ("## A\n## <!-- varnhold:begin -->\n", 8)):
            with self.subTest(comment=comment):
                self.crate.write({"Cargo.toml": PACKAGE + "[features]\n" + comment + "a = []\n"})
                for check in ((), ("--check",)):
                    status, out, err = self.sync(*check)
                    self.assertEqual((status, out), (1, ""))
                    self.assertRegex(err, r"^error: Cargo.toml:%d: marker in the list: `%s` gives "
                                          r"a line of the list that sync would take for one of its "
                                          r"marker lines.*; README.md is left as it is\n$"
                                     % (line, re.escape(comment.splitlines()[line - 7])))
                    self.assertEqual(self.readme.read_text(), README)
                status, out, _ = varnhold("lint", "--format", "json", cwd=self.crate.dir)
                self.assertEqual(status, 0)
                self.assertEqual([(f["line"], f["kind"], f["level"]) for f in json.loads(out)["findings"]],
                                 [(line, "marker-in-list", "warning")])
                self.assertEqual(varnhold("lint", "-D", "warnings", cwd=self.crate.dir)[0], 1)
        # In backticks the text is no marker: sync writes it, and the next sync agrees.
        self.crate.write({"Cargo.toml": PACKAGE + "[features]\n#! `<!-- varnhold:end -->`\na = []\n"})
        self.assertEqual(self.sync()[0], 0)
        self.assertEqual(self.sync(), (0, "README.md: the feature list is up to date\n", ""))

def doc_block(listed, prefix):
    """The list as sync writes it into a Rust doc comment after `prefix`:
    each line after it, a line of blanks as the bare `//!` or `///`."""
    bare = prefix.rstrip(" \t")
    return "".join(bare + "\n" if line.strip(" \t") == "" else prefix + line + "\n"
                   for line in listed.splitlines())


# Doc comments that hold a section, as Rust authors place one: the text
# around the marker lines ({section}), and the prefix of those lines.
RUST_FORMS = {
    "crate docs after `//! `": ("""\
//! # fixture
//!
//! The features:
//!
{section}//!
//! More text.

pub fn f() {}
""", "//! "),
    "crate docs after `//!`": ("""\
//!# fixture
//!
{section}
pub fn f() {}
""", "//!"),
    "an inline module, indented": ("""\
//!Crate docs written tight: another doc comment than the module's.

pub mod inner {
{section}
    pub fn f() {}
}
""", "    //! "),
    "an item in an impl, tab-indented, after another item's docs": ("""\
pub struct S;

impl S {
\t///Tight docs of another item.
\tpub fn g() {}

\t/// The features:
\t///
{section}\t#[inline]
\tpub fn f() {}
}
""", "\t/// "),
}


def rust_section(prefix, inside="An old list.\n"):
    bare = prefix.rstrip(" \t")
    lines = [prefix + "<!-- varnhold:begin -->"]
    lines += [prefix + line if line.strip() else bare for line in inside.splitlines()]
    lines.append(prefix + "<!-- varnhold:end -->")
    return "\n".join(lines) + "\n"


class RustSyncTest(unittest.TestCase):
    """The section in a Rust file's doc comment, for a CI that needs no
    dependency of the crate."""

    def setUp(self):
        self.crate = Crate(self, {"Cargo.toml": EXAMPLE})
        self.lib = self.crate.path("src/lib.rs")

    def sync(self, *args, file="src/lib.rs"):
        return varnhold("sync", *args, file, cwd=self.crate.dir)

    def test_each_line_after_the_markers_prefix(self):
        for name, (template, prefix) in RUST_FORMS.items():
            for crlf in [False, True]:
                with self.subTest(name, crlf=crlf):
                    before = template.replace("{section}", rust_section(prefix))
                    after = template.replace(
                        "{section}", prefix + "<!-- varnhold:begin -->\n"
                        + doc_block(EXAMPLE_LIST, prefix) + prefix + "<!-- varnhold:end -->\n")
                    if crlf:
                        before, after = (t.replace("\n", "\r\n") for t in (before, after))
                    self.crate.write({"src/lib.rs": before.encode()})
                    self.assertEqual(self.sync(), (
                        0, "src/lib.rs: feature list updated from Cargo.toml\n", ""))
                    self.assertEqual(self.lib.read_bytes(), after.encode())
                    for args in [(), ("--check",)]:
                        self.assertEqual(self.sync(*args), (
                            0, "src/lib.rs: the feature list is up to date\n", ""))
                    self.assertEqual(self.lib.read_bytes(), after.encode())

    def test_the_written_block_byte_for_byte(self):
        """Multi-line docs with a bare `##`, a default and free text: the
        list's leading blanks kept after `//! `, the line of one blank a
        bare `//!`."""
        self.crate.write({"Cargo.toml": PACKAGE + '[features]\ndefault = ["std"]\n#! Flags\n'
                                                  "## Std\n##\n## More\nstd = []\n",
                          "src/lib.rs": "//! <!-- varnhold:begin -->\n"
                                        "//! <!-- varnhold:end -->\n"})
        self.assertEqual(self.sync()[0], 0)
        self.assertEqual(self.lib.read_text(), "//! <!-- varnhold:begin -->\n"
                                               "//!  Flags\n"
                                               "//! * **`std`** *(enabled by default)* \u2014  Std\n"
                                               "//!\n"
                                               "//!   More\n"
                                               "//! <!-- varnhold:end -->\n")
        # A blank line written `//! ` (an editor kept the blank) is current.
        self.lib.write_text(self.lib.read_text().replace("//!\n", "//! \t\n"))
        self.assertEqual(self.sync("--check"),
                         (0, "src/lib.rs: the feature list is up to date\n", ""))

    def test_check_then_a_changed_comment(self):
        template, prefix = RUST_FORMS["crate docs after `//! `"]
        self.crate.write({"src/lib.rs": template.replace("{section}", rust_section(prefix))})
        self.assertEqual(self.sync()[0], 0)
        synced = self.lib.read_text()
        self.assertEqual(self.sync("--check"),
                         (0, "src/lib.rs: the feature list is up to date\n", ""))
        self.crate.write({"Cargo.toml": EXAMPLE.replace("## Use the standard library",
                                                        "## Uses the standard library")})
        status, diff, err = self.sync("--check")
        self.assertEqual(status, 1)
        self.assertEqual(err, "error: src/lib.rs: the feature list is out of date; run "
                              f"`{PROG} sync src/lib.rs` without --check to update it\n")
        self.assertIn("\n-//! * **`std`** *(enabled by default)* \u2014  Use the standard "
                      "library\n+//! * **`std`** *(enabled by default)* \u2014  Uses the "
                      "standard library\n", diff)
        self.assertEqual(self.lib.read_text(), synced)
        self.assertEqual(self.sync()[0], 0)
        self.assertEqual(apply_patch(synced, diff), self.lib.read_text())

    # Text in which marker lines are not markers: code, plain comments, and
    # code blocks of the docs. The char literals and lifetimes hold quotes
    # that open no string.
    DECOYS = """\
//! Crate docs that show the markers:
//!
//! ```text
//! <!-- varnhold:begin -->
//! <!-- varnhold:end -->
//! ```
//!
//!     <!-- varnhold:begin -->

/* A block comment, /* nested */ still one:
//! <!-- varnhold:begin -->
*/
// //! <!-- varnhold:begin -->
//// <!-- varnhold:begin -->
const A: &str = "a \\" quote and a continued line \\
//! <!-- varnhold:begin -->
";
const B: &str = r#"a raw " string
/// <!-- varnhold:end -->
"#;
const C: &[u8] = br##"bytes "# still raw
//! <!-- varnhold:end -->
"##;
const Q: char = '"';
const E: char = '\\'';
const F: u8 = b'"';
const U: char = '\\u{22}';
fn f<'a>(s: &'a str) -> &'a str { 'outer: loop { break 'outer s; } }
const D: &str = "<!-- varnhold:begin -->\\n";
"""

    def test_markers_in_code_comments_or_code_blocks_do_not_count(self):
        self.crate.write({"src/lib.rs": self.DECOYS})
        for args in [(), ("--check",)]:
            with self.subTest(args=args):
                status, out, err = self.sync(*args)
                self.assertEqual((status, out), (1, ""))
                self.assertEqual(err, (
                    "error: src/lib.rs has no varnhold section. Put these two lines in the "
                    "doc comment where the feature list belongs, each on a line of its own:\n"
                    "\n    //! <!-- varnhold:begin -->\n    //! <!-- varnhold:end -->\n\n"
                    f"(after `///` for the docs of an item), then run `{PROG} sync "
                    "src/lib.rs` again.\n"))
                self.assertEqual(self.lib.read_text(), self.DECOYS)
        # After all of them, a true section is found, and only it changes.
        item = "/// <!-- varnhold:begin -->\n/// <!-- varnhold:end -->\npub struct Features;\n"
        self.crate.write({"src/lib.rs": self.DECOYS + item})
        self.assertEqual(self.sync()[0], 0)
        self.assertEqual(self.lib.read_text(), self.DECOYS + "/// <!-- varnhold:begin -->\n"
                         + doc_block(EXAMPLE_LIST, "/// ")
                         + "/// <!-- varnhold:end -->\npub struct Features;\n")

    def test_other_lines_byte_for_byte(self):
        # Bytes that are not UTF-8 in a string, blanks at line ends, CR LF
        # lines in an LF file, no line feed at the end.
        head = b'//! Docs \xff\xfe  \n//!\t\r\n//! <!-- varnhold:begin -->  \n'
        tail = b'//! <!-- varnhold:end -->\t\n\nconst X: &[u8] = b"\xc3(";\r\n// end'
        self.crate.write({"src/lib.rs": head + b"//! old\n" + tail})
        self.assertEqual(self.sync()[0], 0)
        self.assertEqual(self.lib.read_bytes(),
                         head + doc_block(EXAMPLE_LIST, "//! ").encode() + tail)

    def test_markdown_files_keep_their_own_markers(self):
        """In a README, a marker after `//!` is text, as before."""
        readme = "# fixture\n\n" + rust_section("//! ")
        self.crate.write({"README.md": readme})
        status, _, err = self.sync(file="README.md")
        self.assertEqual(status, 1)
        self.assertIn("README.md has no varnhold section. Put these two lines where the "
                      "feature list belongs, each on a line of its own:\n\n"
                      "    <!-- varnhold:begin -->\n", err)
        self.assertEqual(self.crate.path("README.md").read_text(), readme)

    # (file, the error after "error: src/lib.rs").
    ERRORS = [
        ("//! <!-- varnhold:begin -->\n//! old\n/// <!-- varnhold:end -->\npub fn f() {}\n",
         ':3: the `<!-- varnhold:end -->` line begins with "/// " and the '
         '`<!-- varnhold:begin -->` line (line 1) with "//! "; write both with the same '
         "prefix, in the doc comment that the list belongs to"),
        ("//! <!-- varnhold:begin -->\n//!<!-- varnhold:end -->\n",
         ':2: the `<!-- varnhold:end -->` line begins with "//!" and the '
         '`<!-- varnhold:begin -->` line (line 1) with "//! "; write both with the same '
         "prefix, in the doc comment that the list belongs to"),
        ("mod m {\n    //! <!-- varnhold:begin -->\n}\n//! <!-- varnhold:end -->\n",
         ':4: the `<!-- varnhold:end -->` line begins with "//! " and the '
         '`<!-- varnhold:begin -->` line (line 2) with "    //! "; write both with the same '
         "prefix, in the doc comment that the list belongs to"),
        ("/// <!-- varnhold:begin -->\npub struct A;\n/// <!-- varnhold:end -->\npub struct B;\n",
         ':2: a line that is not a doc comment line beginning with "///" stands between the '
         "varnhold lines (1 and 3); sync replaces the lines between them, so they must all "
         "belong to that doc comment"),
        ("//! <!-- varnhold:begin -->\n//! a\n\n// a plain comment\n//! <!-- varnhold:end -->\n",
         ':4: a line that is not a doc comment line beginning with "//!" stands between the '
         "varnhold lines (1 and 5); sync replaces the lines between them, so they must all "
         "belong to that doc comment"),
        ("//! <!-- varnhold:begin -->\n    //! a\n//! <!-- varnhold:end -->\n",
         ':2: a line that is not a doc comment line beginning with "//!" stands between the '
         "varnhold lines (1 and 3); sync replaces the lines between them, so they must all "
         "belong to that doc comment"),
        ("//! Crate docs.\n//!\n//!   <!-- varnhold:begin -->\n//!   <!-- varnhold:end -->\n",
         ":3: the varnhold lines have 3 blanks after `//!`, and line 1 of the same doc "
         "comment has 1; rustdoc takes the fewest off every line of a doc comment, which "
         "would leave the list indented by 2. Write the varnhold lines as line 1 is written"),
        ("/// <!-- varnhold:begin -->\n/// <!-- varnhold:end -->\n#[derive(Debug)]\n"
         "///Tight.\npub struct A;\n",
         ":1: the varnhold lines have 1 blank after `///`, and line 4 of the same doc "
         "comment has 0; rustdoc takes the fewest off every line of a doc comment, which "
         "would leave the list indented by 1. Write the varnhold lines as line 4 is written"),
        ("//! <!-- varnhold:begin -->\n//! list\n",
         ":1: `<!-- varnhold:begin -->` has no `<!-- varnhold:end -->` line after it"),
        ("//! <!-- varnhold:end -->\n",
         ":1: `<!-- varnhold:end -->` has no `<!-- varnhold:begin -->` line before it"),
        ("//! <!-- varnhold:begin -->\n//! <!-- varnhold:end -->\n"
         "/// <!-- varnhold:begin -->\n/// <!-- varnhold:end -->\nfn f() {}\n",
         ":3: a second `<!-- varnhold:begin -->` line; a file holds one varnhold section"),
    ]

    def test_errors_leave_the_file_alone(self):
        for text, message in self.ERRORS:
            with self.subTest(text=text):
                self.crate.write({"src/lib.rs": text})
                for args in [(), ("--check",)]:
                    self.assertEqual(self.sync(*args),
                                     (1, "", f"error: src/lib.rs{message}\n"))
                self.assertEqual(self.lib.read_text(), text)

    def test_a_carriage_return_inside_a_line_of_the_list(self):
        """rustc rejects a lone CR in a doc comment; a README takes it. No
        manifest that cargo reads holds one in a comment, but a label can."""
        self.crate.write({"Cargo.toml": PACKAGE + "[features]\n## a\nx = []\n",
                          "src/lib.rs": rust_section("//! ")})
        self.assertEqual(self.sync("--feature-label", "{feature}\rb"), (
            1, "", "error: src/lib.rs: the feature list holds a carriage return inside a "
                   "line, which a Rust doc comment cannot hold; take it out of the "
                   "manifest's ## and #! comments\n"))
        self.assertEqual(self.lib.read_text(), rust_section("//! "))
        self.crate.write({"README.md": "<!-- varnhold:begin -->\n<!-- varnhold:end -->\n"})
        self.assertEqual(self.sync("--feature-label", "{feature}\rb", file="README.md")[0], 0)


def temporaries(directory):
    return [n for n in os.listdir(directory) if ".varnhold-" in n]


class SyncKeepsTest(unittest.TestCase):
    """What sync keeps of the file it replaces, and that it never leaves a
    temporary file."""

    def setUp(self):
        self.crate = Crate(self, {"Cargo.toml": EXAMPLE, "README.md": README})
        self.readme = self.crate.path("README.md")
        head, rest = README.split("<!-- varnhold:begin -->\nAn old list.\n")
        self.synced = (head + "<!-- varnhold:begin -->\n" + blank_lines_emptied(EXAMPLE_LIST)
                       + rest)

    def sync(self, *args):
        return varnhold("sync", *args, "README.md", cwd=self.crate.dir)

    def test_a_read_only_file_is_left_alone(self):
        """The owner's write permission decides, also for root, who could
        write it anyway."""
        for mode in [0o444, 0o400, 0o464, 0o466, 0o555]:
            with self.subTest(mode=oct(mode)):
                self.readme.write_text(README)
                os.chmod(self.readme, mode)
                before = os.stat(self.readme)
                self.assertEqual(self.sync(), (
                    1, "", f"error: README.md is read-only (mode {mode:04o}): its owner has "
                           "no write permission, so it is left as it is; `chmod u+w "
                           "README.md` lets sync update it\n"))
                after = os.stat(self.readme)
                self.assertEqual(self.readme.read_text(), README)
                self.assertEqual((after.st_ino, after.st_mode, after.st_mtime_ns),
                                 (before.st_ino, before.st_mode, before.st_mtime_ns))
                self.assertEqual(temporaries(self.crate.dir), [])
                # --check writes nothing, so it reports as for any file.
                status, diff, _ = self.sync("--check")
                self.assertEqual(status, 1)
                self.assertIn("+* **`std`**", diff)
                os.chmod(self.readme, 0o644)
        # A current read-only file needs no write.
        self.readme.write_text(self.synced)
        os.chmod(self.readme, 0o444)
        self.assertEqual(self.sync(), (0, "README.md: the feature list is up to date\n", ""))

    def test_owner_group_and_mode_are_kept(self):
        if os.geteuid() != 0:
            self.skipTest("giving a file to another user needs root")
        # (owner, group, mode); 65534 is nobody and nogroup.
        for uid, gid, mode in [(65534, 65534, 0o640), (0, 65534, 0o664),
                               (65534, 0, 0o600), (65534, 65534, 0o2755)]:
            with self.subTest(uid=uid, gid=gid, mode=oct(mode)):
                self.readme.write_text(README)
                os.chown(self.readme, uid, gid)
                os.chmod(self.readme, mode)
                status, _, err = self.sync()
                self.assertEqual((status, err), (0, ""))
                st = os.stat(self.readme)
                self.assertEqual((st.st_uid, st.st_gid, st.st_mode & 0o7777), (uid, gid, mode))
                self.assertEqual(self.readme.read_text(), self.synced)
                self.assertEqual(temporaries(self.crate.dir), [])

    def test_a_file_whose_owner_cannot_be_kept_is_not_replaced(self):
        """A user who may write the folder but not give the file back to its
        owner leaves it alone."""
        if os.geteuid() != 0:
            self.skipTest("running the command as another user needs root")
        os.chmod(self.crate.dir, 0o777)
        os.chmod(self.readme, 0o644)  # root's, readable by all
        # The clone may stand in a folder that only root may enter: the other
        # user runs a copy in a folder of its own.
        bindir = tempfile.TemporaryDirectory(prefix="varnhold-cli-bin-")
        self.addCleanup(bindir.cleanup)
        os.chmod(bindir.name, 0o755)
        binary = shutil.copy(BINARY, bindir.name)
        os.chmod(binary, 0o755)
        proc = subprocess.run([binary, "sync", "README.md"], cwd=self.crate.dir,
                              user=65534, group=65534, extra_groups=[],
                              capture_output=True, stdin=subprocess.DEVNULL)
        self.assertEqual((proc.returncode, proc.stdout.decode(), proc.stderr.decode()), (
            1, "", "error: can't give the new README.md the owner and group of the old one "
                   "(user 0, group 0): Operation not permitted; README.md is unchanged\n"))
        st = os.stat(self.readme)
        self.assertEqual((st.st_uid, st.st_gid), (0, 0))
        self.assertEqual(self.readme.read_text(), README)
        self.assertEqual(temporaries(self.crate.dir), [])

    def test_a_file_size_limit_stops_the_write_cleanly(self):
        filler = ("A line of the README that makes it larger than the limit.\n" * 2000)
        self.readme.write_text(README + filler)
        size = len((self.synced + filler).encode())
        # bash counts `ulimit -f` in KiB.
        for disposition in ["", "trap '' XFSZ; "]:
            with self.subTest(disposition=disposition):
                proc = subprocess.run(
                    ["bash", "-c", disposition + 'ulimit -f 16 && exec "$0" "$@"',
                     BINARY, "sync", "README.md"],
                    cwd=self.crate.dir, capture_output=True, stdin=subprocess.DEVNULL)
                self.assertGreater(size, 16 * 1024)
                self.assertEqual((proc.returncode, proc.stdout.decode(), proc.stderr.decode()), (
                    1, "", f"error: can't write the new README.md: File too large (its {size} "
                           "bytes pass the file-size limit, `ulimit -f`); README.md is "
                           "unchanged\n"))
                self.assertEqual(self.readme.read_text(), README + filler)
                self.assertEqual(temporaries(self.crate.dir), [])

    def test_a_signal_during_the_write_leaves_no_temporary_file(self):
        """The signal is sent once the temporary file exists; the command
        ends by it only after the rename."""
        filler = "x" * 1023 + "\n"
        text = README + filler * (48 * 1024)  # 48 MiB: a write that lasts
        expected = self.synced + filler * (48 * 1024)
        for sig in [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]:
            with self.subTest(signal=sig.name):
                for _ in range(5):
                    self.readme.write_text(text)
                    proc = subprocess.Popen([BINARY, "sync", "README.md"], cwd=self.crate.dir,
                                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE)
                    sent = False
                    while proc.poll() is None and not sent:
                        if temporaries(self.crate.dir):
                            proc.send_signal(sig)
                            sent = True
                    _, err = proc.communicate(timeout=120)
                    if sent and proc.returncode == -sig:
                        break
                    self.assertEqual((proc.returncode, err), (0, b""))
                else:
                    self.skipTest("the command finished before the signal could be sent")
                self.assertEqual(temporaries(self.crate.dir), [])
                self.assertTrue(self.readme.read_text() == expected, "the README is not whole")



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
    "Cargo.toml:10: undocumented feature `undocumented` (package `fixture`)",
    "Cargo.toml:12: undocumented feature `also-missing` (package `fixture`)",
    "Cargo.toml:21: undocumented optional dependency `rand` (package `fixture`)",
    "Cargo.toml:34: undocumented optional dependency `libc` (package `fixture`)",
]


# A crate of 13 entries with a string left open at the end of line 11; a
# reader that let the string go on would meet the apostrophe of `'json'` and
# list `std`, `lru` and `wide` only.
UNCLOSED = PACKAGE + """\
[features]
default = ["std"]
## Use the standard library
std = []
## A cache of recent entries
lru = ["std]
#! ### Formats
## JSON
json = []
## YAML
yaml = []
## TOML
toml = []
#! ### Transports
## HTTP
http = []
## Unix sockets
unix = []
#! ### Experimental
## SIMD
simd = []
## Faster, less exact arithmetic
fast-math = []
## Tracing
trace = []
## Metrics
metrics = []
## Everything
full = ["std", 'json']
## Wide output
wide = []
"""


def manifest_error_stops_every_job(test, name, crate, readme, error, package, jobs):
    """Each of JOBS exits 1 with ERROR (line, message, the line as the file
    has it) and writes nothing; lint gives it as one manifest-error finding
    in JSON and in GitHub's form."""
    line, message, excerpt = error
    told = f"error: {message}\n  --> Cargo.toml:{line}\n   |\n{line:>2} | {excerpt}\n"
    for args in jobs:
        with test.subTest(name, args=args):
            test.assertEqual(varnhold(*args, cwd=crate.dir), (1, "", told))
            test.assertEqual(crate.path("README.md").read_text(), readme)
    with test.subTest(name, format="json"):
        status, out, err = varnhold("lint", "--format", "json", cwd=crate.dir)
        test.assertEqual((status, err), (1, ""))
        test.assertEqual(json.loads(out), {"findings": [{
            "file": "Cargo.toml", "line": line, "package": package,
            "kind": "manifest-error", "level": "error", "name": None,
            "message": message}]})
    with test.subTest(name, format="github"):
        of_package = f" (package `{package}`)" if package else ""
        test.assertEqual(
            varnhold("lint", "--format", "github", cwd=crate.dir),
            (1, f"::error file=Cargo.toml,line={line},title=varnhold%3A manifest "
                f"error::{message.replace('%', '%25')}{of_package}\n", ""))


class MetadataTableTest(unittest.TestCase):
    """`[package.metadata.varnhold]`: the manifest's own options, for every
    job of the command; an option of the command line wins for itself."""

    TABLE = "\n[package.metadata.varnhold]\nenables = true\nimplied_defaults = true\n"
    README = "# Crate\n\n<!-- varnhold:begin -->\nAn old list.\n<!-- varnhold:end -->\n"
    via = r" \*\(enabled by default via `[\w-]+`\)\*"
    enables = r"\n\n  Enables [^\n]*"

    def crate(self, manifest):
        return Crate(self, {"Cargo.toml": manifest, "README.md": self.README})

    def test_print_takes_the_table_and_the_command_line_wins(self):
        crate = self.crate(IMPLIED + self.TABLE)
        label = re.sub(r"\*\*`([\w-]+)`\*\*", r"[\1]", IMPLIED_LIST)
        cases = [
            ([], IMPLIED_LIST),
            (["--enables"], IMPLIED_LIST),
            (["--enables=false"], re.sub(self.enables, "", IMPLIED_LIST)),
            (["--implied-defaults=false"], re.sub(self.via, "", IMPLIED_LIST)),
            (["--feature-label", "[{feature}]"], label),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(varnhold(*args, cwd=crate.dir), (0, expected, ""))
        # The table's label, and the command line's over it.
        crate.write({"Cargo.toml": IMPLIED + self.TABLE + "feature_label = '[{feature}]'\n"})
        self.assertEqual(varnhold(cwd=crate.dir), (0, label, ""))
        self.assertEqual(varnhold("--feature-label", "**`{feature}`**", cwd=crate.dir),
                         (0, IMPLIED_LIST, ""))
        # Without the table, today's list.
        crate.write({"Cargo.toml": IMPLIED})
        self.assertEqual(varnhold(cwd=crate.dir),
                         (0, re.sub(self.enables, "", re.sub(self.via, "", IMPLIED_LIST)), ""))

    def test_the_json_document_says_the_options(self):
        # The list's options are refused with --format json, so they come
        # from the table, or are the defaults.
        crate = self.crate(IMPLIED + self.TABLE + "feature_label = '[{feature}]'\n")
        cases = [
            ([], {"feature_label": "[{feature}]", "enables": True,
                  "implied_defaults": True}),
        ]
        plain = Crate(self, {"Cargo.toml": IMPLIED})
        status, out, _ = varnhold("--format", "json", cwd=plain.dir)
        [without] = json.loads(out)["packages"]
        for args, options in cases:
            with self.subTest(args=args):
                status, out, err = varnhold("--format", "json", *args, cwd=crate.dir)
                self.assertEqual((status, err), (0, ""))
                [package] = json.loads(out)["packages"]
                self.assertEqual(package.pop("options"), options)
                # Every other member as without the table, but the path.
                same = {k: v for k, v in without.items() if k != "options"}
                same["manifest_path"] = package["manifest_path"]
                self.assertEqual(package, same)
        self.assertEqual(without["options"], {"feature_label": "**`{feature}`**",
                                              "enables": False, "implied_defaults": False})

    def test_sync_and_check_need_no_options(self):
        crate = self.crate(IMPLIED + self.TABLE)
        status, out, err = varnhold("sync", cwd=crate.dir)
        self.assertEqual((status, err), (0, ""))
        head, rest = self.README.split("An old list.\n")
        self.assertEqual(crate.path("README.md").read_text(),
                         head + blank_lines_emptied(IMPLIED_LIST) + rest)
        self.assertEqual(varnhold("sync", "--check", cwd=crate.dir),
                         (0, "README.md: the feature list is up to date\n", ""))
        # The command line still wins: the same section is stale for it.
        status, diff, _ = varnhold("sync", "--check", "--enables=false", cwd=crate.dir)
        self.assertEqual(status, 1)
        self.assertIn("-  Enables `alloc`.\n", diff)

    # name: (the table's lines, the line of the error, the message)
    ERRORS = {
        "unknown key, near": ("enable = true", "unknown key `enable` in "
                              "[package.metadata.varnhold]; did you mean `enables`?"),
        "unknown key": ("style = 1", "unknown key `style` in [package.metadata.varnhold]; "
                        "the keys are `feature_label`, `enables` and `implied_defaults`"),
        "a switch as a string": ('enables = "yes"', "`enables` in "
                                 "[package.metadata.varnhold] must be `true` or `false`"),
        "a label as a number": ("feature_label = 1", "`feature_label` in "
                                "[package.metadata.varnhold] must be a string containing "
                                '"{feature}"'),
        "a label without the placeholder": (
            'feature_label = "<b>"', "`feature_label` in [package.metadata.varnhold] "
            'must be a string containing "{feature}"'),
    }

    def test_errors_in_the_table_stop_every_job(self):
        for name, (key, message) in self.ERRORS.items():
            manifest = PACKAGE + "[package.metadata.varnhold]\n" + key + "\n[features]\n## A\na = []\n"
            line = manifest.count("\n", 0, manifest.index(key)) + 1
            crate = self.crate(manifest)
            manifest_error_stops_every_job(
                self, name, crate, self.README, (line, message, key), "fixture",
                [(), ("--format", "json"), ("lint",), ("sync",), ("sync", "--check")])


class RejectedManifestTest(unittest.TestCase):
    """A manifest that cargo cannot read as TOML is refused before anything
    is printed, linted or written, with cargo's reason and the line."""

    REASON = "cargo rejects this manifest, which is not valid TOML: "
    # name: (manifest, line, message, the line as the file has it). The
    # macro's own error, where its scan finds one, comes first, and names
    # the package that the scan read before it.
    CASES = {
        "a key with no =": (
            PACKAGE + "[features]\n## A\na []\n## Std\nstd = []\n",
            8, REASON + "unexpected `[`, expected `.` or `=`", "a []"),
        "an unclosed string": (
            UNCLOSED, 11, "Parse error while parsing value lru: unbalanced source",
            'lru = ["std]'),
        "a duplicate key": (
            PACKAGE + "[features]\n## Std\nstd = []\n## Std again\nstd = []\n",
            10, REASON + "duplicate key `std` in table `features`", "std = []"),
        "a carriage return in a comment, CRLF lines": (
            PACKAGE.replace("\n", "\r\n") + "[features]\r\n## a\rb\r\nx = []\r\n",
            7, REASON + "unexpected `b`, expected lf newline", "## a\rb"),
    }
    README = "# Crate\n\n<!-- varnhold:begin -->\nAn old list.\n<!-- varnhold:end -->\n"

    def crate(self, manifest):
        return Crate(self, {"Cargo.toml": manifest, "README.md": self.README,
                            "src/lib.rs": ""})

    def test_print_lint_and_sync_refuse_it(self):
        for name, (manifest, line, message, excerpt) in self.CASES.items():
            # Only the scan reads the package's name.
            package = None if message.startswith(self.REASON) else "fixture"
            manifest_error_stops_every_job(
                self, name, self.crate(manifest), self.README, (line, message, excerpt),
                package, [(), ("--format", "json"), ("lint",), ("sync",),
                          ("sync", "--check"), ("sync", "README.md")])

    def test_the_cargo_at_hand_has_the_last_word(self):
        """An inline table over several lines is TOML 1.1, which newer cargo
        reads: what the TOML 1.0 reader rejects is put to CARGO, whose yes
        lets it through; a manifest that it reads needs no cargo at all."""
        manifest = (PACKAGE + "[features]\n## Std\nstd = []\n\n[dependencies]\n"
                    "## Logging\nlog = { version = \"0.4\",\n        optional = true }\n")
        crate = self.crate(manifest)
        listed = "* **`std`** \u2014  Std\n* **`log`** \u2014  Logging\n"
        self.assertEqual(varnhold(cwd=crate.dir, env={"CARGO": "/bin/true"}),
                         (0, listed, ""))
        for cargo in ["/bin/false", "/nonexistent/cargo"]:
            with self.subTest(cargo=cargo):
                status, out, err = varnhold(cwd=crate.dir, env={"CARGO": cargo})
                self.assertEqual((status, out), (1, ""))
                self.assertEqual(err, f"error: {self.REASON}unexpected newline, expected key\n"
                                      "  --> Cargo.toml:12\n   |\n"
                                      '12 | log = { version = "0.4",\n')
        # What the reader accepts is not put to cargo, whose no would count.
        crate.write({"Cargo.toml": EXAMPLE})
        self.assertEqual(varnhold(cwd=crate.dir, env={"CARGO": "/bin/false"}),
                         (0, EXAMPLE_LIST, ""))

    def test_a_chosen_cargo_toml_orig_is_held_to_the_same(self):
        """cargo never reads Cargo.toml.orig, but the list would be made of
        it; one that the list is not made of is not looked at."""
        manifest, line, message, excerpt = self.CASES["a duplicate key"]
        reason = message[len(self.REASON):]
        plain = PACKAGE + "[features]\nstd = []\n"
        crate = Crate(self, {"Cargo.toml": plain, "Cargo.toml.orig": manifest})
        status, out, err = varnhold(cwd=crate.dir)
        self.assertEqual((status, out), (1, ""))
        self.assertEqual(err, "error: cargo would reject this manifest, which is not valid "
                              f"TOML: {reason}\n  --> Cargo.toml.orig:{line}\n   |\n"
                              f"{line:>2} | {excerpt}\n")
        crate.write({"Cargo.toml": PACKAGE + "[features]\n## Std\nstd = []\n"})
        self.assertEqual(varnhold(cwd=crate.dir), (0, "* **`std`** \u2014  Std\n", ""))


class LintTest(unittest.TestCase):
    def test_findings_with_their_lines(self):
        # `serde` needs no comment: `undocumented = ["dep:serde"]` names it,
        # so cargo makes no feature of it.
        crate = Crate(self, {"Cargo.toml": LINT_MANIFEST})
        status, out, err = varnhold("lint", cwd=crate.dir)
        self.assertEqual(status, 1)
        self.assertEqual(out.splitlines(), LINT_FINDINGS)
        self.assertEqual(err, "error: 4 features or optional dependencies have no ## "
                              "documentation: write a `## ...` line above each, or "
                              "accept one with --allow NAME\n")

    def test_manifests_shaped_like_real_crates(self):
        for name, (manifest, expected) in REAL_SHAPES.items():
            with self.subTest(name):
                crate = Crate(self, {"Cargo.toml": manifest})
                status, out, err = varnhold("lint", cwd=crate.dir)
                lines = [f"Cargo.toml:{line}: {text} (package `fixture`)"
                         for line, text in expected]
                self.assertEqual(out.splitlines(), lines)
                self.assertEqual(status, 1)
                undocumented = sum("undocumented" in t for _, t in expected)
                self.assertEqual(
                    f"{undocumented} feature" in err or undocumented == 0, True, err)
                self.assertEqual("documented but not optional" in err,
                                 any("not optional" in t for _, t in expected), err)

    def test_not_optional_message_and_allow(self):
        manifest, _ = REAL_SHAPES["documented table, not optional"]
        crate = Crate(self, {"Cargo.toml": manifest})
        status, _, err = varnhold("lint", cwd=crate.dir)
        self.assertEqual(status, 1)
        self.assertEqual(err, "error: 1 dependency is documented but not optional: add "
                              "`optional = true`, or take its ## lines away\n")
        status, out, err = varnhold("lint", "--allow", "regex", cwd=crate.dir)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, "Cargo.toml: every feature and optional dependency is "
                              "documented\n")

    def test_allow(self):
        crate = Crate(self, {"Cargo.toml": LINT_MANIFEST})
        status, out, _ = varnhold("lint", "--allow", "libc", "--allow=rand", cwd=crate.dir)
        self.assertEqual(status, 1)
        self.assertEqual(
            out.splitlines(), [f for f in LINT_FINDINGS if "libc" not in f and "rand" not in f]
        )
        names = ["undocumented", "also-missing", "rand", "libc"]
        allow = [a for name in names for a in ("--allow", name)]
        status, out, err = varnhold("lint", *allow, cwd=crate.dir)
        self.assertEqual((status, err), (0, ""))
        self.assertIn("documented", out)

    def test_documented_dependencies_that_cargo_has_no_feature_for(self):
        for name, (manifest, expected) in HIDDEN_SHAPES.items():
            with self.subTest(name):
                crate = Crate(self, {"Cargo.toml": manifest})
                status, out, err = varnhold("lint", cwd=crate.dir)
                self.assertEqual(out.splitlines(),
                                 [f"Cargo.toml:{line}: {text} (package `fixture`)"
                                  for line, text in expected] if expected else
                                 ["Cargo.toml: every feature and optional dependency "
                                  "is documented"])
                self.assertEqual(status, 1 if expected else 0)
                self.assertEqual(err, "error: 1 documented dependency has no feature: a "
                                      "feature enables it as `dep:NAME`, so cargo makes "
                                      "none; write `NAME` instead of `dep:NAME` in "
                                      "[features], or take the ## lines away\n"
                                 if expected else "")
        # Accepted by name only: a documented entry is not internal.
        manifest = HIDDEN_SHAPES["dep: in a feature"][0].replace("serde_json", "_json")
        crate = Crate(self, {"Cargo.toml": manifest})
        status, out, _ = varnhold("lint", cwd=crate.dir)
        self.assertEqual(status, 1)
        self.assertIn("Cargo.toml:12: no feature: dependency `_json`", out)
        self.assertEqual(varnhold("lint", "--allow", "_json", cwd=crate.dir)[0], 0)

    def test_near_miss_markers_are_warnings(self):
        for manifest, lines in NEAR_MISSES:
            with self.subTest(manifest=manifest):
                crate = Crate(self, {"Cargo.toml": manifest})
                status, out, err = varnhold("lint", cwd=crate.dir)
                found = [int(l.split(":")[1]) for l in out.splitlines()
                         if ": near-miss marker: " in l]
                self.assertEqual(found, lines, out)
                others = [l for l in out.splitlines() if "near-miss" not in l
                          and "every feature" not in l]
                # Warnings alone leave the exit status at 0.
                self.assertEqual(status, 1 if others else 0, out)
                if len(lines) > 1:
                    self.assertIn(f"warning: {len(lines)} lines look like documentation, "
                                  "but the macro reads them as plain comments: put a "
                                  "blank after their `##` or `#!`\n", err)
                elif lines:
                    self.assertIn("warning: 1 line looks like documentation, but the "
                                  "macro reads it as a plain comment: put a blank "
                                  "after its `##` or `#!`\n", err)
                else:
                    self.assertNotIn("warning", err)
        crate = Crate(self, {"Cargo.toml": NEAR_MISSES[1][0]})
        self.assertEqual(varnhold("lint", cwd=crate.dir)[1].splitlines(), [
            "Cargo.toml:8: near-miss marker: `##continued` is a plain comment to the "
            "macro; write `## continued` to document the entry below (package `fixture`)",
            "Cargo.toml:9: near-miss marker: `##` and a tab make a plain comment to the "
            "macro; write `## and tabbed` to document the entry below (package `fixture`)",
            "Cargo.toml: every feature and optional dependency is documented",
        ])
        # A heading of the free text without its blank; --deny warnings fails on it.
        crate.write({"Cargo.toml": PACKAGE + "#!### Async\n[features]\n## Fast\nfast = []\n"})
        self.assertEqual(varnhold("lint", cwd=crate.dir)[:2], (0, (
            "Cargo.toml:6: near-miss marker: `#!### Async` is a plain comment to the macro; "
            "write `#! ### Async` to keep it as free text of the list (package `fixture`)\n"
            "Cargo.toml: every feature and optional dependency is documented\n")))
        self.assertEqual(varnhold("lint", "-D", "warnings", cwd=crate.dir)[0], 1)
        crate.write({"Cargo.toml": PACKAGE + "#!" + "x" * 60 + "\n"})
        self.assertEqual(varnhold("lint", cwd=crate.dir)[1].splitlines()[0],
                         "Cargo.toml:6: near-miss marker: `#!" + "x" * 40 + "\u2026` is a "
                         "plain comment to the macro; write `#! " + "x" * 40 + "\u2026` to "
                         "keep it as free text of the list (package `fixture`)")

    def test_deny_warnings_makes_warnings_fail(self):
        crate = Crate(self, {"Cargo.toml": PACKAGE + "#!Flags\n[features]\n## Std\nstd = []\n"})
        warning = ("1 line looks like documentation, but the macro reads it as a plain "
                   "comment: put a blank after its `##` or `#!`\n")
        status, out, err = varnhold("lint", cwd=crate.dir)
        self.assertEqual((status, err), (0, "warning: " + warning))
        for deny in [("-D", "warnings"), ("--deny", "warnings"), ("--deny=warnings",),
                     ("-Dwarnings",)]:
            with self.subTest(deny=deny):
                self.assertEqual(varnhold("lint", *deny, cwd=crate.dir),
                                 (1, out, "error: " + warning))
                for fmt in ["json", "github"]:
                    status, denied, err = varnhold("lint", "--format", fmt, *deny,
                                                   cwd=crate.dir)
                    self.assertEqual((status, err), (1, ""))
                    self.assertEqual(denied, varnhold("lint", "--format", fmt,
                                                      cwd=crate.dir)[1])
                    self.assertIn("near-miss", denied)
        # Nothing but errors to deny: the status is as without it.
        crate.write({"Cargo.toml": PACKAGE + "[features]\n## Std\nstd = []\n"})
        self.assertEqual(varnhold("lint", "-D", "warnings", cwd=crate.dir)[0], 0)

    def test_quiet_leaves_out_the_status_lines_only(self):
        crate = Crate(self, {"Cargo.toml": LINT_MANIFEST})
        for flag in ["-q", "--quiet"]:
            with self.subTest(flag=flag):
                status, out, err = varnhold("lint", flag, cwd=crate.dir)
                self.assertEqual((status, out.splitlines()), (1, LINT_FINDINGS))
                self.assertIn("error: 4 features or optional dependencies", err)
        crate.write({"Cargo.toml": PACKAGE + "[features]\n## Std\nstd = []\n"})
        self.assertEqual(varnhold("lint", "-q", cwd=crate.dir), (0, "", ""))
        self.assertEqual(varnhold("-q", crate.dir), (0, "* **`std`** \u2014  Std\n", ""))
        # sync: nothing on success, whether it wrote the list or found it current
        crate.write({"README.md": "# x\n<!-- varnhold:begin -->\n<!-- varnhold:end -->\n"})
        for _ in range(2):
            self.assertEqual(varnhold("sync", "-q", cwd=crate.dir), (0, "", ""))
        self.assertIn("* **`std`** \u2014  Std\n", (crate.dir / "README.md").read_text())
        self.assertEqual(varnhold("sync", "--check", "--quiet", cwd=crate.dir), (0, "", ""))

    def test_lints_the_file_the_macro_reads(self):
        crate = Crate(self, {
            "Cargo.toml": PACKAGE + "[features]\nstd = []\nextra = []\n",
            "Cargo.toml.orig": PACKAGE + "[features]\n## Std\nstd = []\nextra = []\n",
        })
        self.assertEqual(
            varnhold("lint", cwd=crate.dir)[1],
            "Cargo.toml.orig:9: undocumented feature `extra` (package `fixture`)\n",
        )

    def test_a_manifest_without_a_package_name(self):
        crate = Crate(self, {"Cargo.toml": "[features]\nbare = []\n"})
        self.assertEqual(varnhold("lint", cwd=crate.dir)[:2],
                         (1, "Cargo.toml:2: undocumented feature `bare`\n"))


# A manifest with a finding of every kind but a manifest error, and what
# `lint --format json` gives for it.
EVERY_KIND = PACKAGE + """\
[features]
##Faster math
fast = []
## JSON
json = ["dep:serde_json"]

[dependencies]
## JSON itself
serde_json = { version = "1", optional = true }
rand = { version = "0.8", optional = true }

## Regular expressions
[dependencies.regex]
version = "1"
"""


def every_kind_findings(file):
    def finding(line, kind, name, message, level="error"):
        return dict(file=file, line=line, package="fixture", kind=kind, level=level,
                    name=name, message=message)
    return [
        finding(7, "near-miss-marker", None,
                "near-miss marker: `##Faster math` is a plain comment to the macro; "
                "write `## Faster math` to document the entry below", "warning"),
        finding(8, "undocumented-feature", "fast", "undocumented feature `fast`"),
        finding(14, "hidden-dependency", "serde_json",
                "no feature: dependency `serde_json` is documented as a feature, but "
                "cargo has no feature `serde_json`, as feature `json` enables it as "
                "`dep:serde_json`"),
        finding(15, "undocumented-dependency", "rand",
                "undocumented optional dependency `rand`"),
        finding(18, "not-optional", "regex",
                "not optional: dependency `regex` is documented as a feature, but cargo "
                "has no feature `regex`"),
    ]


GITHUB_TITLES = {
    "near-miss-marker": "near-miss marker",
    "undocumented-feature": "undocumented feature",
    "undocumented-dependency": "undocumented optional dependency",
    "not-optional": "documented dependency not optional",
    "hidden-dependency": "documented dependency without a feature",
    "manifest-error": "manifest error",
}


def github_line(f):
    """A finding of the JSON report as a workflow command, escaped by hand
    for the texts of these tests."""
    def data(text):
        return text.replace("%", "%25").replace("\r", "%0D").replace("\n", "%0A")

    def prop(text):
        return data(text).replace(":", "%3A").replace(",", "%2C")
    line = "" if f["line"] is None else f",line={f['line']}"
    package = "" if f["package"] is None else f" (package `{f['package']}`)"
    return (f"::{f['level']} file={prop(f['file'])}{line},"
            f"title={prop('varnhold: ' + GITHUB_TITLES[f['kind']])}::"
            f"{data(f['message'] + package)}")


class LintFormatTest(unittest.TestCase):
    def test_json_github_and_text_give_the_same_findings(self):
        crate = Crate(self, {"Cargo.toml": EVERY_KIND})
        expected = every_kind_findings("Cargo.toml")
        status, out, err = varnhold("lint", "--format", "json", cwd=crate.dir)
        self.assertEqual((status, err), (1, ""))
        self.assertEqual(json.loads(out), {"findings": expected})
        self.assertEqual(list(json.loads(out)["findings"][0]),
                         ["file", "line", "package", "kind", "level", "name", "message"])
        status, out, err = varnhold("lint", "--format=github", cwd=crate.dir)
        self.assertEqual((status, err), (1, ""))
        self.assertEqual(out.splitlines(), [github_line(f) for f in expected])
        self.assertEqual(out.splitlines()[0],
                         "::warning file=Cargo.toml,line=7,title=varnhold%3A near-miss "
                         "marker::near-miss marker: `##Faster math` is a plain comment to "
                         "the macro; write `## Faster math` to document the entry below "
                         "(package `fixture`)")
        status, out, _ = varnhold("lint", "--format", "text", cwd=crate.dir)
        self.assertEqual(status, 1)
        self.assertEqual(out.splitlines(),
                         [f"Cargo.toml:{f['line']}: {f['message']} (package `fixture`)"
                          for f in expected])

    def test_accepted_names_and_exit_status(self):
        crate = Crate(self, {"Cargo.toml": EVERY_KIND.replace("fast = []", "_fast = []")})
        allow = ["--allow", "serde_json", "--allow", "rand", "--allow", "regex"]
        for fmt in ["json", "github"]:
            with self.subTest(fmt=fmt):
                # Only the warning is left, which fails nothing.
                status, out, err = varnhold("lint", "--format", fmt, *allow, cwd=crate.dir)
                self.assertEqual((status, err), (0, ""))
                [warning] = every_kind_findings("Cargo.toml")[:1]
                self.assertEqual(out, json.dumps({"findings": [warning]}, indent=2) + "\n"
                                 if fmt == "json" else github_line(warning) + "\n")
        crate.write({"Cargo.toml": PACKAGE + "[features]\n## Std\nstd = []\n"})
        self.assertEqual(varnhold("lint", "--format", "json", cwd=crate.dir),
                         (0, '{\n  "findings": []\n}\n', ""))
        self.assertEqual(varnhold("lint", "--format", "github", cwd=crate.dir), (0, "", ""))

    def test_manifest_errors_are_findings(self):
        for manifest, message, line, _, hint in ErrorsTest.CASES:
            with self.subTest(message=message):
                crate = Crate(self, {"Cargo.toml": manifest})
                status, out, err = varnhold("lint", "--format", "json", cwd=crate.dir)
                self.assertEqual((status, err), (1, ""))
                package = "fixture" if manifest.startswith(PACKAGE) else None
                finding = dict(file="Cargo.toml", line=line, package=package,
                               kind="manifest-error", level="error", name=None,
                               message=f"{message} ({hint})" if hint else message)
                self.assertEqual(json.loads(out), {"findings": [finding]})
                self.assertEqual(varnhold("lint", "--format", "github", cwd=crate.dir),
                                 (1, github_line(finding) + "\n", ""))
        # A message of several lines stays one command.
        crate = Crate(self, {"Cargo.toml": PACKAGE + "## One\n## Two\nname2 = \"x\"\n"})
        self.assertEqual(varnhold("lint", "--format", "github", cwd=crate.dir),
                         (1, "::error file=Cargo.toml,line=8,title=varnhold%3A manifest "
                             "error::Comment cannot be associated with a feature: "
                             "\"One%0A  Two\" (`##` lines document features and optional "
                             "dependencies only; a plain comment takes a single `#`) "
                             "(package `fixture`)\n", ""))
        # A manifest that cannot be read has no line.
        crate = Crate(self, {"Cargo.toml/inside": ""})
        status, out, err = varnhold("lint", "--format", "json", "--manifest-path",
                                    "Cargo.toml", cwd=crate.dir)
        self.assertEqual((status, err), (1, ""))
        self.assertEqual(json.loads(out)["findings"], [dict(
            file="Cargo.toml", line=None, package=None, kind="manifest-error",
            level="error", name=None,
            message="can't read Cargo.toml: Is a directory")])
        self.assertEqual(varnhold("lint", "--format", "github", "--manifest-path",
                                  "Cargo.toml", cwd=crate.dir),
                         (1, "::error file=Cargo.toml,title=varnhold%3A manifest error::"
                             "can't read Cargo.toml: Is a directory\n", ""))

    def test_names_documented_twice_and_a_documented_default_in_every_format(self):
        crate = Crate(self, {"Cargo.toml": PACKAGE + (
            '[features]\n## D\ndefault = ["serde"]\n## S\nserde = ["dep:serde"]\n\n'
            '[dependencies]\n## The dependency\nserde = { version = "1", optional = true }\n')})
        twice = ("documented twice: feature `serde` and the dependency that it enables as "
                 "`dep:serde` both have ## lines, so the list shows `serde` twice; keep the "
                 "## lines of one")
        default = ("documented default: the list shows `default` as a feature; write `#!` "
                   "lines for free text about the defaults, which the list marks as enabled "
                   "by default")
        expected = [dict(file="Cargo.toml", line=8, package="fixture", kind="documented-default",
                         level="warning", name="default", message=default),
                    dict(file="Cargo.toml", line=14, package="fixture", kind="documented-twice",
                         level="warning", name="serde", message=twice)]
        status, out, err = varnhold("lint", "--format", "json", cwd=crate.dir)
        self.assertEqual((status, err, json.loads(out)), (0, "", {"findings": expected}))
        titles = {"documented-default": "documented default",
                  "documented-twice": "feature documented twice"}
        status, out, err = varnhold("lint", "--format", "github", cwd=crate.dir)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.splitlines(), [
            "::warning file=Cargo.toml,line=%d,title=varnhold%%3A %s::%s (package `fixture`)"
            % (f["line"], titles[f["kind"]], f["message"]) for f in expected])
        status, out, err = varnhold("lint", cwd=crate.dir)
        self.assertEqual(status, 0)
        self.assertEqual(out.splitlines()[:2], [
            "Cargo.toml:8: %s (package `fixture`)" % default,
            "Cargo.toml:14: %s (package `fixture`)" % twice])
        self.assertEqual(err, "warning: 2 warnings above; --deny warnings makes them fail "
                              "the run\n")
        status, out, err = varnhold("lint", "-D", "warnings", cwd=crate.dir)
        self.assertEqual((status, err), (1, "error: 2 warnings above, denied by --deny "
                                            "warnings\n"))
        for fmt in ("json", "github"):
            self.assertEqual(varnhold("lint", "--format", fmt, "--deny", "warnings",
                                      cwd=crate.dir)[0], 1)

    def test_lint_adds_the_free_text_hint_where_the_macro_does_not(self):
        crate = Crate(self, {"Cargo.toml": PACKAGE + "## Flags\n[features]\na = []\n"})
        macro = "Not a feature: `[features]`"
        hint = (macro + " (`##` lines document the feature or optional dependency "
                "below them; `#!` is the marker for free text)")
        status, out, err = varnhold(cwd=crate.dir)
        self.assertEqual((status, out), (1, ""))
        self.assertIn("error: " + macro + "\n", err)
        status, out, err = varnhold("lint", "--format", "json", cwd=crate.dir)
        self.assertEqual((status, err), (1, ""))
        finding = json.loads(out)["findings"][0]
        self.assertEqual((finding["kind"], finding["message"]), ("manifest-error", hint))
        status, out, err = varnhold("lint", cwd=crate.dir)
        self.assertEqual((status, out), (1, ""))
        self.assertIn("error: " + hint + "\n", err)

    def test_github_escapes_and_paths(self):
        # A CR in a name is not TOML; lint.rs's unit test escapes CR and LF.
        crate = Crate(self, {"50%,a:b/Cargo.toml": PACKAGE + '[features]\n"5%x" = []\n',
                             "50%,a:b/src/lib.rs": ""})
        status, out, err = varnhold("lint", "--format", "github", "50%,a:b", cwd=crate.dir)
        self.assertEqual((status, err), (1, ""))
        self.assertEqual(out, "::error file=50%25%2Ca%3Ab/Cargo.toml,line=7,"
                              "title=varnhold%3A undocumented feature::undocumented "
                              "feature `5%25x` (package `fixture`)\n")
        # Outside the current directory the path is whole, unless the
        # checkout that GITHUB_WORKSPACE names holds it.
        src = crate.path("50%,a:b/src")
        status, out, _ = varnhold("lint", "--format", "github", cwd=src)
        self.assertTrue(out.startswith("::error file=" + str(crate.dir).replace(":", "%3A")
                                       + "/50%25%2Ca%3Ab/Cargo.toml,line=7,"), out)
        for root in [crate.dir, f"{crate.dir}/"]:
            with self.subTest(GITHUB_WORKSPACE=root):
                status, out, _ = varnhold("lint", "--format", "github", cwd=src,
                                          env={"GITHUB_WORKSPACE": str(root)})
                self.assertTrue(out.startswith("::error file=50%25%2Ca%3Ab/Cargo.toml,"), out)
        # The JSON names the file as the text output does.
        status, out, _ = varnhold("lint", "--format", "json", cwd=src,
                                  env={"GITHUB_WORKSPACE": str(crate.dir)})
        self.assertEqual(json.loads(out)["findings"][0]["file"],
                         str(crate.path("50%,a:b/Cargo.toml")))


def json_package(out):
    """The one package of a JSON document."""
    document = json.loads(out)
    [package] = document["packages"]
    return package


class JsonTest(unittest.TestCase):
    def test_fields(self):
        crate = Crate(self, {"Cargo.toml": EXAMPLE})
        status, out, err = varnhold("--format", "json", crate.dir)
        self.assertEqual((status, err), (0, ""))
        package = json_package(out)
        self.assertEqual(list(package),
                         ["name", "manifest_path", "features", "end_doc", "options"])
        self.assertEqual(package["name"], "fixture")
        self.assertEqual(package["manifest_path"], str(crate.path("Cargo.toml")))
        # The `#!` note after the last feature.
        self.assertEqual(package["end_doc"], "More features may follow.")

        def entry(name, kind, default, via, doc, top, enables, line):
            return dict(name=name, kind=kind, default=default, default_via=via, doc=doc,
                        top_doc=top, enables=enables, line=line)

        self.assertEqual(package["features"], [
            entry("std", "feature", True, None, "Use the standard library",
                  "Feature flags of this package.", [], 11),
            entry("json", "feature", True, None, "Read and write JSON\n\nNeeds an allocator.",
                  "", ["std", "serde/alloc", "dep:serde_json"], 15),
            entry("raw", "feature", False, None, "", "", [], 17),
            entry("fast-math", "feature", False, None, "Faster, less exact arithmetic",
                  "### Experimental", [], 21),
            entry("compress", "dependency", False, None, "Compression of stored files",
                  "", [], 25),
            entry("serde_json", "dependency", False, "json", "JSON through serde", "", [],
                  29),
        ])
        self.assertEqual(list(package["features"][0]),
                         ["name", "kind", "default", "default_via", "doc", "top_doc",
                          "enables", "line"])

    def test_manifest_path_names_the_file_scanned(self):
        """Cargo.toml.orig, when it is the one read, as the list's source."""
        plain = PACKAGE + "[features]\nstd = []\n"
        crate = Crate(self, {"Cargo.toml": plain,
                             "Cargo.toml.orig": PACKAGE + "[features]\n## Std\nstd = []\n"})
        status, out, err = varnhold("--format", "json", crate.dir)
        self.assertEqual((status, err), (0, ""))
        package = json_package(out)
        self.assertEqual(package["manifest_path"], str(crate.path("Cargo.toml.orig")))
        self.assertEqual([f["doc"] for f in package["features"]], ["Std"])

    def test_default_via(self):
        crate = Crate(self, {"Cargo.toml": IMPLIED})
        package = json_package(varnhold("--format", "json", crate.dir)[1])
        self.assertEqual(
            [(f["name"], f["default"], f["default_via"]) for f in package["features"]],
            [("full", True, None), ("fmt", False, "full"), ("alloc", False, "full"),
             ("std", True, None), ("extra", False, None), ("serde_json", False, "full"),
             ("time", False, "full"), ("rand", False, None)])

    def test_every_piece_of_free_text_is_kept(self):
        cases = [
            # manifest tail, top_doc of each entry, end_doc
            ("#! Intro\n#!\n#! More intro\n[features]\n## A\na = []\n"
             "#! Between\n## B\nb = []\n#! Last\n#!   indented\n",
             ["Intro\n\nMore intro", "Between"], "Last\n  indented"),
            ("#! Only free text\n[features]\nstd = []\n", [], "Only free text"),
            ("[features]\n## A\na = []\n", [""], ""),
        ]
        for manifest, tops, end in cases:
            with self.subTest(manifest=manifest):
                crate = Crate(self, {"Cargo.toml": PACKAGE + manifest})
                status, out, err = varnhold("--format", "json", crate.dir)
                self.assertEqual((status, err), (0, ""))
                package = json_package(out)
                self.assertEqual([f["top_doc"] for f in package["features"]], tops)
                self.assertEqual(package["end_doc"], end)

    def test_bytes_that_are_not_utf8(self):
        """A manifest whose comment holds such a byte is refused (see
        ErrorsTest.UNREADABLE), and a Cargo.toml.orig holding one is passed
        over; a path may hold one all the same, and the JSON shows it as
        U+FFFD."""
        crate = Crate(self, {})
        name = os.fsdecode(b"caf\xff")
        crate.write({f"{name}/Cargo.toml": PACKAGE + "[features]\n## Std\nstd = []\n"})
        shown = f"{crate.dir}/caf\ufffd/Cargo.toml"
        status, out, err = varnhold("--format", "json", crate.path(name))
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(json_package(out)["manifest_path"], shown)
        self.assertEqual(json_package(out)["features"][0]["doc"], "Std")
        crate.write({f"{name}/Cargo.toml": PACKAGE + "[features]\nstd = []\n"})
        status, out, err = varnhold("lint", "--format", "json", crate.path(name))
        self.assertEqual((status, err), (1, ""))
        self.assertEqual([(f["file"], f["name"]) for f in json.loads(out)["findings"]],
                         [(shown, "std")])
        crate.write({"Cargo.toml": PACKAGE + "[features]\nstd = []\n",
                     "Cargo.toml.orig": b"[features]\n## Caf\xff\nstd = []\n"})
        status, out, err = varnhold("--format", "json", crate.dir)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(json_package(out)["manifest_path"], str(crate.path("Cargo.toml")))

    def test_text_is_escaped_and_nothing_documented_is_empty(self):
        manifest = ('[features]\n## Say "hi" \\ \u00e9\t\u2014\nhi = [\n  "a/b", # x\n'
                    '  \'dep:c\',\n]\n')
        crate = Crate(self, {"Cargo.toml": manifest})
        status, out, _ = varnhold("--format=json", crate.dir)
        self.assertEqual(status, 0)
        package = json_package(out)
        self.assertIsNone(package["name"])
        [hi] = package["features"]
        self.assertEqual(hi["doc"], 'Say "hi" \\ \u00e9\t\u2014')
        # The names as the macro reads a `default` list.
        self.assertEqual(hi["enables"], ["a/b", "dep:c"])
        crate.write({"Cargo.toml": PACKAGE})
        package = json_package(varnhold("--format", "json", crate.dir)[1])
        self.assertEqual((package["features"], package["end_doc"]), ([], ""))


def run_on_terminal(args, cwd, env):
    """Runs the command with its standard error on a terminal; returns it."""
    master, slave = pty.openpty()
    full_env = {k: v for k, v in os.environ.items()
                if k not in ("NO_COLOR", "CARGO_TERM_COLOR")}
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


def help_blocks(text):
    """clap's blocks of a help screen: each heading with its lines."""
    blocks, block = {}, None
    for line in text.splitlines():
        if line in ("Commands:", "Arguments:", "Options:"):
            block = blocks.setdefault(line, [])
        elif not line:
            block = None
        elif block is not None:
            block.append(line)
    return blocks


def help_options(text):
    """The options that a help screen lists: (long, short or None)."""
    rows = [re.match(r"  (?:(-\w), |    )(--[\w-]+)", line)
            for line in help_blocks(text)["Options:"]]
    return {(row[2], row[1]) for row in rows if row}


class UsageTest(unittest.TestCase):
    def test_help_and_version(self):
        status, out, err = varnhold("--help")
        self.assertEqual((status, err), (0, ""))
        for piece in ["--format", "--feature-label", "<!-- varnhold:begin -->",
                      "--manifest-path", "--package", "--workspace", "--color"]:
            self.assertIn(piece, out)
        self.assertEqual([row.split()[0] for row in help_blocks(out)["Commands:"]],
                         ["sync", "lint", "help"])
        # The version, of the command and of each command: the program's
        # name, as cargo's commands give it.
        for args, name in [(("--version",), PROG), (("-V",), PROG),
                           (("sync", "--version"), PROG),
                           (("lint", "-V"), PROG)]:
            with self.subTest(args=args):
                status, out, err = varnhold(*args)
                self.assertEqual((status, err), (0, ""))
                self.assertRegex(out, rf"^{re.escape(name)} \d+\.\d+\.\d+\n$")

    def test_usage_errors(self):
        crate = Crate(self, {"Cargo.toml": EXAMPLE, "README.md": README})
        cases = [
            (["--bogus"], "unknown option `--bogus`"),
            (["--feature-label", "{name}"], 'containing the substring "{feature}"'),
            (["--feature-label"], "--feature-label needs a value"),
            (["--format", "yaml"], "--format is markdown or json"),
            (["lint", "--check"], f"--check belongs to `{PROG} sync`"),
            (["--allow", "x"], f"--allow belongs to `{PROG} lint`"),
            (["sync", "--format", "json", "README.md"], "--format belongs"),
            (["--format", "json", "--feature-label", "{feature}"], "Markdown list only"),
            ([".", "extra"], "unexpected argument `extra`"),
            ([".", "--manifest-path", "."], "either as PATH or with --manifest-path"),
            (["-p"], "-p needs a value"),
            (["--workspace=yes"], "--workspace takes no value"),
            (["--workspace", "-p", "a"], "either with --package or --workspace"),
            (["--color", "sometimes"], "--color is auto, always or never, not `sometimes`"),
            (["--format", "github"], "--format is markdown or json, not `github`"),
            (["lint", "--format", "markdown"],
             f"--format of `{PROG} lint` is text, json or github, not `markdown`"),
            (["lint", "--format"], "--format needs a value"),
            (["lint", "--enables"], "--enables changes the Markdown list only"),
            (["lint", "--implied-defaults"], "--implied-defaults changes the Markdown list only"),
            (["--format", "json", "--enables"], "--enables changes the Markdown list only"),
            (["--format=json", "--implied-defaults"],
             "--implied-defaults changes the Markdown list only"),
            (["--enables=yes"], "--enables is true or false, not `yes`"),
            (["--implied-defaults=1"], "--implied-defaults is true or false, not `1`"),
            (["sync", "--enables=on"], "--enables is true or false, not `on`"),
            (["--enables=", "."], "--enables needs a value"),
            (["lint", "--enables=false"], "--enables changes the Markdown list only"),
            (["--format", "json", "--implied-defaults=false"],
             "--implied-defaults changes the Markdown list only"),
            (["--quiet=1"], "--quiet takes no value"),
            (["--locked=true"], "--locked takes no value"),
            (["--exclude", "a"], "--exclude can only be used together with --workspace"),
            (["sync", "-p", "a", "--exclude", "b"],
             "--exclude can only be used together with --workspace"),
            (["--workspace", "--exclude"], "--exclude needs a value"),
            (["help", "bogus"], "no such command `bogus`: the commands are sync, lint and help"),
            (["help", "sync", "extra"], "unexpected argument `extra`"),
            # The nearest option or command is suggested.
            (["--formt", "json"], "unknown option `--formt`; did you mean `--format`?"),
            (["lint", "--alow", "x"], "unknown option `--alow`; did you mean `--allow`?"),
            (["snyc"], "no such command: `snyc`; did you mean `sync`?"),
            # One letter wrong, not two swapped: a weaker likeness.
            (["synk"], "no such command: `synk`; did you mean `sync`?"),
            (["lnit", "--quiet"], "no such command: `lnit`; did you mean `lint`?"),
            (["help", "snyc"], "no such command `snyc`: the commands are sync, lint and help; "
                               "did you mean `sync`?"),
            (["--deny", "warnings"], f"--deny belongs to `{PROG} lint`"),
            (["sync", "-D", "warnings"], f"--deny belongs to `{PROG} lint`"),
            (["lint", "--deny", "errors"], "--deny takes warnings, not `errors`"),
            # An option of another command, or one of the printing command's
            # before a command's name.
            (["sync", "--allow", "x"], f"--allow belongs to `{PROG} lint`"),
            (["lint", "--feature-label", "{feature}"],
             "--feature-label changes the Markdown list only"),
            (["sync", "--check=yes"], "--check takes no value"),
            (["--format", "json", "lint"], f"`{PROG} lint` takes --format after its name"),
            (["--enables", "sync"], f"`{PROG} sync` takes --enables after its name"),
            (["--enables", "lint"], "--enables changes the Markdown list only"),
            (["--format", "json", "sync"], "--format belongs to the printing command and to "
                                           f"`{PROG} lint`, not to `{PROG} sync`"),
            ([".", "lint"], "unexpected argument `.`"),
        ]
        for args, piece in cases:
            with self.subTest(args=args):
                status, out, err = varnhold(*args, cwd=crate.dir)
                self.assertEqual((status, out), (2, ""))
                self.assertTrue(err.startswith("error: "), err)
                self.assertIn(piece, err)
                self.assertIn(f"{PROG} --help", err)
        status, _, err = varnhold(cwd=crate.dir, env={"CARGO_TERM_COLOR": "sometimes"})
        self.assertEqual(status, 2)
        self.assertIn("CARGO_TERM_COLOR is auto, always or never", err)
        self.assertEqual(crate.path("README.md").read_text(), README)

    def test_a_word_near_a_command_name(self):
        """A PATH that is there is a path, however near a command's name; a
        word near none is a PATH that is not there."""
        crate = Crate(self, {"lnit/Cargo.toml": PACKAGE + "[features]\n## L\nl = []\n"})
        self.assertEqual(varnhold("lnit", cwd=crate.dir), (0, "* **`l`** \u2014  L\n", ""))
        for word, shown in [("nowhere", "nowhere"), ("./snyc", "snyc")]:
            self.assertEqual(varnhold(word, cwd=crate.dir),
                             (1, "", f"error: can't read {shown}/Cargo.toml: No such file or "
                                     "directory\n"))

    # Every option of each command, and none other: (long, short).
    COMMON_OPTIONS = {("--manifest-path", None), ("--package", "-p"), ("--workspace", None),
                      ("--exclude", None), ("--locked", None), ("--frozen", None),
                      ("--offline", None), ("--quiet", "-q"), ("--color", None),
                      ("--help", "-h"), ("--version", "-V")}
    LIST_OPTIONS = {("--feature-label", None), ("--enables", None),
                    ("--implied-defaults", None)}
    OPTIONS = {
        "": COMMON_OPTIONS | LIST_OPTIONS | {("--format", None)},
        "sync": COMMON_OPTIONS | LIST_OPTIONS | {("--check", None)},
        "lint": COMMON_OPTIONS | {("--allow", None), ("--deny", "-D"), ("--format", None)},
    }

    def test_help_for_each_command(self):
        general = varnhold("--help")
        self.assertEqual(varnhold("help"), general)
        self.assertEqual(varnhold("-h"), general)
        # `--help` is the general help, whatever follows it.
        self.assertEqual(varnhold("--help", "sync"), general)
        status, out, err = varnhold("help", "help")
        self.assertEqual((status, err), (0, ""))
        self.assertIn(f"Usage: {PROG} help [COMMAND]", out)
        abouts = dict(row.split(None, 1) for row in help_blocks(general[1])["Commands:"])
        for command, options in self.OPTIONS.items():
            with self.subTest(command=command):
                args = (command,) if command else ()
                status, out, err = varnhold(*args, "--help")
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(help_options(out), options)
                if ("--enables", None) in options:
                    for switch in ["--enables[=<BOOL>]", "--implied-defaults[=<BOOL>]"]:
                        self.assertIn(f"      {switch}\n", out)
                if not command:
                    continue
                self.assertTrue(out.startswith(abouts[command] + "\n"), out)
                self.assertIn(f"Usage: {PROG} {command} [OPTIONS]", out)
                for args in [("help", command), (command, "-h")]:
                    self.assertEqual(varnhold(*args), (0, out, ""), args)
        # What each command's help says beyond its options.
        for command, pieces in [("sync", ["<!-- varnhold:begin -->", "[FILE]", "README"]),
                                ("lint", ["github", "dep:NAME", "-D warnings"])]:
            out = varnhold("help", command)[1]
            for piece in pieces:
                self.assertIn(piece, out)
        # A crate in a directory named help is ./help.
        crate = Crate(self, {"help/Cargo.toml": PACKAGE + "[features]\n## H\nh = []\n"})
        self.assertEqual(varnhold("./help", cwd=crate.dir), (0, "* **`h`** \u2014  H\n", ""))
        self.assertEqual(varnhold("help", cwd=crate.dir), general)

    def test_help_columns_line_up_for_either_name(self):
        """Under each name the command goes by, the usage names it; each
        block's descriptions, also those that take several lines, stand in
        one column; no line is longer than 80 columns."""
        link_dir = Crate(self, {})
        plain = link_dir.path("varnhold")
        os.symlink(BINARY, plain)
        for binary, prog in [(BINARY, PROG), (plain, "varnhold")]:
            for args in [("--help",), ("help", "sync"), ("help", "lint")]:
                with self.subTest(prog=prog, args=args):
                    status, out, _ = run(binary, *args)
                    self.assertEqual(status, 0)
                    lines = out.splitlines()
                    self.assertEqual([l for l in lines if len(l) > 80], [])
                    usage = [l for l in lines if l.startswith("Usage: ")]
                    self.assertEqual(usage, [f"Usage: {prog} [OPTIONS] [PATH] [COMMAND]"]
                                     if args == ("--help",) else
                                     [f"Usage: {prog} {args[-1]} [OPTIONS] "
                                      f"[{'FILE]...' if args[-1] == 'sync' else 'PATH]'}"])
                    blocks = help_blocks(out)
                    self.assertEqual(list(blocks), (["Commands:"] if args == ("--help",) else [])
                                     + ["Arguments:", "Options:"])
                    indent = lambda line: len(line) - len(line.lstrip())
                    for block in blocks.values():
                        columns = set()
                        for i, line in enumerate(block):
                            # A row starts within clap's 6 columns of indent.
                            if indent(line) <= 6:
                                m = re.match(r"( *\S+(?: \S+)*)(  +)\S", line)
                                if m:
                                    columns.add(m.end(2))
                                    continue
                                # Where the names are long, clap puts every
                                # row's description on the lines below it.
                                below = block[i + 1] if i + 1 < len(block) else ""
                                self.assertGreater(indent(below), 6, line)
                            else:
                                columns.add(indent(line))
                        self.assertEqual(len(columns), 1, "\n".join(block))
                    self.assertGreater(len(blocks["Options:"]), 3)
                    self.assertEqual(len(blocks.get("Commands:", ["sync", "lint", "help"])), 3)

    def test_colour_only_on_a_terminal_without_no_color(self):
        crate = Crate(self, {"Cargo.toml": "[features]\n## x\n"})
        self.assertIn("\x1b[", run_on_terminal([], crate.dir, {}))
        for value in ["1", ""]:
            with self.subTest(NO_COLOR=value):
                err = run_on_terminal([], crate.dir, {"NO_COLOR": value})
                self.assertIn("Found comment not associated", err)
                self.assertNotIn("\x1b[", err)
        self.assertNotIn("\x1b[", varnhold(cwd=crate.dir)[2])

    def test_color_option_and_cargo_term_color(self):
        crate = Crate(self, {"Cargo.toml": "[features]\n## x\n"})
        # (arguments, environment, on a terminal, coloured)
        cases = [
            (["--color", "always"], {}, False, True),
            (["--color=always"], {"NO_COLOR": "1"}, False, True),
            (["--color", "never"], {}, True, False),
            (["--color", "auto"], {"CARGO_TERM_COLOR": "always"}, False, False),
            ([], {"CARGO_TERM_COLOR": "always"}, False, True),
            ([], {"CARGO_TERM_COLOR": "always", "NO_COLOR": "1"}, False, True),
            ([], {"CARGO_TERM_COLOR": "never"}, True, False),
            ([], {"CARGO_TERM_COLOR": "auto"}, True, True),
            ([], {"CARGO_TERM_COLOR": "auto", "NO_COLOR": "1"}, True, False),
        ]
        for args, env, terminal, coloured in cases:
            with self.subTest(args=args, env=env, terminal=terminal):
                if terminal:
                    err = run_on_terminal(args, crate.dir, env)
                else:
                    status, _, err = varnhold(*args, cwd=crate.dir, env=env)
                    self.assertEqual(status, 1)
                self.assertIn("Found comment not associated", err)
                self.assertEqual("\x1b[" in err, coloured, err)


class WorkspaceTest(unittest.TestCase):
    """A virtual workspace, from its root and from inside a member."""

    def setUp(self):
        self.ws = Crate(self, {})
        self.findings = write_workspace(self.ws.dir)
        self.root = self.ws.dir
        self.readmes = {"alpha": self.ws.path("crates/alpha/README.md"),
                        "beta": self.ws.path("crates/beta/docs/README.md")}

    def lint_lines(self, names):
        return [f"crates/{n}/Cargo.toml:{line}: {text} (package `{n}`)"
                for n in names for line, text in self.findings[n]]

    def test_print_every_member_or_the_one_chosen(self):
        status, out, err = varnhold(cwd=self.root)
        self.assertEqual((status, err), (0, ""))
        expected = "\n".join(
            f"==> crates/{n}/Cargo.toml ({n}) <==\n" + WORKSPACE_LISTS[n]
            + ("" if WORKSPACE_LISTS[n].endswith("\n") else "\n")
            for n in ["alpha", "beta", "gamma"])
        self.assertEqual(out, expected)
        for args, cwd in [(["-p", "beta"], self.root),
                          (["--package=beta"], self.ws.path("crates/alpha/src")),
                          ([], self.ws.path("crates/beta/src")),
                          (["--manifest-path", self.ws.path("crates/beta/Cargo.toml")], None)]:
            with self.subTest(args=args, cwd=cwd):
                self.assertEqual(varnhold(*args, cwd=cwd), (0, WORKSPACE_LISTS["beta"], ""))
        status, out, _ = varnhold("-p", "gamma", "-pbeta", cwd=self.root)
        self.assertEqual(status, 0)
        self.assertEqual(out.count("==> "), 2)

    def test_lint_finds_the_true_findings_only(self):
        status, out, err = varnhold("lint", cwd=self.root)
        self.assertEqual(status, 1)
        self.assertEqual(out.splitlines(), self.lint_lines(["alpha"]) + [
            "crates/beta/Cargo.toml: every feature and optional dependency is documented",
            "crates/gamma/Cargo.toml: every feature and optional dependency is documented",
        ])
        self.assertIn("error: 2 features or optional dependencies have no", err)
        # In a member, that member; --workspace, all of them.
        beta_src = self.ws.path("crates/beta/src")
        self.assertEqual(varnhold("lint", cwd=beta_src)[0], 0)
        status, out, _ = varnhold("lint", "--workspace", cwd=beta_src)
        self.assertEqual(status, 1)
        self.assertEqual(out.splitlines()[:2],
                         [f"{self.ws.path('crates/alpha/Cargo.toml')}:{line}: {text} "
                          "(package `alpha`)" for line, text in self.findings["alpha"]])
        self.assertEqual(varnhold("lint", "--allow", "fast", "--allow", "log",
                                  cwd=self.root)[0], 0)

    def test_sync_each_readme_then_strip_blanks(self):
        status, out, err = varnhold("sync", cwd=self.root)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, "crates/alpha/README.md: feature list updated from "
                              "crates/alpha/Cargo.toml\n"
                              "crates/beta/docs/README.md: feature list updated from "
                              "crates/beta/Cargo.toml\n")
        for name, path in self.readmes.items():
            self.assertIn("<!-- varnhold:begin -->\n"
                          + blank_lines_emptied(WORKSPACE_LISTS[name])
                          + "<!-- varnhold:end -->\n", path.read_text())
            path.write_text(strip_trailing_blanks(path.read_text()))
        self.assertEqual(self.ws.path("crates/gamma/README.md").read_text(), "# gamma\n")
        for args in [("--check",), ()]:
            with self.subTest(args=args):
                status, out, err = varnhold("sync", *args, cwd=self.root)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(out.count("the feature list is up to date\n"), 2)
        # One member's list changes: --check names its README, sync fixes it.
        manifest = self.ws.path("crates/beta/Cargo.toml")
        manifest.write_text(manifest.read_text().replace("## Logging through log",
                                                         "## Logs through log"))
        status, out, err = varnhold("sync", "--check", cwd=self.ws.path("crates/alpha/src"))
        self.assertEqual((status, out, err),
                         (0, f"{self.readmes['alpha']}: the feature list is up to date\n", ""))
        status, out, err = varnhold("sync", "--check", cwd=self.root)
        self.assertEqual(status, 1)
        self.assertIn("--- crates/beta/docs/README.md\n", out)
        self.assertIn("+* **`logging`** \u2014  Logs through log\n", out)
        self.assertIn("crates/alpha/README.md: the feature list is up to date\n", out)
        self.assertEqual(err, "error: crates/beta/docs/README.md: the feature list is out "
                              f"of date; run `{PROG} sync` without --check to update it\n")
        status, out, _ = varnhold("sync", cwd=self.root)
        self.assertEqual(status, 0)
        self.assertIn("crates/beta/docs/README.md: feature list updated", out)

    def test_sync_file_in_each_member_and_a_section_is_needed(self):
        # Of 3 packages, README.md in each member's folder: beta has none
        # there and gamma's has no section, so both are passed over.
        status, out, err = varnhold("sync", "README.md", cwd=self.root)
        self.assertEqual((status, out, err),
                         (0, "crates/alpha/README.md: feature list updated from "
                             "crates/alpha/Cargo.toml\n", ""))
        self.assertEqual(self.ws.path("crates/gamma/README.md").read_text(), "# gamma\n")
        status, out, _ = varnhold("sync", "-p", "alpha", "crates/alpha/README.md",
                                  cwd=self.root)
        self.assertEqual(status, 0, out)
        for readme in self.readmes.values():
            readme.write_text("# no section\n")
        status, out, err = varnhold("sync", cwd=self.root)
        self.assertEqual((status, out), (1, ""))
        self.assertIn("none of the 3 packages has a README with a varnhold section", err)
        status, _, err = varnhold("sync", "-p", "alpha", cwd=self.root)
        self.assertEqual(status, 1)
        self.assertIn("crates/alpha/README.md has no varnhold section", err)

    SECTION = "# F\n\n<!-- varnhold:begin -->\n<!-- varnhold:end -->\n"

    def features(self, *names):
        """FEATURES.md with an empty section in each member named."""
        self.ws.write({f"crates/{n}/FEATURES.md": self.SECTION for n in names})
        return {n: self.ws.path(f"crates/{n}/FEATURES.md") for n in names}

    def test_the_suggested_command_in_a_workspace_makes_check_pass(self):
        alpha_dir = self.ws.path("crates/alpha")
        for check, cwd, written in [
            (["-p", "alpha", "crates/alpha/FEATURES.md"], self.root, ["alpha"]),
            (["--package=beta", "--enables", "../beta/FEATURES.md"], alpha_dir, ["beta"]),
            (["--manifest-path", "crates/beta/Cargo.toml", "crates/beta/FEATURES.md"],
             self.root, ["beta"]),
            (["--workspace", "FEATURES.md"], self.root, ["alpha", "beta"]),
            (["--workspace", "--implied-defaults", "./FEATURES.md"],
             self.ws.path("crates/gamma/src"), ["alpha", "beta"]),
            (["-p", "alpha", "-pbeta", "--feature-label", "<{feature}>", "FEATURES.md"],
             self.root, ["alpha", "beta"]),
            (["--workspace", "--exclude", "a*", "FEATURES.md"], self.root, ["beta"]),
        ]:
            with self.subTest(check=check, cwd=cwd):
                files = self.features("alpha", "beta")
                status, _, err = varnhold("sync", "--check", *check, cwd=cwd)
                self.assertEqual(status, 1, err)
                again = suggested(self, err)
                self.assertEqual(again, ["sync", *check])
                status, out, err = varnhold(*again, cwd=cwd)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(out.count("feature list updated"), len(written))
                for name, file in files.items():
                    self.assertEqual(file.read_text() != self.SECTION, name in written, name)
                status, out, err = varnhold("sync", "--check", *check, cwd=cwd)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(out.count("the feature list is up to date"), len(written))

    def test_sync_workspace_file_in_each_member_that_has_one(self):
        files = self.features("alpha", "beta")
        self.ws.write({"crates/gamma/FEATURES.md": "# gamma\n"})  # no section: passed over
        status, out, err = varnhold("sync", "--workspace", "FEATURES.md", cwd=self.root)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, "crates/alpha/FEATURES.md: feature list updated from "
                              "crates/alpha/Cargo.toml\n"
                              "crates/beta/FEATURES.md: feature list updated from "
                              "crates/beta/Cargo.toml\n")
        for name, file in files.items():
            self.assertEqual(file.read_text(), self.SECTION.replace(
                "-->\n<!--", "-->\n" + blank_lines_emptied(WORKSPACE_LISTS[name]) + "<!--"))
        self.assertEqual(self.ws.path("crates/gamma/FEATURES.md").read_text(), "# gamma\n")
        # From inside a member, the file is still each member's.
        status, out, err = varnhold("sync", "--check", "--workspace", "FEATURES.md",
                                    cwd=self.ws.path("crates/beta/src"))
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.count("the feature list is up to date\n"), 2)
        # With --workspace even one member left names it from its folder;
        # one package chosen otherwise names it from here.
        self.assertEqual(varnhold("sync", "--workspace", "--exclude", "[ag]*", "FEATURES.md",
                                  cwd=self.root),
                         (0, "crates/beta/FEATURES.md: the feature list is up to date\n", ""))
        status, out, err = varnhold("sync", "-p", "beta", "FEATURES.md", cwd=self.root)
        self.assertEqual((status, out), (1, ""))
        self.assertIn("error: can't read FEATURES.md", err)
        # A file that no member has (with a section) is an error that names
        # it, with the lines to put in; a Rust file's are doc comment lines.
        for check in ((), ("--check",)):
            for name, where, indent in [
                ("NOPE.md", "where its feature list belongs", "    "),
                ("src/lib.rs", "in its doc comment where the feature list belongs", "    //! "),
            ]:
                with self.subTest(check=check, name=name):
                    self.assertEqual(
                        varnhold("sync", *check, "--workspace", name, cwd=self.root),
                        (1, "", f"error: none of the 3 packages has a {name} with a varnhold "
                                f"section; put these two lines {where}:\n\n"
                                f"{indent}<!-- varnhold:begin -->\n"
                                f"{indent}<!-- varnhold:end -->\n"))
        # Several files over the members: each is told of.
        manifest = self.ws.path("crates/beta/Cargo.toml")
        manifest.write_text(manifest.read_text().replace("## Logging", "## Logs"))
        status, out, err = varnhold("sync", "--check", "--workspace", "FEATURES.md",
                                    "NOPE.md", "README.md", cwd=self.root)
        self.assertEqual(status, 1)
        self.assertIn("crates/alpha/FEATURES.md: the feature list is up to date\n", out)
        self.assertIn("--- crates/beta/FEATURES.md\n", out)
        self.assertIn("error: crates/beta/FEATURES.md: the feature list is out of date; run "
                      f"`{PROG} sync --workspace FEATURES.md NOPE.md README.md` without "
                      "--check", err)
        self.assertIn("error: 2 files are out of date: crates/alpha/README.md, "
                      "crates/beta/FEATURES.md\n", err)
        self.assertIn("error: none of the 3 packages has a NOPE.md", err)

    def test_lint_formats_name_each_member(self):
        status, out, err = varnhold("lint", "--format", "json", cwd=self.root)
        self.assertEqual((status, err), (1, ""))
        findings = json.loads(out)["findings"]
        self.assertEqual([(f["file"], f["line"], f["package"], f["name"]) for f in findings],
                         [("crates/alpha/Cargo.toml", 13, "alpha", "fast"),
                          ("crates/alpha/Cargo.toml", 17, "alpha", "log")])
        status, out, _ = varnhold("lint", "--format", "github", cwd=self.root)
        self.assertEqual(out.splitlines(), [github_line(f) for f in findings])

    def test_json_one_document_with_every_member(self):
        status, out, err = varnhold("--format", "json", cwd=self.root)
        self.assertEqual((status, err), (0, ""))
        packages = json.loads(out)["packages"]
        self.assertEqual([p["name"] for p in packages], ["alpha", "beta", "gamma"])
        self.assertEqual([p["manifest_path"] for p in packages],
                         [str(self.ws.path(f"crates/{n}/Cargo.toml"))
                          for n in ["alpha", "beta", "gamma"]])
        alpha, beta, gamma = packages
        self.assertEqual([(f["name"], f["kind"], f["default"], f["enables"])
                          for f in alpha["features"]],
                         [("std", "feature", True, ["serde?/std"]),
                          ("serde", "feature", False, ["dep:serde"])])
        self.assertEqual(alpha["features"][0]["top_doc"], "## Optional parts")
        [logging] = beta["features"]
        self.assertEqual((logging["doc"], logging["top_doc"], beta["end_doc"]),
                         ("Logging through log\n\nRecords go to the `log` facade.",
                          "Beta's features.", "More may follow."))
        self.assertEqual((gamma["features"], gamma["end_doc"]), ([], ""))

    def test_exclude_with_workspace(self):
        def headers(out):
            return [l for l in out.splitlines() if l.startswith("==> ")]
        status, out, err = varnhold("--workspace", "--exclude", "beta", cwd=self.root)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(headers(out), ["==> crates/alpha/Cargo.toml (alpha) <==",
                                        "==> crates/gamma/Cargo.toml (gamma) <=="])
        # Glob patterns, repeated; one package left prints its list alone.
        for args in [("--exclude", "b*", "--exclude", "gamma"),
                     ("--exclude=[bg]*",), ("--exclude", "?eta", "--exclude", "*mm*")]:
            with self.subTest(args=args):
                self.assertEqual(varnhold("--workspace", *args, cwd=self.root),
                                 (0, WORKSPACE_LISTS["alpha"], ""))
        # Only alpha has findings.
        self.assertEqual(varnhold("lint", "--workspace", "--exclude", "alpha",
                                  cwd=self.root)[0], 0)
        status, out, _ = varnhold("lint", "--workspace", "--exclude", "beta",
                                  "--format", "json", cwd=self.root)
        self.assertEqual(status, 1)
        self.assertEqual({f["package"] for f in json.loads(out)["findings"]}, {"alpha"})
        status, out, err = varnhold("sync", "--workspace", "--exclude", "alpha",
                                    cwd=self.root)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, "crates/beta/docs/README.md: feature list updated from "
                              "crates/beta/Cargo.toml\n")
        self.assertNotIn("Optional parts", self.readmes["alpha"].read_text())
        # A pattern that names no member is a warning, as in cargo; -q hides it.
        status, out, err = varnhold("--workspace", "--exclude", "delta", "--exclude", "beta",
                                    "--exclude", "gamma", cwd=self.root)
        self.assertEqual((status, out, err),
                         (0, WORKSPACE_LISTS["alpha"],
                          "warning: --exclude delta names no member of the workspace\n"))
        self.assertEqual(varnhold("--workspace", "-q", "--exclude", "delta", "--exclude",
                                  "[bg]*", cwd=self.root), (0, WORKSPACE_LISTS["alpha"], ""))
        status, out, err = varnhold("--workspace", "--exclude", "*", cwd=self.root)
        self.assertEqual((status, out), (1, ""))
        self.assertEqual(err, "error: Cargo.toml: --exclude leaves no package to act on\n")

    def test_locked_frozen_offline_reach_cargo_metadata(self):
        log = self.ws.path("cargo-args.log")
        wrapper = self.ws.path("cargo-wrapper")
        cargo = shutil.which("cargo") or self.skipTest("cargo not found")
        wrapper.write_text(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{log}"\n'
                           f'exec "{cargo}" "$@"\n')
        wrapper.chmod(0o755)
        env = {"CARGO": str(wrapper)}
        for flags in [["--locked"], ["--frozen"], ["--offline"],
                      ["--offline", "--locked"]]:
            with self.subTest(flags=flags):
                log.write_text("")
                status, out, err = varnhold("-p", "beta", *flags, cwd=self.root, env=env)
                self.assertEqual((status, out, err), (0, WORKSPACE_LISTS["beta"], ""))
                self.assertEqual(log.read_text(),
                                 f"metadata --no-deps --format-version 1 --manifest-path "
                                 f"{self.root}/Cargo.toml {' '.join(flags)}\n")
        log.write_text("")
        status, _, _ = varnhold("lint", cwd=self.root, env=env)
        self.assertEqual(status, 1)
        self.assertEqual(log.read_text(), "metadata --no-deps --format-version 1 "
                                          f"--manifest-path {self.root}/Cargo.toml\n")
        # A lone package needs no cargo: nothing to pass them to.
        log.write_text("")
        self.assertEqual(varnhold("--locked", "--offline", cwd=self.ws.path("crates/beta"),
                                  env=env), (0, WORKSPACE_LISTS["beta"], ""))
        self.assertEqual(log.read_text(), "")

    def test_quiet_lint_in_a_workspace(self):
        # What every command takes may stand before the command's name too.
        for args in [("lint", "--quiet"), ("-q", "lint"), ("--quiet", "lint", "--workspace"),
                     ("--workspace", "-q", "lint")]:
            with self.subTest(args=args):
                status, out, err = varnhold(*args, cwd=self.root)
                self.assertEqual(status, 1)
                self.assertEqual(out.splitlines(), self.lint_lines(["alpha"]))
                self.assertIn("error: 2 features or optional dependencies have no", err)
        self.assertEqual(varnhold("-p", "beta", "lint", cwd=self.root),
                         (0, "crates/beta/Cargo.toml: every feature and optional dependency "
                             "is documented\n", ""))

    def test_a_name_chooses_that_member_only(self):
        """`-p foo` is foo alone, not also a member whose name begins with
        it; a part of a name is no member; --exclude takes whole names."""
        ws = Crate(self, {"Cargo.toml": '[workspace]\nmembers = ["foo", "foobar"]\n'
                                        'resolver = "2"\n'})
        for name in ["foo", "foobar"]:
            ws.write({f"{name}/Cargo.toml": PACKAGE.replace('"fixture"', f'"{name}"')
                      + f"[features]\n## {name.title()}\n{name} = []\n",
                      f"{name}/src/lib.rs": ""})
        lists = {n: f"* **`{n}`** \u2014  {n.title()}\n" for n in ["foo", "foobar"]}
        for args, out in [(["-p", "foo"], lists["foo"]), (["-pfoobar"], lists["foobar"]),
                          (["--workspace", "--exclude", "foo"], lists["foobar"]),
                          (["lint", "-p", "foo"],
                           "foo/Cargo.toml: every feature and optional dependency is "
                           "documented\n")]:
            with self.subTest(args=args):
                self.assertEqual(varnhold(*args, cwd=ws.dir), (0, out, ""))
        status, out, err = varnhold("-p", "fo", cwd=ws.dir)
        self.assertEqual((status, out), (2, ""))
        self.assertIn("error: package `fo` is not a member of the workspace", err)

    def test_default_members_and_unknown_packages(self):
        ws = Crate(self, {})
        write_workspace(ws.dir, default_members='["crates/beta"]')
        self.assertEqual(varnhold(cwd=ws.dir), (0, WORKSPACE_LISTS["beta"], ""))
        self.assertEqual(varnhold("--workspace", cwd=ws.dir)[1].count("==> "), 3)
        status, out, err = varnhold("-p", "delta", cwd=ws.dir)
        self.assertEqual((status, out), (2, ""))
        self.assertIn(f"error: package `delta` is not a member of the workspace at {ws.dir} "
                      "(its members: `alpha`, `beta`, `gamma`)", err)

    def test_cargo_is_the_one_that_cargo_names(self):
        status, out, err = varnhold(cwd=self.root, env={"CARGO": "/nonexistent/cargo"})
        self.assertEqual((status, out), (1, ""))
        self.assertIn("error: can't run `/nonexistent/cargo`, which lists the members "
                      "of the workspace: No such file or directory (it is the program "
                      "that CARGO names)", err)
        self.ws.write({"Cargo.toml": "[workspace]\nmembers = [\"nowhere\"]\n"})
        status, out, err = varnhold(cwd=self.root)
        self.assertEqual((status, out), (1, ""))
        self.assertIn("error: `cargo metadata` could not list the packages of Cargo.toml; "
                      "its messages are above", err)

    def test_as_cargos_subcommand(self):
        if Path(BINARY).name != "cargo-varnhold":
            self.skipTest("the binary is not cargo-varnhold")
        if shutil.which("cargo") is None:
            self.skipTest("cargo not found")
        env = {"PATH": f"{Path(BINARY).parent}{os.pathsep}{os.environ.get('PATH', '')}"}
        proc = subprocess.run(["cargo", "varnhold", "-p", "beta"], cwd=self.root,
                              env={**os.environ, **env}, capture_output=True)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        self.assertEqual(proc.stdout.decode(), WORKSPACE_LISTS["beta"])
        proc = subprocess.run(["cargo", "varnhold", "lint", "-p", "alpha"], cwd=self.root,
                              env={**os.environ, **env}, capture_output=True)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stdout.decode().splitlines(), self.lint_lines(["alpha"]))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BINARY = os.path.abspath(sys.argv[1])
    PROG = program_name(BINARY)
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
