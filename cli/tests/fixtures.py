"""Manifests and helpers shared by the command's tests."""

import os
import subprocess
import tempfile
from pathlib import Path

PACKAGE = '[package]\nname = "fixture"\nversion = "0.1.0"\nedition = "2021"\n\n'

# A crate with every kind of documentation: free text before, between and
# after the features, a multi-line comment, a bare `##`, default features and
# optional dependencies in both forms.
EXAMPLE = PACKAGE + """\
[features]
default = ["std", "json"]
#! Feature flags of this package.

## Use the standard library
std = []
## Read and write JSON
##
## Needs an allocator.
json = ["std", "serde/alloc", 'dep:serde_json']
##
raw = []

#! ### Experimental
## Faster, less exact arithmetic
fast-math = []

[dependencies]
## Compression of stored files
compress = { version = "1", optional = true }
serde = { version = "1", optional = true }

## JSON through serde
[dependencies.serde_json]
version = "1"
optional = true

#! More features may follow.
"""

# The list that EXAMPLE gives without a feature label.
EXAMPLE_LIST = """\
 Feature flags of this package.
* **`std`** *(enabled by default)* \u2014  Use the standard library
* **`json`** *(enabled by default)* \u2014  Read and write JSON
 
  Needs an allocator.
* **`raw`**

 ### Experimental
* **`fast-math`** \u2014  Faster, less exact arithmetic
* **`compress`** \u2014  Compression of stored files
* **`serde_json`** \u2014  JSON through serde

 More features may follow.
"""

LABEL = '<span class="stab portability"><code>{feature}</code></span>'

EMPTY_LIST = "*No documented features in Cargo.toml*"


class Crate:
    """A crate directory in a temporary folder, written from a dict of files."""

    def __init__(self, test, files):
        tmp = tempfile.TemporaryDirectory(prefix="varnhold-cli-")
        test.addCleanup(tmp.cleanup)
        self.dir = Path(tmp.name)
        self.write(files)

    def write(self, files):
        for rel, content in files.items():
            path = self.dir / rel
            path.parent.mkdir(parents=True, exist_ok=True)
            if isinstance(content, bytes):
                path.write_bytes(content)
            else:
                path.write_bytes(content.encode("utf-8"))

    def path(self, rel):
        return self.dir / rel


def run(binary, *args, cwd=None, env=None, stdin=subprocess.DEVNULL, timeout=None):
    """Runs the command; returns (exit status, stdout text, stderr text).
    A `timeout` turns a command that would wait forever into an error."""
    full_env = {k: v for k, v in os.environ.items()
                if k not in ("NO_COLOR", "CARGO_TERM_COLOR")}
    full_env.update(env or {})
    proc = subprocess.run(
        [str(binary), *map(str, args)],
        cwd=cwd,
        env=full_env,
        stdin=stdin,
        capture_output=True,
        timeout=timeout,
    )
    return (
        proc.returncode,
        proc.stdout.decode("utf-8"),
        proc.stderr.decode("utf-8"),
    )


def program_name(binary):
    """The name the command gives itself: `cargo varnhold` when it runs as
    cargo's subcommand binary, `varnhold` under another name."""
    return "cargo varnhold" if Path(binary).name.startswith("cargo-varnhold") else "varnhold"


def blank_lines_emptied(text):
    """The text with its lines of blanks only made empty, as sync writes."""
    return "".join(
        "\n" if line.strip(" \t\n") == "" and line.endswith("\n") else line
        for line in text.splitlines(keepends=True)
    )


def strip_trailing_blanks(text):
    """What an editor's "trim trailing white space" leaves of a text."""
    return "".join(line.rstrip(" \t\n") + "\n" for line in text.splitlines())


# Manifests shaped like those of real crates, each with what `lint` finds
# in it: (line, finding) pairs, the finding as printed after "Cargo.toml:".
REAL_SHAPES = {
    # `dep:` features (Rust 2021 style): the dependency gets no feature of
    # its own, so it needs no comment; a weak `serde?/std` does not count.
    "dep features": (PACKAGE + """\
[features]
default = ["std"]
## The standard library
std = ["serde?/std"]
## JSON through serde_json
json = ["dep:serde_json", "serde"]

[dependencies]
serde_json = { version = "1", optional = true }
serde = { version = "1", optional = true, default-features = false }
""", [(15, "undocumented optional dependency `serde`")]),
    # A documented feature of the same name stands for the dependency.
    "feature named like its dependency": (PACKAGE + """\
[features]
## Serialization with serde
serde = ["dep:serde", "chrono/serde"]
chrono = ["dep:chrono"]

[dependencies]
serde = { version = "1", optional = true }
chrono = { version = "0.4", optional = true }
""", [(9, "undocumented feature `chrono`")]),
    # Renamed dependencies are features by the name on the left.
    "renamed dependencies": (PACKAGE + """\
[features]
## YAML files
yaml = ["dep:yaml-rust"]

[dependencies]
yaml-rust = { package = "yaml-rust2", version = "0.8", optional = true }
toml_edit_crate = { package = "toml_edit", version = "0.22", optional = true }
## Dates
time03 = { package = "time", version = "0.3", optional = true }
""", [(12, "undocumented optional dependency `toml_edit_crate`")]),
    # Target tables, in both forms, and a dependency for two targets that is
    # documented in one of them.
    "target tables": (PACKAGE + """\
[features]
unix-extras = ["dep:nix"]

[target.'cfg(unix)'.dependencies]
nix = { version = "0.29", optional = true }
## Terminal colours
termcolor = { version = "1", optional = true }

[target.'cfg(windows)'.dependencies]
termcolor = { version = "1", optional = true }

[target.'cfg(windows)'.dependencies.windows-sys]
version = "0.59"
optional = true
""", [(7, "undocumented feature `unix-extras`"),
      (17, "undocumented optional dependency `windows-sys`")]),
    # Entries inherited from the workspace are optional where they say so.
    "workspace inheritance": (PACKAGE + """\
[features]
## Logging through log
logging = ["dep:log"]

[dependencies]
log = { workspace = true, optional = true }
## Serialization
serde = { workspace = true, optional = true }
tracing = { workspace = true, optional = true }
anyhow.workspace = true

[dependencies.regex]
workspace = true
optional = true
""", [(14, "undocumented optional dependency `tracing`"),
      (17, "undocumented optional dependency `regex`")]),
    # Documented at its own table header but not optional: the macro lists
    # it, cargo has no such feature.
    "documented table, not optional": (PACKAGE + """\
## Regular expressions
[dependencies.regex]
version = "1"

## Logging
[dependencies.log]
version = "0.4"
optional = true

[dependencies._private]
version = "1"
optional = true
""", [(7, "not optional: dependency `regex` is documented as a feature, "
          "but cargo has no feature `regex`")]),
}


def write_workspace(root, default_members=None):
    """A virtual workspace of three members, as cargo users lay one out:
    `alpha` with `dep:` features, an inherited optional dependency that
    nothing documents and an undocumented feature; `beta` with free text
    after its last feature and a bare `##` line; `gamma` with nothing to
    list and no README section. Returns what lint should find, by member."""
    root = Path(root)
    members = '["crates/alpha", "crates/beta", "crates/gamma"]'
    workspace = f"[workspace]\nmembers = {members}\nresolver = \"2\"\n"
    if default_members:
        workspace += f"default-members = {default_members}\n"
    workspace += (
        "\n[workspace.package]\nversion = \"0.3.0\"\nedition = \"2021\"\n\n"
        "[workspace.dependencies]\nserde = { version = \"1\", default-features = false }\n"
        "log = \"0.4\"\nregex = \"1\"\n"
    )
    files = {
        "Cargo.toml": workspace,
        "crates/alpha/Cargo.toml": """\
[package]
name = "alpha"
version.workspace = true
edition.workspace = true

[features]
default = ["std"]
#! ## Optional parts
## The standard library
std = ["serde?/std"]
## Serialization with serde
serde = ["dep:serde"]
fast = []

[dependencies]
serde = { workspace = true, optional = true }
log = { workspace = true, optional = true }
regex.workspace = true
""",
        "crates/alpha/src/lib.rs": "",
        "crates/alpha/README.md": "# alpha\n\n<!-- varnhold:begin -->\n<!-- varnhold:end -->\n",
        "crates/beta/Cargo.toml": """\
[package]
name = "beta"
version.workspace = true
edition.workspace = true
readme = "docs/README.md"

[features]
#! Beta's features.
## Logging through log
##
## Records go to the `log` facade.
logging = ["dep:log"]

[dependencies]
log = { workspace = true, optional = true }

#! More may follow.
""",
        "crates/beta/src/lib.rs": "",
        "crates/beta/docs/README.md": "# beta\n\n## Features\n\n<!-- varnhold:begin -->\nold\n<!-- varnhold:end -->\n\nEnd.\n",
        "crates/gamma/Cargo.toml": """\
[package]
name = "gamma"
version.workspace = true
edition.workspace = true
""",
        "crates/gamma/src/lib.rs": "",
        "crates/gamma/README.md": "# gamma\n",
    }
    for rel, content in files.items():
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(content)
    return {
        "alpha": [(13, "undocumented feature `fast`"),
                  (17, "undocumented optional dependency `log`")],
        "beta": [],
        "gamma": [],
    }


# The lists that the workspace's members give (the macro's expansion).
WORKSPACE_LISTS = {
    "alpha": " ## Optional parts\n"
             "* **`std`** *(enabled by default)* \u2014  The standard library\n"
             "* **`serde`** \u2014  Serialization with serde\n",
    "beta": " Beta's features.\n"
            "* **`logging`** \u2014  Logging through log\n"
            " \n  Records go to the `log` facade.\n"
            "\n More may follow.\n",
    "gamma": EMPTY_LIST,
}


# Defaults reached through chains of features, `dep:NAME`, `NAME/feature`,
# a weak `NAME?/feature` (which turns nothing on) and a cycle; value lists
# of several kinds for the `Enables` paragraphs.
IMPLIED = PACKAGE + """\
[features]
default = ["full", "std"]
## Everything
full = ["fmt", "dep:serde_json", "time/serde", "rand?/std"]
## Formatting
fmt = ["alloc"]
## Allocation
alloc = ["fmt"]
## The standard library
std = []
## Randomness on top
extra = ['dep:rand', "std"]

[dependencies]
## JSON
serde_json = { version = "1", optional = true }
## Dates
time = { version = "0.3", optional = true }
## Random numbers
rand = { version = "0.8", optional = true }
"""

# IMPLIED's list with --enables --implied-defaults (the macro's
# `enables = true, implied_defaults = true`).
IMPLIED_LIST = """\
* **`full`** *(enabled by default)* \u2014  Everything

  Enables `fmt`, `dep:serde_json`, `time/serde`, `rand?/std`.
* **`fmt`** *(enabled by default via `full`)* \u2014  Formatting

  Enables `alloc`.
* **`alloc`** *(enabled by default via `full`)* \u2014  Allocation

  Enables `fmt`.
* **`std`** *(enabled by default)* \u2014  The standard library
* **`extra`** \u2014  Randomness on top

  Enables `dep:rand`, `std`.
* **`serde_json`** *(enabled by default via `full`)* \u2014  JSON
* **`time`** *(enabled by default via `full`)* \u2014  Dates
* **`rand`** \u2014  Random numbers
"""

# Manifests with documented dependencies for which cargo has a feature or
# not, each with the (line, finding) pairs that lint gives for them.
HIDDEN_SHAPES = {
    # `dep:` anywhere in [features] takes the dependency's own feature away.
    "dep: in a feature": (PACKAGE + """\
[features]
## JSON output
json = ["dep:serde_json"]

[dependencies]
## Through serde_json
serde_json = { version = "1", optional = true }
""", [(12, "no feature: dependency `serde_json` is documented as a feature, "
           "but cargo has no feature `serde_json`, as feature `json` "
           "enables it as `dep:serde_json`")]),
    # A table documented at its header, for two targets: reported once, at
    # the first documented table.
    "dep: of a table for two targets": (PACKAGE + """\
[features]
## Native calls
native = ["dep:libc"]

[target.'cfg(unix)'.dependencies]
## The C library
libc = { version = "0.2", optional = true }

## The C library, on Windows too
[target.'cfg(windows)'.dependencies.libc]
version = "0.2"
optional = true
""", [(12, "no feature: dependency `libc` is documented as a feature, but "
           "cargo has no feature `libc`, as feature `native` enables it as "
           "`dep:libc`")]),
    # A feature of the same name stands for the dependency (documenting
    # both would show the name twice); `NAME/feature` and `NAME?/feature`
    # keep the dependency's own feature.
    "features that keep the dependency's feature": (PACKAGE + """\
[features]
## Serialization
serde = ["dep:serde", "chrono?/serde"]
## Dates
dates = ["chrono/clock"]

[dependencies]
serde = { version = "1", optional = true }
## Chrono
chrono = { version = "0.4", optional = true }
""", []),
}

# Lines that look like documentation but are plain comments to the macro,
# and lines that are plain comments by intent: (manifest, lines of the
# near-miss warnings). A `##` line counts only when the entry below would
# take it as documentation.
NEAR_MISSES = [
    ("#!/usr/bin/env cargo\n#!Free text\n" + PACKAGE + "[features]\n"
     "##Faster math\nfast = []\n", [2, 9]),
    # Between real documentation lines; and `##` and a tab.
    (PACKAGE + "[features]\n## Fast\n##continued\n##\tand tabbed\nfast = []\n",
     [8, 9]),
    (PACKAGE + "#!\tTabbed free text\n[features]\n## Fast\nfast = []\n", [6]),
    # A heading of the free text without the marker's blank; `###` lines
    # are plain comments.
    (PACKAGE + "#!### Async\n[features]\n### Async\n##\t### Async\n## Fast\nfast = []\n",
     [6]),
    # Above dependencies that the macro lists.
    (PACKAGE + "[dependencies]\n##Logging\nlog = { version = \"0.4\", optional = true }\n"
     "##`serde` support\n[dependencies.serde]\nversion = \"1\"\noptional = true\n", [7, 9]),
    # Headings, rows of marks, settings put out of use, shebang-like lines.
    (PACKAGE + "[features]\n### Section ###\n##########\n##-------\n#!=======\n"
     "#!!!\n#![allow]\n##serde = \"1\"\n##default-features=false\n## Fast\nfast = []\n",
     []),
    # Where a `##` line would document nothing: [package] keys, a plain
    # dependency, a table that is not a dependency, the end of the file,
    # and the lines of a value that spans several.
    ("[package]\n##Name of the crate\nname = \"fixture\"\nversion = \"0.1.0\"\n\n"
     "[dependencies]\n##Always on\nlog = \"0.4\"\n##Profile\n[profile.release]\n"
     "[features]\ndefault = [\n##inside\n  \"std\",\n]\n## Std\nstd = []\n##Trailing\n",
     []),
]
