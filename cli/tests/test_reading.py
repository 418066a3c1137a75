#!/usr/bin/env python3
"""Manifests that cargo loads, read as TOML reads them.

Usage: test_reading.py BINARY TARGET_DIR

One table of manifests, each with the list (or the one message) that the
command prints for it, written from the rules: strings of the four kinds
holding quotes, `#`, brackets, braces, `=` and backslashes wherever a
manifest has strings; bare, quoted and dotted keys; quoted table names; the
forms of an optional dependency; the choice of Cargo.toml.orig. Every row
is loaded by `cargo metadata` first, so each is a manifest that cargo
accepts; a few go through the real macro too, built into TARGET_DIR (the
folder that test_macro.py builds it in). Then the packaged crate, as
`cargo package` writes it, and the manifests of published crates in
tests/data/registry. All fixtures are written into one temporary folder.
"""

import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean

import test_macro  # noqa: E402  (the macro's build and cargo's settings)

REPO = Path(__file__).resolve().parents[2]
REGISTRY_DATA = REPO / "tests" / "data" / "registry"
BINARY = None
NOTHING = "*No documented features in Cargo.toml*"


def pkg(extra=""):
    return '[package]\nname = "row"\nversion = "0.1.0"\nedition = "2021"\n' + extra


def item(name, text, default=False):
    return (f"* **`{name}`**" + (" *(enabled by default)*" if default else "")
            + f" \u2014  {text}\n")


# The crates that the rows' path dependencies name: folder -> manifest.
# Two folders hold every mark that a path can: `w` with an apostrophe, for
# the strings that can hold one, `v` without, for literal strings.
W_DIR = "w' \" # [ ] { } = \\"
V_DIR = "v\" # [ ] { } = \\"
TINY_FEATURES = '[features]\nno-optional = []\noptional = []\nfeat = []\n'
DEPENDENCIES = {
    "tiny": 'tiny', "optional-tiny": 'tiny2', "optional-pkg": 'optional-pkg',
    W_DIR: "weird", V_DIR: "weird",
}

FAST = item("fast", "Fast, before the noise", default=True)
TINY = item("tiny", "Tiny, after the noise")
WEIRD = item("weird", "Weird, its path full of marks")


def skeleton(package="", middle="", dependency=""):
    """A documented feature, the noise, a documented dependency."""
    return (pkg(package) + '\n[features]\ndefault = ["fast"]\n## Fast, before the noise\n'
            'fast = []\n\n' + middle + '\n[dependencies]\n' + dependency
            + '## Tiny, after the noise\ntiny = { path = "../tiny", optional = true }\n')


# Each kind of string holding every mark that it can hold, on one line and,
# for the multi-line kinds, over lines that look like documentation, free
# text, headers and keys; and the path of a crate in a folder so named.
ONE_LINE = {
    "basic": r'''"' \" # [ ] { } = \\"''',
    "literal": r"""'" # [ ] { } = \'""",
    "multi-line basic": r'''"""' " # [ ] { } = \\"""''',
    "multi-line literal": r"""'''x' " # [ ] { } = \'''""",
}
LINES = ("\n## Not documentation\n#! Not free text\n# plain\n[features]\n"
         "x = [ ' \" # ] } \\\n")
OVER_LINES = {
    "basic": ONE_LINE["basic"],
    "literal": ONE_LINE["literal"],
    "multi-line basic": '"""' + LINES.replace("\\", "\\\\") + '"""',
    "multi-line literal": "'''" + LINES + "'''",
}
PATHS = {
    "basic": '"../' + W_DIR.replace("\\", "\\\\").replace('"', '\\"') + '"',
    "literal": "'../" + V_DIR + "'",
    "multi-line basic": '"""../' + W_DIR.replace("\\", "\\\\") + '"""',
    "multi-line literal": "'''../" + W_DIR + "'''",
}


def string_rows():
    rows = []
    for kind in ONE_LINE:
        one, over = ONE_LINE[kind], OVER_LINES[kind]
        meta = "[package.metadata.noise]\n"
        rows += [
            (f"{kind} string in authors", {"Cargo.toml": skeleton(f"authors = [{one}]\n")},
             FAST + TINY),
            (f"{kind} string in description",
             {"Cargo.toml": skeleton(f"description = {over}\n")}, FAST + TINY),
            (f"{kind} string in keywords",
             {"Cargo.toml": skeleton(f"keywords = [{one}, 'b']\n")}, FAST + TINY),
            (f"{kind} string in metadata",
             {"Cargo.toml": skeleton(middle=f"{meta}s = {over}\nt = {one} # ] {{\n")},
             FAST + TINY),
            (f"{kind} strings in an array over lines",
             {"Cargo.toml": skeleton(middle=f"{meta}list = [\n  {over}, # ] }}\n\n"
                                            f"  # {one}\n  {one},\n]\n")},
             FAST + TINY),
            (f"{kind} string as a dependency's path",
             {"Cargo.toml": skeleton(dependency="## Weird, its path full of marks\n"
                                     f"weird = {{ path = {PATHS[kind]}, optional = true }}\n")},
             FAST + WEIRD + TINY),
        ]
    rows.append(("strings of every kind in [features] values", {"Cargo.toml": pkg() + """
[features]
## Fast
fast = [
  "std",      # ]
  'alloc',    # [
  \"\"\"dep:tiny\"\"\", '''tiny/feat''', # }
]
## Std
std = []
## Alloc
alloc = []

[dependencies]
tiny = { path = "../tiny", optional = true }
"""}, item("fast", "Fast") + item("std", "Std") + item("alloc", "Alloc")))
    return rows


DOCUMENTED_ORIG = pkg() + "\n[features]\n## From the original\nfast = []\n"
FROM_ORIG = item("fast", "From the original")
FAST_ONLY = "\n[features]\n## Fast\nfast = []\n"

# name -> (files, the list, or ("error", message)); rows whose name ends in
# "(macro)" go through the real macro too.
ROWS = string_rows() + [
    ("apostrophe in authors (macro)",
     {"Cargo.toml": pkg('authors = ["The crate\'s authors"]\n') + FAST_ONLY},
     item("fast", "Fast")),
    ("apostrophe in authors, then a multi-line literal array",
     {"Cargo.toml": pkg('authors = ["The crate\'s authors"]\n')
      + "\n[package.metadata.x]\nbar = [\n  'foo',\n]\n" + FAST_ONLY},
     item("fast", "Fast")),
    ("keywords c# and f# (macro)",
     {"Cargo.toml": pkg("keywords = ['c#', 'f#']\n") + FAST_ONLY}, item("fast", "Fast")),
    ("a shell line in a literal string",
     {"Cargo.toml": pkg("\n[package.metadata.scripts]\nrun = ['echo \"$X\" # c']\n")
      + FAST_ONLY}, item("fast", "Fast")),
    ("release replacements with ## in a literal string",
     {"Cargo.toml": pkg("\n[package.metadata.release]\npre-release-replacements = [\n"
                        "  {file='CHANGELOG.md', search='## \\[Unreleased\\]', "
                        "replace='## [{{version}}]'},\n]\n") + FAST_ONLY},
     item("fast", "Fast")),
    ("sep = '}'", {"Cargo.toml": pkg("\n[package.metadata.x]\nsep = '}'\n") + FAST_ONLY},
     item("fast", "Fast")),
    ("open = '[' and later features = [']'] above a documented dependency",
     {"Cargo.toml": pkg("\n[package.metadata.docs]\nopen = '['\n") + FAST_ONLY
      + "\n[package.metadata.docs.rs]\nfeatures = [']']\n\n[dependencies]\n## Tiny\n"
        'tiny = { path = "../tiny", optional = true }\n'},
     item("fast", "Fast") + item("tiny", "Tiny")),
    ('description = """C# bindings"""',
     {"Cargo.toml": pkg('description = """C# bindings"""\n') + FAST_ONLY},
     item("fast", "Fast")),
    ('a real ## line after """C# bindings""" wins over the .orig (macro)',
     {"Cargo.toml": pkg('description = """C# bindings"""\n') + FAST_ONLY,
      "Cargo.toml.orig": DOCUMENTED_ORIG}, item("fast", "Fast")),
    ("quote = '\"\"\"', beside a documented .orig",
     {"Cargo.toml": pkg("\n[package.metadata.x]\nquote = '\"\"\"'\n") + FAST_ONLY,
      "Cargo.toml.orig": DOCUMENTED_ORIG}, item("fast", "Fast")),
    ('k = ["""a""", "b\\\\c"]',
     {"Cargo.toml": pkg('\n[package.metadata.x]\nk = ["""a""", "b\\\\c"]\n') + FAST_ONLY},
     item("fast", "Fast")),
    ("'foo' = [] with default = [\"foo\"] (macro)",
     {"Cargo.toml": pkg() + "\n[features]\ndefault = [\"foo\"]\n## Foo\n'foo' = []\n"},
     item("foo", "Foo", default=True)),
    ("closing quotes: one or two of them are text",
     {"Cargo.toml": pkg('\n[package.metadata.x]\na = """x""""\nb = \'\'\'y\'\'\'\'\'\n'
                        'c = """\n## inside\n"""""\n') + FAST_ONLY},
     item("fast", "Fast")),
    # The probe.
    ("probe: ## in a ''' description of Cargo.toml, the .orig wins (macro)",
     {"Cargo.toml": pkg("description = '''\nA tool.\n## Usage\nCall it.\n'''\n")
      + "\n[features]\nfast = []\n", "Cargo.toml.orig": DOCUMENTED_ORIG}, FROM_ORIG),
    ("probe: ## note inside a multi-line array of Cargo.toml, the .orig wins",
     {"Cargo.toml": pkg('include = [\n## note\n  "src/**",\n]\n')
      + "\n[features]\nfast = []\n", "Cargo.toml.orig": DOCUMENTED_ORIG}, FROM_ORIG),
    ("## note inside a multi-line default list documents nothing",
     {"Cargo.toml": pkg() + '\n[features]\ndefault = [\n  ## note\n  "fast",\n]\n'
                            "## Fast\nfast = []\n"}, item("fast", "Fast", default=True)),
    # Keys.
    ("bare, double-quoted and single-quoted feature names",
     {"Cargo.toml": pkg() + '\n[features]\n## Bare\nbare = []\n## Basic\n"basic" = []\n'
                            "## Literal\n'literal' = []\n"},
     item("bare", "Bare") + item("basic", "Basic") + item("literal", "Literal")),
    ("dotted features.foo at the root (macro)",
     {"Cargo.toml": '## Foo\nfeatures.foo = []\nfeatures.default = ["foo"]\n\n' + pkg()},
     item("foo", "Foo", default=True)),
    ("## above tiny.path, tiny.optional below (macro)",
     {"Cargo.toml": pkg() + '\n[dependencies]\n## Tiny\ntiny.path = "../tiny"\n'
                            "tiny.optional = true\n"}, item("tiny", "Tiny")),
    ("## above tiny.optional",
     {"Cargo.toml": pkg() + '\n[dependencies]\ntiny.path = "../tiny"\n## Tiny\n'
                            "tiny.optional = true\n"}, item("tiny", "Tiny")),
    ("## above tiny.path, not optional",
     {"Cargo.toml": pkg() + '\n[dependencies]\n## Tiny\ntiny.path = "../tiny"\n'},
     ("error", "Dependency tiny is not an optional dependency")),
    # Table names.
    ('[dependencies."tiny"] (macro)',
     {"Cargo.toml": pkg() + '\n## Tiny\n[dependencies."tiny"]\npath = "../tiny"\n'
                            "optional = true\n"}, item("tiny", "Tiny")),
    ('["features"]', {"Cargo.toml": pkg() + '\n["features"]\n## Fast\nfast = []\n'},
     item("fast", "Fast")),
    ("[target.'cfg(target_os = \"a]b\")'.dependencies] (macro)",
     {"Cargo.toml": pkg() + "\n[target.'cfg(target_os = \"a]b\")'.dependencies]\n## Tiny\n"
                            'tiny = { path = "../tiny", optional = true }\n'},
     item("tiny", "Tiny")),
    ('"a=b" = "["',
     {"Cargo.toml": pkg('\n[package.metadata.x]\n"a=b" = "["\n') + FAST_ONLY},
     item("fast", "Fast")),
    # Dependency forms.
    ("own table, documented at its header",
     {"Cargo.toml": pkg() + '\n## Tiny\n[dependencies.tiny]\npath = "../tiny"\n'
                            "optional = true\n"}, item("tiny", "Tiny")),
    ("own table, ## above its optional key",
     {"Cargo.toml": pkg() + '\n[dependencies.tiny]\npath = "../tiny"\n## Tiny\n'
                            "optional = true\n"},
     ("error", 'Comment cannot be associated with a feature: "Tiny"')),
    ('"optional" in the path first',
     {"Cargo.toml": pkg() + '\n[dependencies]\n## Tiny2\n'
                            'tiny2 = { path = "../optional-tiny", optional = true }\n'},
     item("tiny2", "Tiny2")),
    ('"optional" in the package first',
     {"Cargo.toml": pkg() + '\n[dependencies]\n## Op\nop = { package = "optional-pkg", '
                            'path = "../optional-pkg", optional = true }\n'},
     item("op", "Op")),
    ('"optional" in the feature list first',
     {"Cargo.toml": pkg() + '\n[dependencies]\n## Tiny\ntiny = { path = "../tiny", '
                            'features = ["no-optional"], optional = true }\n'},
     item("tiny", "Tiny")),
    ('"optional" = true, quoted',
     {"Cargo.toml": pkg() + '\n[dependencies]\n## Tiny\n'
                            'tiny = { path = "../tiny", "optional" = true }\n'},
     item("tiny", "Tiny")),
    ('"optional" only as a feature of the dependency',
     {"Cargo.toml": pkg() + '\n[dependencies]\n## Tiny\n'
                            'tiny = { path = "../tiny", features = ["optional"] }\n'},
     ("error", "Dependency tiny is not an optional dependency")),
    ("a table over lines, optional on its last line",
     {"Cargo.toml": pkg() + '\n[dependencies]\n## Tiny\ntiny = { path = "../tiny",\n'
                            '  features = [\n    "feat", # ]\n  ], optional = true }\n'},
     item("tiny", "Tiny")),
]


def write_dependencies(root):
    for folder, name in DEPENDENCIES.items():
        (root / folder / "src").mkdir(parents=True, exist_ok=True)
        (root / folder / "Cargo.toml").write_text(
            f'[package]\nname = "{name}"\nversion = "0.1.0"\nedition = "2021"\n\n'
            + TINY_FEATURES)
        (root / folder / "src" / "lib.rs").write_text("")


def write_crate(directory, files):
    (directory / "src").mkdir(parents=True, exist_ok=True)
    (directory / "src" / "lib.rs").write_text("")
    for rel, content in files.items():
        (directory / rel).write_bytes(content.encode("utf-8"))


def cargo_loads(manifest):
    """None when `cargo metadata` loads the manifest, else cargo's words."""
    proc = subprocess.run(["cargo", "metadata", "--no-deps", "--format-version", "1",
                           "--offline", "--manifest-path", str(manifest)],
                          capture_output=True, env=test_macro.cargo_env())
    return None if proc.returncode == 0 else proc.stderr.decode()


def command(directory):
    proc = subprocess.run([BINARY, str(directory)], capture_output=True)
    return proc.returncode, proc.stdout.decode(), proc.stderr.decode()


def check(test, got, expected):
    """The command's (status, out, err) against a list or ("error", message)."""
    if isinstance(expected, tuple):
        status, out, err = got
        test.assertEqual((status, out), (1, ""), err)
        test.assertTrue(err.startswith(f"error: {expected[1]}\n"), err)
    else:
        test.assertEqual(got, (0, expected, ""))


class ReadingTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="varnhold-reading-"))
        write_dependencies(cls.tmp)
        cls.library, cls.deps = test_macro.build_macro()
        cls.expander = test_macro.MacroAgreementTest("test_generated_workspace")
        cls.expander.library, cls.expander.deps = cls.library, cls.deps

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def expand(self, directory):
        """The macro's literal, or ("error", its message)."""
        value, message = self.expander.expand(directory, None)
        return ("error", message) if value is None else value.decode()

    def test_manifests_that_cargo_loads(self):
        names = [name for name, _, _ in ROWS]
        self.assertEqual(len(names), len(set(names)), "row names are unique")
        dirs = []
        for i, (name, files, _) in enumerate(ROWS):
            d = self.tmp / f"row{i:02}"
            write_crate(d, files)
            dirs.append(d)

        def one(i):
            name, _, expected = ROWS[i]
            macro = self.expand(dirs[i]) if name.endswith("(macro)") else None
            return cargo_loads(dirs[i] / "Cargo.toml"), command(dirs[i]), macro

        with concurrent.futures.ThreadPoolExecutor(min(8, os.cpu_count() or 2)) as pool:
            results = list(pool.map(one, range(len(ROWS))))
        failed = []
        for (name, files, expected), (cargo, got, macro) in zip(ROWS, results):
            with self.subTest(name):
                self.assertIsNone(cargo, "cargo does not load the row")
                try:
                    check(self, got, expected)
                    if macro is not None:
                        self.assertEqual(macro, expected, "the macro")
                except AssertionError:
                    failed.append(name)
                    raise
        print(f"\n  {len(ROWS)} rows, {sum(n.endswith('(macro)') for n in names)} through "
              f"the macro; failing: {len(failed)}", file=sys.stderr)
        for name in failed:
            print(f"    {name}", file=sys.stderr)

    def test_packaged_crate_with_a_description_over_lines(self):
        """`cargo package` rewrites Cargo.toml without comments and keeps the
        author's as Cargo.toml.orig; the ## line of the description, inside
        a string, must not make the rewritten file count as documented."""
        d = self.tmp / "packaged"
        write_crate(d, {"Cargo.toml": (
            '[package]\nname = "packaged"\nversion = "0.1.0"\nedition = "2021"\n'
            'license = "MIT"\n'
            'description = """\nA crate for C:\\\\Windows paths.\n## Usage\nCall it."""\n\n'
            '[features]\ndefault = ["std"]\n## The standard library\nstd = []\n'
            "## Faster paths\nfast = []\n")})
        proc = subprocess.run(["cargo", "package", "--no-verify", "--allow-dirty",
                               *test_macro.CARGO_CONFIG], cwd=d, capture_output=True,
                              env=test_macro.cargo_env())
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        [crate] = (Path(test_macro.TARGET) / "package").glob("packaged-0.1.0.crate")
        unpacked = self.tmp / "unpacked"
        with tarfile.open(crate) as tar:
            tar.extractall(unpacked, filter="data")
        root = unpacked / "packaged-0.1.0"
        shipped = (root / "Cargo.toml").read_text()
        self.assertIn("## Usage", shipped)
        self.assertNotIn("## The standard library", shipped)
        self.assertTrue((root / "Cargo.toml.orig").is_file())
        expected = (item("std", "The standard library", default=True)
                    + item("fast", "Faster paths"))
        self.assertEqual(command(root), (0, expected, ""))
        self.assertEqual(self.expand(root), expected)

    def test_published_crates(self):
        """As shipped, nothing documented and no error; with a `## doc` line
        above one entry, that entry."""
        above = {
            "atomic": ("std = []", item("std", "doc")),
            "hashbrown": ("raw = []", item("raw", "doc")),
            "lock_api": ("arc_lock = []", item("arc_lock", "doc")),
            "os_pipe": ("io_safety = []", item("io_safety", "doc")),
            "parking_lot": ("send_guard = []", item("send_guard", "doc")),
            "parking_lot_core": ("nightly = []", item("nightly", "doc")),
            # No features: its dependency's own table, documented at the header.
            "signal-hook-registry": ("[dependencies.libc]", item("libc", "doc")),
        }
        self.assertEqual(sorted(above), sorted(p.name for p in REGISTRY_DATA.iterdir()
                                               if p.is_dir()))
        for name, (line, expected) in above.items():
            shipped = (REGISTRY_DATA / name / "Cargo.toml").read_text()
            self.assertEqual(shipped.count(f"\n{line}\n"), 1, name)
            for how, text, want in [
                ("as shipped", shipped, NOTHING),
                ("documented", shipped.replace(f"\n{line}\n", f"\n## doc\n{line}\n"), expected),
            ]:
                with self.subTest(name, how=how):
                    d = self.tmp / "registry" / how.replace(" ", "-") / name
                    write_crate(d, {"Cargo.toml": text})
                    self.assertEqual(command(d), (0, want, ""))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    missing = [tool for tool in ("cargo", "rustc") if shutil.which(tool) is None]
    if missing:
        print(f"SKIPPED: {' and '.join(missing)} not found; the manifests cannot be "
              "loaded by cargo here")
        sys.exit(77)
    BINARY = os.path.abspath(sys.argv[1])
    test_macro.BINARY = BINARY
    test_macro.TARGET = Path(sys.argv[2]).resolve()
    test_macro.TARGET.mkdir(parents=True, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=2)
