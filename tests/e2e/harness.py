"""Builds small fixture crates against varnhold and reads what the compiler says.

Fixtures are written into temporary directories; every cargo run shares one
target directory, so varnhold itself (whose build compiles the C++ core) is
built once. Cases that need an environment cargo would not allow (no
CARGO_MANIFEST_DIR, a Cargo.toml cargo cannot read) run rustc directly against
the proc-macro library that cargo built.
"""

import functools
import json
import os
import subprocess
import tempfile
import unittest
from dataclasses import dataclass, field
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
REGISTRY = Path("/usr/share/cargo/registry")
TARGET_DIR = Path(os.environ.get("CARGO_TARGET_DIR") or REPO / "target" / "e2e")

# `cc`, varnhold's build dependency, comes from Debian's directory registry
# when that is installed; otherwise cargo uses crates.io as usual.
CARGO_CONFIG = (
    [
        "--offline",
        "--config",
        'source.crates-io.replace-with="vendored"',
        "--config",
        f"source.vendored.directory={json.dumps(str(REGISTRY))}",
    ]
    if REGISTRY.is_dir()
    else []
)

# The dependency line of a fixture's [dependencies] table.
VARNHOLD_DEP = f"varnhold = {{ path = {json.dumps(str(REPO))} }}"

# The call as the fixtures write it; spans are checked against its columns.
CALL = "varnhold::varnhold!()"

UNSET = object()  # manifest_dir value: CARGO_MANIFEST_DIR not in the environment


def package(name):
    """The [package] and [workspace] tables that start a fixture manifest."""
    return (
        "[package]\n"
        f'name = "{name}"\n'
        'version = "0.1.0"\n'
        'edition = "2021"\n'
        "publish = false\n"
        "\n"
        "[workspace]\n"
    )


@dataclass
class Diagnostic:
    level: str
    message: str
    line_start: int = 0
    column_start: int = 0
    line_end: int = 0
    column_end: int = 0
    file_name: str = ""
    children: list = field(default_factory=list)
    rendered: str = ""

    @property
    def span(self):
        """(line_start, column_start, line_end, column_end) of the primary span."""
        return (self.line_start, self.column_start, self.line_end, self.column_end)

    @property
    def text(self):
        """Everything the compiler said about it, for substring checks."""
        return "\n".join([self.message, *self.children, self.rendered])

    @classmethod
    def from_json(cls, record):
        diag = cls(
            level=record["level"],
            message=record["message"],
            children=[c["message"] for c in record.get("children", [])],
            rendered=record.get("rendered") or "",
        )
        primary = [s for s in record.get("spans", []) if s["is_primary"]]
        if primary:
            s = primary[0]
            diag.line_start, diag.column_start = s["line_start"], s["column_start"]
            diag.line_end, diag.column_end = s["line_end"], s["column_end"]
            diag.file_name = s["file_name"]
        return diag


def errors_of(records):
    """The error diagnostics among rustc JSON records, without the summary."""
    diags = [Diagnostic.from_json(r) for r in records]
    return [
        d
        for d in diags
        if d.level == "error" and not d.message.startswith("aborting due to")
    ]


def json_lines(text):
    """The JSON objects among the lines of a compiler's output."""
    out = []
    # Only a line feed ends a record: JSON leaves characters such as U+0085
    # or U+2028 unescaped, and str.splitlines() would split at them.
    for line in text.split("\n"):
        line = line.strip()
        if line.startswith("{"):
            try:
                out.append(json.loads(line))
            except json.JSONDecodeError:
                pass
    return out


def locate(source, needle, occurrence=0, line=None):
    """The span (1-based, end column exclusive, in characters) of a needle.

    With `line` (1-based) the search is limited to that line."""
    lines = source.split("\n")
    numbers = [line] if line else range(1, len(lines) + 1)
    seen = 0
    for number in numbers:
        text = lines[number - 1]
        start = text.find(needle)
        while start >= 0:
            if seen == occurrence:
                return (number, start + 1, number, start + 1 + len(needle))
            seen += 1
            start = text.find(needle, start + 1)
    raise AssertionError(f"{needle!r} (#{occurrence}) not in the fixture source")


def run(cmd, cwd=None, env=None, check=True):
    proc = subprocess.run(cmd, cwd=cwd, env=env, capture_output=True)
    if check and proc.returncode != 0:
        raise AssertionError(
            f"{' '.join(map(str, cmd))} failed with {proc.returncode}:\n"
            + proc.stderr.decode(errors="replace")
            + proc.stdout.decode(errors="replace")
        )
    return proc


def base_env():
    env = dict(os.environ)
    env.pop("CARGO_MANIFEST_DIR", None)
    env["CARGO_TARGET_DIR"] = str(TARGET_DIR)
    env["CARGO_TERM_COLOR"] = "never"
    return env


class Fixture:
    """A crate in a temporary directory, written from a dict of files."""

    def __init__(self, test, files):
        tmp = tempfile.TemporaryDirectory(prefix="varnhold-e2e-")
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
                path.write_text(content, encoding="utf-8")

    def cargo(self, *args, check=True):
        cmd = ["cargo", *args, *CARGO_CONFIG]
        return run(cmd, cwd=self.dir, env=base_env(), check=check)

    def run_output(self):
        """The stdout of the fixture's binary, built and run by cargo."""
        return self.cargo("run", "--quiet").stdout.decode("utf-8")

    def build_errors(self):
        """The error diagnostics of `cargo build`, read from its JSON output."""
        proc = self.cargo("build", "--message-format=json", check=False)
        records = [
            r["message"]
            for r in json_lines(proc.stdout.decode("utf-8"))
            if r.get("reason") == "compiler-message"
        ]
        return errors_of(records)


@functools.lru_cache(maxsize=None)
def macro_library():
    """(path of the varnhold proc-macro library, its dependency directory)."""
    with tempfile.TemporaryDirectory(prefix="varnhold-e2e-") as tmp:
        d = Path(tmp)
        (d / "src").mkdir()
        (d / "Cargo.toml").write_text(
            package("varnhold-e2e-base") + "\n[dependencies]\n" + VARNHOLD_DEP + "\n"
        )
        (d / "src" / "lib.rs").write_text("")
        proc = run(
            ["cargo", "build", "--message-format=json", *CARGO_CONFIG],
            cwd=d,
            env=base_env(),
        )
    for record in json_lines(proc.stdout.decode("utf-8")):
        target = record.get("target", {})
        if (
            record.get("reason") == "compiler-artifact"
            and target.get("name") == "varnhold"
            and "proc-macro" in target.get("kind", [])
        ):
            library = Path(record["filenames"][0])
            return library, library.parent
    raise AssertionError("cargo built no varnhold proc-macro library")


def rustc_env(manifest_dir):
    env = {k: v for k, v in os.environ.items() if k != "CARGO_MANIFEST_DIR"}
    if manifest_dir is not UNSET:
        value = manifest_dir if isinstance(manifest_dir, bytes) else str(manifest_dir)
        env = {os.fsencode(k): os.fsencode(v) for k, v in env.items()}
        env[b"CARGO_MANIFEST_DIR"] = os.fsencode(value)
    return env


def rustc(test, source, manifest_dir=UNSET, crate_type="lib", cwd=None, prefix=()):
    """Compiles one source file with rustc; returns (process, errors, output path).

    `manifest_dir` becomes CARGO_MANIFEST_DIR (str, Path or raw bytes);
    UNSET leaves the variable out of the environment. `cwd` is the
    compiler's working directory (a fresh one by default); `prefix` runs
    rustc under another command (to drop privileges)."""
    library, deps = macro_library()
    tmp = tempfile.TemporaryDirectory(prefix="varnhold-e2e-rustc-")
    test.addCleanup(tmp.cleanup)
    out = Path(tmp.name)
    src = out / "fixture.rs"
    src.write_text(source, encoding="utf-8")
    exe = out / "fixture"
    cmd = [
        *prefix,
        "rustc",
        "--edition=2021",
        f"--crate-type={crate_type}",
        "--crate-name=fixture",
        "--error-format=json",
        "--extern",
        f"varnhold={library}",
        "-L",
        f"dependency={deps}",
        "-o",
        str(exe),
        str(src),
    ]
    proc = subprocess.run(
        cmd, cwd=cwd or out, env=rustc_env(manifest_dir), capture_output=True, timeout=120
    )
    errors = errors_of(
        [r for r in json_lines(proc.stderr.decode("utf-8", errors="replace")) if "level" in r]
    )
    return proc, errors, exe


def rustc_values(test, manifest_dir, exprs):
    """The values of the given `&str` expressions, compiled into one binary."""
    body = "".join(f'    print!("{{}}\\0", {e});\n' for e in exprs)
    source = f"fn main() {{\n{body}}}\n"
    proc, errors, exe = rustc(test, source, manifest_dir, crate_type="bin")
    test.assertEqual(proc.returncode, 0, [e.text for e in errors] or proc.stderr)
    output = run([str(exe)]).stdout.decode("utf-8")
    values = output.split("\0")
    test.assertEqual(values[-1], "", "output does not end with a separator")
    return values[:-1]


class E2ETest(unittest.TestCase):
    maxDiff = None

    def assert_one_error_at_call(self, errors, message, source, line=None):
        """Exactly one error, with this message, located at the macro call."""
        self.assertEqual(
            [e.message for e in errors], [message], [e.text for e in errors]
        )
        self.assertEqual(errors[0].span, locate(source, CALL, line=line))
