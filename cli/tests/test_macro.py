#!/usr/bin/env python3
"""The command's list against the macro's own expansion for the same crates.

Usage: test_macro.py BINARY TARGET_DIR

The macro is built once by cargo into TARGET_DIR; each fixture crate is then
compiled by rustc with CARGO_MANIFEST_DIR naming it, as cargo would, and the
program prints what `varnhold!()` expanded to with each set of options. What
lint says cargo has or has not as features is held against `cargo metadata`.
Without cargo and rustc the test is skipped (exit status 77).
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
from pathlib import Path

from fixtures import (EXAMPLE, HIDDEN_SHAPES, IMPLIED, LABEL, NEAR_MISSES, PACKAGE,
                      REAL_SHAPES, Crate, blank_lines_emptied, run, strip_trailing_blanks,
                      write_workspace)

REPO = Path(__file__).resolve().parents[2]
REGISTRY = Path("/usr/share/cargo/registry")
BINARY = TARGET = None

# Where crates.io is out of reach, `cc` (the macro's build dependency) comes
# from Debian's directory registry.
CARGO_CONFIG = (
    ["--offline", "--config", 'source.crates-io.replace-with="vendored"',
     "--config", f"source.vendored.directory={json.dumps(str(REGISTRY))}"]
    if REGISTRY.is_dir()
    else []
)

PACKAGED = PACKAGE.replace('edition = "2021"\n', 'edition = "2021"\nreadme = "README.md"\n')

# name -> (files, feature label or None). Each one is a crate as authors
# write them, or as a registry ships them (Cargo.toml rewritten without
# comments, the author's file kept as Cargo.toml.orig).
FIXTURES = {
    "every kind of documentation": ({"Cargo.toml": EXAMPLE}, None),
    "feature label": ({"Cargo.toml": EXAMPLE}, LABEL),
    "label with the name twice and braces": ({"Cargo.toml": EXAMPLE}, "{{feature}} `{feature}`"),
    "packaged crate": ({
        "Cargo.toml": PACKAGED + '[features]\ndefault = ["std"]\nstd = []\nfast = []\n',
        "Cargo.toml.orig": PACKAGE + "[features]\n#! Flags\ndefault = [\"std\"]\n"
                           "## The standard library\nstd = []\n## Speed\nfast = []\n",
    }, None),
    "undocumented fallback ignored": ({
        "Cargo.toml": PACKAGE + "[features]\n##\nstd = []\n",
        "Cargo.toml.orig": PACKAGE + "[features]\nstd = []\n",
    }, None),
    "nothing documented": ({"Cargo.toml": PACKAGE + "#! Only free text\n[features]\nstd = []\n"}, None),
    "crlf, multi-line values, target tables": ({"Cargo.toml": (
        PACKAGE + "[features]\n"
        "default = [\n  \"a\", # first\n\n  # between\n  'b',\n]\n"
        "## A, over\n##   several lines\na = [\n  \"b\",\n]\n"
        "## B\n\"b\" = []\n"
        "[target.'cfg(unix)'.dependencies]\n"
        "## Unix only\nnix = { version = \"0.27\",\n  optional = true }\n"
        "## Spaced header\n[ target.'cfg(windows)'.dependencies . winapi ]\noptional = true\n"
    ).replace("\n", "\r\n")}, None),
    "markup and non-ASCII": ({"Cargo.toml": PACKAGE + (
        "[features]\n## Uses <b>bold</b>, \"quotes\", a \\ backslash \u2014 and \u00e9\n"
        "fancy = []\n#! Trailing *text* \u2603\n"
    )}, None),
    "this repository's demo crate": (
        {"Cargo.toml": (REPO / "examples" / "demo" / "Cargo.toml").read_text()}
        if (REPO / "examples" / "demo" / "Cargo.toml").is_file() else None, None),
    "error: mixed comments": ({"Cargo.toml": "[features]\n## Fast\n#! Group\nfast = []\n"}, None),
    "error: left over": ({"Cargo.toml": PACKAGE + "[features]\nstd = []\n## Orphan\n"}, None),
    "error: not optional": ({"Cargo.toml": PACKAGE + "[dependencies]\n## Log\nlog = \"0.4\"\n"}, None),
    "error: multi-line message": ({"Cargo.toml": PACKAGE + "## One\n## Two\nname2 = \"x\"\n"}, None),
}
# The lint fixtures shaped like real crates: `dep:` features, renamed
# dependencies, target tables, workspace inheritance.
FIXTURES.update({f"real shape: {name}": ({"Cargo.toml": manifest}, None)
                 for name, (manifest, _) in REAL_SHAPES.items()})
FIXTURES.update({f"hidden shape: {name}": ({"Cargo.toml": manifest}, None)
                 for name, (manifest, _) in HIDDEN_SHAPES.items()})
FIXTURES.update({f"near misses {i}": ({"Cargo.toml": manifest}, None)
                 for i, (manifest, _) in enumerate(NEAR_MISSES)})
FIXTURES.update({
    "defaults through chains": ({"Cargo.toml": IMPLIED}, None),
    "defaults through chains, labelled": ({"Cargo.toml": IMPLIED}, "<{feature}>"),
    # The manifest's own options, under each set of the call's and the
    # command line's.
    "options in [package.metadata.varnhold]": ({"Cargo.toml": IMPLIED + (
        "\n[package.metadata.varnhold]\nenables = true\nfeature_label = '[{feature}]'\n")},
        None),
    "error: a key of [package.metadata.varnhold]": ({"Cargo.toml": PACKAGE + (
        "[package.metadata.varnhold]\nenable = true\n[features]\n## A\na = []\n")}, None),
    "default via a cycle and a weak dependency": ({"Cargo.toml": PACKAGE + (
        "[features]\ndefault = [\"a\"]\n## A\na = [\"b\", \"w?/x\"]\n## B\nb = [\"a\", \"c\"]\n"
        "## C\nc = []\n## Off\noff = [\"c\"]\n[dependencies]\n## W\n"
        "w = { version = \"1\", optional = true }\n")}, None),
})

# The workspace that a member inheriting its dependencies needs for cargo.
INHERITED_FROM = """\
[workspace]
members = ["member"]

[workspace.dependencies]
anyhow = "1"
log = "0.4"
regex = "1"
serde = "1"
tracing = "0.1"
"""

# The command's options and the macro's arguments that give the same list.
OPTION_SETS = [
    ([], ""),
    (["--enables"], "enables = true"),
    (["--implied-defaults"], "implied_defaults = true"),
    (["--enables", "--implied-defaults"], "implied_defaults = true, enables = true"),
]


def macro_args(label, extra):
    args = [] if label is None else [f'feature_label = r##"{label}"##']
    return ", ".join(args + ([extra] if extra else []))

# A manifest that cannot be read: name -> (files, the reason in the Debug form
# of Rust's io::Error that the macro's message carries, the reason in the
# command's message).
UNREADABLE = {
    "no Cargo.toml": ({"src/lib.rs": ""},
                      'message: "No such file or directory"', "No such file or directory"),
    "Cargo.toml is a directory": ({"Cargo.toml/inside": ""},
                                  'message: "Is a directory"', "Is a directory"),
    "Cargo.toml not UTF-8": ({"Cargo.toml": b"[features]\n## \xff\nstd = []\n"},
                             'message: "stream did not contain valid UTF-8"',
                             "line 2 is not valid UTF-8"),
}


def cargo_env():
    env = {k: v for k, v in os.environ.items() if k != "CARGO_MANIFEST_DIR"}
    env["CARGO_TARGET_DIR"] = str(TARGET)
    env["CARGO_TERM_COLOR"] = "never"
    return env


def build_macro():
    """(path of the varnhold proc-macro library, its dependency directory)."""
    base = TARGET / "varnhold-cli-base"
    (base / "src").mkdir(parents=True, exist_ok=True)
    (base / "Cargo.toml").write_text(
        PACKAGE + "[workspace]\n\n[dependencies]\n"
        f"varnhold = {{ path = {json.dumps(str(REPO))} }}\n"
    )
    (base / "src" / "lib.rs").write_text("")
    proc = subprocess.run(
        ["cargo", "build", "--message-format=json", *CARGO_CONFIG],
        cwd=base, env=cargo_env(), capture_output=True,
    )
    if proc.returncode != 0:
        raise RuntimeError("cargo could not build the macro:\n" + proc.stderr.decode())
    for line in proc.stdout.decode().splitlines():
        record = json.loads(line) if line.startswith("{") else {}
        target = record.get("target", {})
        if (record.get("reason") == "compiler-artifact"
                and target.get("name") == "varnhold"
                and "proc-macro" in target.get("kind", [])):
            library = Path(record["filenames"][0])
            return library, library.parent
    raise RuntimeError("cargo built no varnhold proc-macro library")


class MacroAgreementTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.library, cls.deps = build_macro()

    def expand(self, crate_dir, label):
        """The macro's literal value for the crate, or its error message."""
        values, message = self.expand_all(crate_dir, [macro_args(label, "")])
        return (None if values is None else values[0]), message

    def expand_all(self, crate_dir, arguments):
        """The macro's literal values for the crate, one for each of the
        argument lists, from one program; or the first error message."""
        calls = ", ".join(f"varnhold::varnhold!({args})" for args in arguments)
        with tempfile.TemporaryDirectory(prefix="varnhold-cli-rustc-") as tmp:
            src = Path(tmp) / "main.rs"
            src.write_text(f'fn main() {{ for s in [{calls}] {{ print!("{{}}:{{}}", '
                           's.len(), s); } }\n')
            exe = Path(tmp) / "main"
            env = {k: v for k, v in os.environ.items()}
            env["CARGO_MANIFEST_DIR"] = str(crate_dir)
            proc = subprocess.run(
                ["rustc", "--edition=2021", "--error-format=json",
                 "--extern", f"varnhold={self.library}",
                 "-L", f"dependency={self.deps}", "-o", str(exe), str(src)],
                env=env, capture_output=True,
            )
            if proc.returncode != 0:
                for line in proc.stderr.decode().splitlines():
                    if line.startswith("{"):
                        record = json.loads(line)
                        if record.get("level") == "error":
                            return None, record["message"]
                raise AssertionError(proc.stderr.decode())
            out = subprocess.run([str(exe)], capture_output=True, check=True).stdout
            values = []
            while out:
                size, _, out = out.partition(b":")
                values.append(out[:int(size)])
                out = out[int(size):]
            self.assertEqual(len(values), len(arguments))
            return values, None

    def test_the_command_prints_what_the_macro_expands_to(self):
        """With each set of options, byte for byte; and with
        implied_defaults, the JSON's default_via names what the list says."""
        for name, (files, label) in FIXTURES.items():
            if files is None:
                continue
            crate = Crate(self, files)
            values, message = self.expand_all(
                crate.dir, [macro_args(label, extra) for _, extra in OPTION_SETS])
            for i, (options, extra) in enumerate(OPTION_SETS):
                with self.subTest(name, options=options):
                    args = options + ([] if label is None else ["--feature-label", label])
                    proc = subprocess.run([BINARY, *args, str(crate.dir)],
                                          capture_output=True)
                    if message is None:
                        self.assertFalse(name.startswith("error"), "the macro expanded")
                        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
                        self.assertEqual(proc.stdout, values[i])
                    else:
                        self.assertTrue(name.startswith("error"), message)
                        self.assertEqual((proc.returncode, proc.stdout), (1, b""))
                        self.assertTrue(
                            proc.stderr.decode().startswith(f"error: {message}\n  --> "),
                            proc.stderr.decode(),
                        )
            if message is None and label is None:
                with self.subTest(name, check="default_via"):
                    implied = OPTION_SETS.index((["--implied-defaults"], "implied_defaults = true"))
                    self.assert_default_via_as_listed(crate.dir, values[implied].decode())

    def assert_default_via_as_listed(self, crate_dir, listed):
        """The JSON's `default_via` of each entry is the member that the
        macro's list with implied_defaults names for it, or null when it
        names none."""
        proc = subprocess.run([BINARY, "--format", "json", str(crate_dir)],
                              capture_output=True)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        [package] = json.loads(proc.stdout)["packages"]
        items = [line for line in listed.splitlines() if line.startswith("* ")]
        self.assertEqual(len(items), len(package["features"]))
        for item, feature in zip(items, package["features"]):
            via = re.search(r" \*\(enabled by default via `([^`]*)`\)\*", item)
            self.assertEqual(feature["default_via"], via and via[1], item)
            self.assertEqual(feature["default"], " *(enabled by default)*" in item, item)

    def test_lint_agrees_with_cargo_about_features(self):
        """What lint says of cargo's features, against `cargo metadata`, on
        the fixtures: each documented entry is a feature of cargo's unless
        lint says that cargo has none; each feature of cargo's is documented
        or reported as undocumented, unless its name begins with _."""
        manifests = {name: files["Cargo.toml"] for name, (files, _) in FIXTURES.items()
                     if files and not name.startswith("error")
                     and isinstance(files.get("Cargo.toml"), str)
                     and "Cargo.toml.orig" not in files and "[package]" in files["Cargo.toml"]}
        self.assertGreater(len(manifests), 15)
        demo = REPO / "examples" / "demo" / "Cargo.toml"
        for name, manifest in manifests.items():
            with self.subTest(name):
                if demo.is_file() and manifest == demo.read_text():
                    path = demo  # with the path dependencies beside it
                elif "workspace = true" in manifest:
                    crate = Crate(self, {"Cargo.toml": INHERITED_FROM,
                                         "member/Cargo.toml": manifest,
                                         "member/src/lib.rs": ""})
                    path = crate.path("member/Cargo.toml")
                else:
                    crate = Crate(self, {"Cargo.toml": manifest, "src/lib.rs": ""})
                    path = crate.path("Cargo.toml")
                features, error = self.cargo_features(path)
                if features is None:
                    self.skipTest(f"cargo cannot read the manifest: {error}")
                self.assert_lint_agrees_with_cargo(path, features)

    def cargo_features(self, manifest):
        """The features that cargo makes for a manifest, or None and cargo's
        reason when it cannot read it."""
        proc = subprocess.run(["cargo", "metadata", "--no-deps", "--format-version", "1",
                               "--offline", "--manifest-path", str(manifest)],
                              capture_output=True, env=cargo_env())
        if proc.returncode != 0:
            reason = [line for line in proc.stderr.decode().splitlines() if line.strip()]
            return None, reason[-1] if reason else f"status {proc.returncode}"
        [package] = [p for p in json.loads(proc.stdout)["packages"]
                     if Path(p["manifest_path"]) == Path(manifest)]
        return set(package["features"]) - {"default"}, None

    def lint_json(self, manifest):
        proc = subprocess.run([BINARY, "lint", "--format", "json", "--manifest-path",
                               str(manifest)], capture_output=True)
        self.assertEqual(proc.stderr, b"")
        findings = json.loads(proc.stdout)["findings"]
        errors = [f for f in findings if f["level"] == "error"]
        self.assertEqual(proc.returncode, 1 if errors else 0)
        return findings

    def assert_lint_agrees_with_cargo(self, manifest, features):
        findings = self.lint_json(manifest)
        if any(f["kind"] == "manifest-error" for f in findings):
            return
        proc = subprocess.run([BINARY, "--format", "json", "--manifest-path", str(manifest)],
                              capture_output=True)
        [package] = json.loads(proc.stdout)["packages"]
        documented = {f["name"] for f in package["features"]}
        missing = {f["name"] for f in findings
                   if f["kind"] in ("not-optional", "hidden-dependency")}
        undocumented = {f["name"] for f in findings
                        if f["kind"] in ("undocumented-feature", "undocumented-dependency")}
        self.assertEqual(documented - missing, documented & features, "listed, no feature")
        self.assertEqual(missing & features, set(), "said to be missing")
        self.assertEqual(undocumented - features, set(), "reported, not a feature")
        self.assertEqual({f for f in features - documented if not f.startswith("_")},
                         undocumented, "features of cargo's")

    def test_both_stop_at_a_manifest_that_cannot_be_read(self):
        """The macro keeps Rust's rendering of the error; the command names
        the file and the reason plainly."""
        for name, (files, macro_reason, reason) in UNREADABLE.items():
            with self.subTest(name):
                crate = Crate(self, files)
                value, message = self.expand(crate.dir, None)
                self.assertIsNone(value)
                self.assertTrue(message.startswith("Can't open Cargo.toml: "), message)
                self.assertIn(macro_reason, message)
                self.assertEqual(
                    run(BINARY, crate.dir),
                    (1, "", f"error: can't read {crate.dir}/Cargo.toml: {reason}\n"),
                )

    def test_real_manifests_of_the_debian_registry(self):
        """Every crate of Debian's registry here, as shipped (often without
        comments, which gives the fixed text; then at least the two agree)."""
        crates = sorted(p.parent for p in REGISTRY.glob("*/Cargo.toml"))
        if not crates:
            self.skipTest(f"no crates in {REGISTRY}")
        # Lines that could be near misses at all: `##` or `#!` with no blank
        # after it. Lint may warn on these only.
        candidate = re.compile(r"^\s*#[#!][^ \r\n]")
        unread, near_misses, errors, findings = [], 0, 0, 0
        for crate in crates:
            manifest = crate / "Cargo.toml"
            values, message = self.expand_all(crate, [extra for _, extra in OPTION_SETS])
            for i, (options, _) in enumerate(OPTION_SETS):
                with self.subTest(crate.name, options=options):
                    proc = subprocess.run([BINARY, *options, "--manifest-path", str(manifest)],
                                          capture_output=True)
                    if message is None:
                        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
                        self.assertEqual(proc.stdout, values[i])
                    else:
                        self.assertTrue(proc.stderr.decode().startswith(f"error: {message}\n"))
            with self.subTest(crate.name, check="lint"):
                found = self.lint_json(manifest)
                findings += len(found)
                # A manifest error exactly where the macro gives one.
                self.assertEqual([f["message"] for f in found if f["kind"] == "manifest-error"],
                                 [] if message is None else [message])
                errors += message is not None
                lines = manifest.read_text().splitlines()
                for f in found:
                    if f["kind"] == "near-miss-marker":
                        near_misses += 1
                        self.assertRegex(lines[f["line"] - 1], candidate)
                features, _ = self.cargo_features(manifest)
                if features is None:
                    unread.append(crate.name)
                else:
                    self.assert_lint_agrees_with_cargo(manifest, features)
        print(f"\n  compared {len(crates)} crates of {REGISTRY} with {len(OPTION_SETS)} sets "
              f"of options; lint: {findings} findings, {errors} manifest errors, "
              f"{near_misses} near misses; checked against cargo metadata: "
              f"{len(crates) - len(unread)}, skipped (cargo could not read them): "
              f"{len(unread)} {unread}", file=sys.stderr)

    def test_generated_workspace(self):
        """A virtual workspace, from its root and from a member's src/."""
        root = Path(tempfile.mkdtemp(prefix="varnhold-cli-ws-"))
        self.addCleanup(shutil.rmtree, root)
        findings = write_workspace(root)
        lists = {}
        for name in findings:
            member = root / "crates" / name
            value, message = self.expand(member, None)
            self.assertIsNone(message, name)
            lists[name] = value.decode()
            for args, cwd in [(["-p", name], root), ([], member / "src")]:
                with self.subTest(name=name, args=args, cwd=cwd):
                    proc = subprocess.run([BINARY, *args], cwd=cwd, capture_output=True)
                    self.assertEqual((proc.returncode, proc.stderr), (0, b""))
                    self.assertEqual(proc.stdout, value)

        # lint: the true findings and no others, from the root and inside.
        def lint_lines(names, prefix):
            return [f"{prefix}{n}/Cargo.toml:{line}: {text} (package `{n}`)"
                    for n in names for line, text in findings[n]]

        status, out, _ = run(BINARY, "lint", cwd=root)
        self.assertEqual(status, 1)
        self.assertEqual([l for l in out.splitlines() if "every feature" not in l],
                         lint_lines(findings, "crates/"))
        for name in findings:
            status, out, _ = run(BINARY, "lint", cwd=root / "crates" / name / "src")
            self.assertEqual(status, 1 if findings[name] else 0, name)
            self.assertEqual([l for l in out.splitlines() if "every feature" not in l],
                             lint_lines([name], f"{root}/crates/"))

        # sync, then an editor strips trailing blanks: still current.
        status, out, err = run(BINARY, "sync", cwd=root)
        self.assertEqual((status, err), (0, ""))
        readmes = {"alpha": root / "crates/alpha/README.md",
                   "beta": root / "crates/beta/docs/README.md"}
        for name, readme in readmes.items():
            text = readme.read_text()
            self.assertIn("<!-- varnhold:begin -->\n" + blank_lines_emptied(lists[name])
                          + "<!-- varnhold:end -->", text)
            readme.write_text(strip_trailing_blanks(text))
        for cwd in [root, root / "crates/beta/src"]:
            status, out, err = run(BINARY, "sync", "--check", cwd=cwd)
            self.assertEqual((status, err), (0, ""), out)

        # JSON: valid, an entry per member, and everything the list shows.
        status, out, err = run(BINARY, "--format", "json", cwd=root)
        self.assertEqual((status, err), (0, ""))
        packages = json.loads(out)["packages"]
        self.assertEqual([p["name"] for p in packages], list(findings))
        for package in packages:
            listed = lists[package["name"]]
            lines = listed.splitlines()
            items = [i for i, line in enumerate(lines) if line.startswith("* ")]
            features = package["features"]
            self.assertEqual(len(features), len(items), package["name"])
            for f in features:
                self.assertIn(f"* **`{f['name']}`**", listed)
                for piece in [f["doc"], f["top_doc"]]:
                    for line in piece.splitlines():
                        self.assertIn(line, listed)
            after_last = "\n".join(lines[items[-1] + 1:] if items else lines)
            for line in package["end_doc"].splitlines():
                self.assertIn(line, after_last)
        self.assertEqual(packages[1]["end_doc"], "More may follow.")


# A crate whose own docs are the macro's expansion, and whose modules and
# items hold the same list synced into their doc comments, in each way an
# author writes one. The manifest has free text with an indented code
# block, a line of three leading blanks, a fenced block and a heading;
# multi-line comments with a bare `##`; features on by default.
RUSTDOC_MANIFEST = """\
[package]
name = "varnhold-rustdoc-fixture"
version = "0.1.0"
edition = "2021"

[workspace]

[features]
default = ["std", "json"]
#! Feature flags of this crate.
#!
#!     let indented = "a code block";
#!
#!   Three blanks: still a paragraph.
## Use the standard library
std = []
## Read and write JSON
##
## Needs an allocator:
##   two blanks more, and a `code span`.
json = ["std"]
##
raw = []

#! ### Experimental
#!
#! ```
#! let fenced = "code";
#! ```
## Faster, less exact arithmetic,
## over two lines
fast-math = []

#! More features may follow.

[dependencies]
varnhold = { path = %s }
""" % json.dumps(str(REPO))

RUSTDOC_LABEL = '<span class="stab portability"><code>{feature}</code></span>'

RUSTDOC_LIB = """\
#![doc = varnhold::varnhold!()]

pub mod spaced;
pub mod tight;
pub mod nested;
pub mod item;
pub mod crlf;
pub mod labelled;
pub mod shifted;

#[doc = varnhold::varnhold!(feature_label = r#"%s"#)]
pub struct Labelled;
""" % RUSTDOC_LABEL

# file -> (its text before sync, the page of its docs, sync's extra arguments)
RUSTDOC_SYNCED = {
    "src/spaced.rs": ("//! The list after `//! `.\n//!\n//! <!-- varnhold:begin -->\n"
                      "//! <!-- varnhold:end -->\n//!\n//! After the list.\n",
                      "spaced/index.html", []),
    "src/tight.rs": ("//!The list after `//!`.\n//!\n//!<!-- varnhold:begin -->\n"
                     "//!<!-- varnhold:end -->\n", "tight/index.html", []),
    "src/nested.rs": ("//! A module with another inside.\n\npub mod inner {\n"
                      "    //! <!-- varnhold:begin -->\n    //! <!-- varnhold:end -->\n\n"
                      "    pub fn f() {}\n}\n", "nested/inner/index.html", []),
    "src/item.rs": ("//! An item's docs.\n\n/// The list after `/// `.\n///\n"
                    "/// <!-- varnhold:begin -->\n/// <!-- varnhold:end -->\n"
                    "pub struct Synced;\n", "item/struct.Synced.html", []),
    "src/crlf.rs": ("//! CR LF lines.\r\n//!\r\n//! <!-- varnhold:begin -->\r\n"
                    "//! <!-- varnhold:end -->\r\n", "crlf/index.html", []),
    "src/labelled.rs": ("//! With a label.\n\n/// <!-- varnhold:begin -->\n"
                        "/// <!-- varnhold:end -->\npub struct Synced;\n",
                        "labelled/struct.Synced.html", ["--feature-label", RUSTDOC_LABEL]),
}


def top_docs(page):
    """The HTML of the docs at the top of a rustdoc page."""
    found = re.search(r'<div class="docblock">(.*?)</div></details>', page, re.S)
    assert found, "no top docs on the page"
    return found.group(1).strip()


def between_markers(page):
    """The HTML that rustdoc made of the lines between the marker lines."""
    found = re.search(r"<!-- varnhold:begin -->(.*?)<!-- varnhold:end -->", page, re.S)
    assert found, "no varnhold section on the page"
    return found.group(1).strip()


class RustdocAgreementTest(unittest.TestCase):
    """The list synced into doc comments renders as the macro's expansion
    does, in rustdoc's own HTML."""

    def test_synced_doc_comments_render_as_the_macro(self):
        crate = Crate(self, {"Cargo.toml": RUSTDOC_MANIFEST, "src/lib.rs": RUSTDOC_LIB,
                             "src/shifted.rs": ""})
        crate.write({name: text.encode() for name, (text, _, _) in RUSTDOC_SYNCED.items()})
        for name, (_, _, args) in RUSTDOC_SYNCED.items():
            status, out, err = run(BINARY, "sync", *args, name, cwd=crate.dir)
            self.assertEqual((status, err), (0, ""), name)
            self.assertEqual(out, f"{name}: feature list updated from Cargo.toml\n")
        self.assertIn(b"\r\n//!   Needs an allocator:\r\n",
                      crate.path("src/crlf.rs").read_bytes())
        # The control: one blank more on each line of the list than sync
        # writes, which rustdoc does not take off, so the page must differ.
        spaced = crate.path("src/spaced.rs").read_text()
        head, rest = spaced.split("//! <!-- varnhold:begin -->\n")
        inner, tail = rest.split("//! <!-- varnhold:end -->\n")
        crate.write({"src/shifted.rs": head + "//! <!-- varnhold:begin -->\n"
                     + inner.replace("//! ", "//!  ") + "//! <!-- varnhold:end -->\n" + tail})

        proc = subprocess.run(["cargo", "doc", "--no-deps", *CARGO_CONFIG], cwd=crate.dir,
                              env=cargo_env(), capture_output=True)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        docs = TARGET / "doc" / "varnhold_rustdoc_fixture"
        expansion = top_docs((docs / "index.html").read_text())
        labelled = top_docs((docs / "struct.Labelled.html").read_text())
        # The pages hold the whole list: a fault cannot hide in a part that
        # is not compared.
        for piece in ["<p>Feature flags of this crate.</p>", "indented", "<pre",
                      "<p>Three blanks: still a paragraph.</p>", "<li>", "Needs an allocator:",
                      "Experimental", "fenced", "over two lines",
                      "<p>More features may follow.</p>"]:
            self.assertIn(piece, expansion)
        self.assertIn('<span class="stab portability"><code>json</code></span>', labelled)
        for name, (_, page, args) in RUSTDOC_SYNCED.items():
            with self.subTest(name):
                self.assertEqual(between_markers((docs / page).read_text()),
                                 labelled if args else expansion)
        self.assertNotEqual(between_markers((docs / "shifted/index.html").read_text()),
                            expansion)

        # --check: current, then out of date after a `##` edit.
        for name, (_, _, args) in RUSTDOC_SYNCED.items():
            self.assertEqual(run(BINARY, "sync", "--check", *args, name, cwd=crate.dir),
                             (0, f"{name}: the feature list is up to date\n", ""))
        crate.write({"Cargo.toml": RUSTDOC_MANIFEST.replace("## Use the standard library",
                                                            "## Uses the standard library")})
        status, diff, err = run(BINARY, "sync", "--check", "src/item.rs", cwd=crate.dir)
        self.assertEqual(status, 1)
        self.assertIn("\n+/// * **`std`** *(enabled by default)* \u2014  Uses the standard "
                      "library\n", diff)
        self.assertIn("src/item.rs: the feature list is out of date", err)



if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    missing = [tool for tool in ("cargo", "rustc") if shutil.which(tool) is None]
    if missing:
        print(f"SKIPPED: {' and '.join(missing)} not found; the list cannot be "
              "compared with the macro's expansion here")
        sys.exit(77)
    BINARY = os.path.abspath(sys.argv[1])
    TARGET = Path(sys.argv[2]).resolve()
    TARGET.mkdir(parents=True, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=2)
