"""The shipped code against an independent reading, byte for byte.

Thousands of generated manifests and every file of the TOML test corpus
(tests/data/toml-test, as it is and with documentation lines put into it) go
through the C ABI (loaded with ctypes): the probe's answer for each file
and the choice between Cargo.toml and Cargo.toml.orig (the file that the
command's JSON document, `vh_print_json`, names), and the list or message of the proc
macro's one call, `vh_expand`, with both texts, are compared with
`reference.py`.
Then a sample of the same cases goes through rustc against the real macro,
where the binding reads the files and makes the choice.

VARNHOLD_DIFF_CASES (default 3000) sets how many manifests are generated,
VARNHOLD_DIFF_SEED the seed, VARNHOLD_DIFF_RUSTC (default 40) how many
cases go through rustc, VARNHOLD_ABI_LIB the shared library of the core and
the C ABI that tests/reliability/run builds (otherwise CMake builds it
here).
"""

import concurrent.futures
import ctypes
import json
import os
import random
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(REPO / "tests" / "e2e"))

import reference  # noqa: E402

CORPUS = REPO / "tests" / "data" / "toml-test"
CASES = int(os.environ.get("VARNHOLD_DIFF_CASES", "3000"))
SEED = int(os.environ.get("VARNHOLD_DIFF_SEED", "20261220"))
RUSTC_CASES = int(os.environ.get("VARNHOLD_DIFF_RUSTC", "40"))


# The statuses of core/abi.h.
VH_OK, VH_ERROR = 0, 1
# A documented Cargo.toml.orig, for the probe.
DOCUMENTED = "[features]\n## A\na = []\n"


class VhText(ctypes.Structure):
    _fields_ = [("ptr", ctypes.c_char_p), ("len", ctypes.c_size_t)]


class VhPackage(ctypes.Structure):
    _fields_ = [(name, VhText) for name in (
        "cargo_toml", "unreadable", "orig", "shown", "orig_shown", "path",
        "orig_path", "name", "rejection", "orig_rejection")] + [
        ("rejection_line", ctypes.c_size_t), ("orig_rejection_line", ctypes.c_size_t)]


class VhOutput(ctypes.Structure):
    _fields_ = [
        ("status", ctypes.c_int),
        ("out", ctypes.POINTER(ctypes.c_char)),
        ("out_len", ctypes.c_size_t),
        ("err", ctypes.POINTER(ctypes.c_char)),
        ("err_len", ctypes.c_size_t),
    ]


class VhResult(ctypes.Structure):
    _fields_ = [
        ("status", ctypes.c_int),
        ("text", ctypes.POINTER(ctypes.c_char)),
        ("len", ctypes.c_size_t),
        ("line", ctypes.c_size_t),
    ]


def abi_library(tmp):
    """The core and the C ABI as a shared library: VARNHOLD_ABI_LIB, or
    CMake's target varnhold_abi, built here from the core's one list."""
    prebuilt = os.environ.get("VARNHOLD_ABI_LIB")
    if prebuilt:
        return Path(prebuilt)
    build = Path(tmp) / "build"
    for cmd in (["cmake", "-S", str(REPO), "-B", str(build), "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                 "-DVARNHOLD_TESTS=OFF", "-DVARNHOLD_RELIABILITY=ON"],
                ["cmake", "--build", str(build), "--target", "varnhold_abi"]):
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return build / "tests" / "reliability" / "libvarnhold_abi.so"


def label_literal(label):
    """A Rust string literal whose value is `label`."""
    table = {"\t": "\\t", "\n": "\\n", "\r": "\\r", '"': '\\"', "\\": "\\\\"}
    out = []
    for ch in label:
        if ch in table:
            out.append(table[ch])
        elif 0x20 <= ord(ch) <= 0x7E:
            out.append(ch)
        else:
            out.append("\\u{%x}" % ord(ch))
    return '"' + "".join(out) + '"'


class Abi:
    def __init__(self, path):
        self.lib = ctypes.CDLL(str(path))
        texts = [ctypes.c_char_p, ctypes.c_size_t] * 3 + [ctypes.c_uint]
        self.lib.vh_expand.restype = VhResult
        self.lib.vh_expand.argtypes = texts
        self.lib.vh_print_json.restype = VhOutput
        self.lib.vh_print_json.argtypes = [ctypes.POINTER(VhPackage), ctypes.c_size_t,
                                           ctypes.c_void_p]
        self.lib.vh_is_feature_label.restype = ctypes.c_int
        self.lib.vh_is_feature_label.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
        self.lib.vh_free.restype = None
        self.lib.vh_free.argtypes = [ctypes.POINTER(ctypes.c_char)]

    def call(self, function, text, orig, label):
        """The status and the text of one call over Cargo.toml's text,
        Cargo.toml.orig's (None: none) and the label (None: the default)."""
        args = []
        for piece in (text, orig, label):
            data = None if piece is None else piece.encode("utf-8")
            args += [data, 0 if data is None else len(data)]
        result = function(*args, 0)
        try:
            return result.status, ctypes.string_at(result.text, result.len).decode("utf-8")
        finally:
            self.lib.vh_free(result.text)

    def scans_orig(self, text, orig):
        """True when the command's JSON document of the two texts names
        Cargo.toml.orig (or, with an error, its message does)."""
        def piece(value):
            data = None if value is None else value.encode("utf-8")
            return VhText(data, 0 if data is None else len(data))
        names = {"shown": "Cargo.toml", "orig_shown": "Cargo.toml.orig",
                 "path": "Cargo.toml", "orig_path": "Cargo.toml.orig"}
        package = VhPackage(cargo_toml=piece(text), orig=piece(orig),
                            **{k: piece(v) for k, v in names.items()})
        result = self.lib.vh_print_json(ctypes.byref(package), 1, None)
        try:
            out = ctypes.string_at(result.out, result.out_len).decode("utf-8")
            err = ctypes.string_at(result.err, result.err_len).decode("utf-8", "replace")
        finally:
            self.lib.vh_free(result.out)
            self.lib.vh_free(result.err)
        if result.status == 0:
            return json.loads(out)["packages"][0]["manifest_path"] == "Cargo.toml.orig"
        assert "\n  --> Cargo.toml" in err, err
        return "\n  --> Cargo.toml.orig" in err

    def has_doc_comments(self, text):
        """The probe: Cargo.toml's text is scanned beside a documented
        Cargo.toml.orig when it is documented."""
        return not self.scans_orig(text, DOCUMENTED)

    def is_feature_label(self, label):
        data = label.encode("utf-8")
        return self.lib.vh_is_feature_label(data, len(data)) == 1

    def expand(self, text, orig, label=None):
        """('ok', Markdown) or ('error', message), as reference.process_toml."""
        status, answer = self.call(self.lib.vh_expand, text, orig, label)
        assert status in (VH_OK, VH_ERROR), status
        return ("ok" if status == VH_OK else "error"), answer


# ------------------------------------------------------------- the generator

NAMES = ["std", "alloc", "serde", "json", "a-b", "x_y", "Zürich", "default",
         "optional", "dependencies", "feat.ure", "0", "é", "a b", "mixed-Case"]
TEXTS = ["Enable foo", "", " leading", "trailing  ", 'with "quotes"',
         "back\\slash C:\\dir\\", "C# and #hash", "tab\there", "ünïcödé — ✓ 𝔘",
         "[bracket] {brace}", "'''", '"""', "\u2003em space\u2003",
         "<b>html</b> & *md*", "optional = true", "}", "]", "\\", "\x7f del",
         "nbsp\u00a0", "= sign", "\u2028sep"]
LABELS = ["{feature}", "<code>{feature}</code>", "{{feature}}", "{feature}{feature}",
          '<span class="stab portability"><code>{feature}</code></span>',
          "ünï {feature} ✓", "\\{feature}\\", "{feature}\n{feature}",
          "{feature}\t\"'", "{featur{feature}e}"]
VALUES = ["[]", '["a", "b"]', "[ 'x', \"y\", ]", '"1.0"',
          '{ version = "1", optional = true }', '{version="1",optional=true}',
          "{ optional = false }", '{ features = ["optional"], optional = true }',
          "true", "]", "{ a = [1, 2] } # c ]", '"]"', "'['", '"a\'b]"', '"#"',
          '"\\"]"', "\\]", "", '"""', "'''x'''", "[ # ]", '{ optional=true }',
          '{ path = "x", optional = true } # ]', '"x" ## trailing', "1}",
          # TOML's strings as the reader takes them: apostrophes in
          # double-quoted strings, marks in literal strings, the quoted key
          # `optional` and "optional" inside other values.
          '["The crate\'s authors"]', "['c#', 'f#']", "'['", "']'", "'}'", "'#'",
          "['echo \"$X\" # c']", "{file='CHANGELOG.md', search='## \\[Unreleased\\]'}",
          '"""C# bindings"""', "'\"\"\"'", '["""a""", "b\\\\c"]', '"""x""""',
          "'''y'''''", '{ "optional" = true }', "{ 'optional' = true }",
          '{ path = "../optional-x", optional = true }',
          '{ features = ["no-optional"], optional = true }', '{ not_optional = true }',
          '{ package = "optional-pkg", optional = true }', '{ optional = true, }']
HEADERS = ["[features]", "[ features ]", "[features] # plain", "[dependencies]",
           "[dev-dependencies]", "[build-dependencies]",
           "[target.'cfg(unix)'.dependencies]", "[dependencies.{n}]",
           "[dependencies . {n} ]", "[target.x.dependencies.{n}]", "[package]",
           "[[bin]]", "[[dependencies]]", "[features", "[]", "[.{n}]",
           "[a.dependencies.{n}]", "[workspace.dependencies]", "[features]]",
           '[dependencies."{n}"]', '["features"]', "['features']", '[ "features" ]',
           "[target.'cfg(target_os = \"a]b\")'.dependencies]",
           '[target."cfg(unix)".dependencies.{n}]', "[dependencies.'{n}']"]
SPACES = ["", " ", "  ", "\t", "\u3000", "\u00a0", " \t ", "\x85", "\u1680", "\u205f",
          "\x0b\x0c", "\x1c", "\u200b", "\ufeff"]
# Pieces of lines that the probe's string walk reacts to.
PROBE_PIECES = ['x = """', '"""', '""""', '\\"""', '\\\\"""', "\\", "## inside", "#! inside",
                "##no blank", "# c", 'C# """', "'''", "'a\"\"\"b'", '"""x"""', ' """y',
                "text", "[features]", "a = []", "## ", "#", "=", '"', "\\\\", "\t"]
ORIG_DOCS = b"[features]\n## From the original\na = []\n"


def gen_key(r):
    name = r.choice(NAMES)
    return r.choice([name, name, name, f'"{name}"', f"'{name}'", f" {name} ",
                     "", "default", f'""{name}"', f'"{name}=x"', f"features.{name}",
                     f"{name}.optional", f"{name}.path", f"'{name}'.optional",
                     f'"{name}" . "optional"', "features.default"])


def gen_value_block(r):
    """A value that opens on the key line and spans further lines."""
    lines = [r.choice(["[", "{", "[ \"a\",", '{ version = "1",', "['", '"[', "[[", "[ # c"])]
    for _ in range(r.randrange(0, 5)):
        lines.append(r.choice(['"a",', "'b',", "# plain", "", "## inside", "#! inside",
                               '"]",', "optional = true", "optional = false,",
                               "[1, 2],", "'", '"', "}", "]", "x = 1", '"#",']))
    lines.append(r.choice(["]", "}", "]]", "", "] # end", "}]"]))
    return lines


def gen_line(r):
    kind = r.choices(["doc", "top", "comment", "header", "key", "block", "default",
                      "other"], [22, 8, 5, 10, 30, 6, 6, 5])[0]
    text = r.choice(TEXTS)
    if kind == "doc":
        return [r.choice(["## " + text, "##", "##" + text, "### " + text, "## " + text])]
    if kind == "top":
        return [r.choice(["#! " + text, "#!", "#!" + text])]
    if kind == "comment":
        return [r.choice(["# " + text, "#", "#" + text])]
    if kind == "header":
        return [r.choice(HEADERS).replace("{n}", r.choice(NAMES))]
    if kind == "key":
        return [gen_key(r) + r.choice([" = ", "=", " =", "= "]) + r.choice(VALUES)]
    if kind == "block":
        first, *rest = gen_value_block(r)
        return [gen_key(r) + " = " + first, *rest]
    if kind == "default":
        names = [r.choice(['"%s"', "'%s'", "%s", "\"'%s'\""]) % r.choice(NAMES)
                 for _ in range(r.randrange(0, 4))]
        body = ", ".join(names) + r.choice(["", ",", " , "])
        return [r.choice(["default = [%s]", "default=[%s]", "default = [%s", 'default = "%s"'])
                % body]
    return [r.choice(["text without equals", "", "   ", "\u3000", "]", "{", "x", '"""',
                      'description = """', "'''"])]


def gen_docs(r):
    lines = []
    for _ in range(r.randrange(0, 3) if r.random() < 0.3 else 0):
        lines.append(r.choice(["#! ", "#!"]) + r.choice(TEXTS))
    for _ in range(r.choice([1, 1, 1, 2, 3])):
        lines.append(r.choice(["## ", "## ", "##"]) + r.choice(TEXTS))
    if r.random() < 0.1:
        lines.append(r.choice(["# plain", "", "text without equals", "##no blank",
                               "#!no blank", "### heading"]))
    return lines


# Keys of [package] and its metadata whose strings hold what TOML lets them.
PACKAGE_STRINGS = [
    'authors = ["The crate\'s authors"]', "keywords = ['c#', 'f#']",
    'description = """C# bindings"""', "description = '''\n## Usage\n[features]\n'''",
    "metadata.x.open = '['", "metadata.x.sep = '}'", 'metadata.x.k = ["""a""", "b\\\\c"]',
    "metadata.x.quote = '\"\"\"'", "metadata.x.run = ['echo \"$X\" # c']",
    '"a=b" = "["', "metadata.x.list = [\n## note\n  'a]',\n]",
]


def gen_sound_lines(r):
    """A manifest that documents features the way authors do, with variety."""
    names = r.sample(NAMES, r.randrange(1, 8))
    lines = []
    if r.random() < 0.5:
        lines += ["[package]", 'name = "x"', 'version = "0.1.0"', "# plain"]
        lines += r.sample(PACKAGE_STRINGS, r.randrange(0, 3))
    lines.append(r.choice(["[features]", "[ features ]", "[features] # the flags"]))
    defaults = r.sample(names + ["undeclared"], r.randrange(0, len(names) + 1))
    quoted = [r.choice(['"%s"', "'%s'", "%s"]) % d for d in defaults]
    if r.random() < 0.3:
        lines += ["default = ["] + [q + "," for q in quoted] + ["]"]
    else:
        lines.append("default = [" + ", ".join(quoted) + r.choice(["", ","]) + "]")
    for name in names:
        if r.random() < 0.8:
            lines += gen_docs(r)
        key = r.choice([name, name, f'"{name}"', f"'{name}'"])
        if r.random() < 0.2:
            lines += [key + " = [", '  "dep:x", # comment ]', '  "b",']
            if r.random() < 0.05:
                lines.append("  '[',")  # opens a bracket: apostrophes are no quotes
            lines.append("]")
        else:
            lines.append(key + " = " + r.choice(['[]', '["std"]', '["a", "b/c"]']))
    tables = ["[dependencies]", "[dev-dependencies]", "[target.'cfg(unix)'.dependencies]"]
    for table in r.sample(tables, r.randrange(0, 3)):
        lines.append(table)
        for name in r.sample(NAMES, r.randrange(1, 4)):
            if r.random() < 0.7:
                lines += gen_docs(r)
                lines.append(name + " = " + r.choice(
                    ['{ version = "1", optional = true }', '{version="1",optional=true}',
                     '{ path = "p", optional = true } # ]']))
            elif r.random() < 0.3:
                # Dotted keys, the comment above either of them.
                pair = [f'{name}.path = "p"',
                        f"{name}.optional = " + r.choice(["true", "true", "false"])]
                at = r.randrange(0, 2)
                pair[at:at] = gen_docs(r)
                lines += pair
            else:
                lines.append(name + ' = "1"')
        if r.random() < 0.3:
            lines.append(r.choice(['big = {', 'big = { version = "1",']))
            lines += ['  features = ["a"],', "  optional = true,", "}"]
            lines[-4:-4] = gen_docs(r)
    if r.random() < 0.3:
        lines += gen_docs(r) + ["[dependencies.%s]" % r.choice(NAMES), 'version = "1"']
    if r.random() < 0.4:
        lines += ["#! " + r.choice(TEXTS), "#!"]
    if r.random() < 0.15:
        at = r.randrange(0, len(lines) + 1)
        lines[at:at] = gen_line(r)
    return lines


def pad(r, line):
    """The line between two pieces of white space, or of marks that trimming
    leaves: those only around comment lines, since beside a key or a value
    they are no TOML and the rules do not say how they read."""
    ends = [r.choice(SPACES), r.choice(SPACES)]
    if not line.startswith("#"):
        ends = [e if reference.trim(e) == "" else "" for e in ends]
    return ends[0] + line + ends[1]


def gen_manifest(r):
    lines = []
    if r.random() < 0.5:
        lines = gen_sound_lines(r)
    else:
        if r.random() < 0.8:
            lines.append(r.choice(["[features]", "[package]", "[dependencies]"]))
        for _ in range(r.randrange(1, 30)):
            lines.extend(gen_line(r))
    if r.random() < 0.3:
        lines = [pad(r, l) for l in lines]
    end = r.choices(["\n", "\r\n", "mixed", "\r"], [80, 10, 5, 5])[0]
    out = []
    for line in lines:
        out.append(line)
        out.append(r.choice(["\n", "\r\n"]) if end == "mixed" else end)
    if r.random() < 0.3:
        out.pop()  # no line end after the last line
    return "".join(out).encode("utf-8")


def without_doc_lines(text):
    keep = [l for l in text.split(b"\n") if not l.strip().startswith((b"##", b"#!"))]
    return b"\n".join(keep)


# Lines inside multi-line strings and the ways such a string opens and closes.
STRING_LINES = ["## Usage", "#! Free text?", "[features]", "[dependencies]", "a = []",
                "## doc", "x = { optional = true }", "# plain", "", "text", "]", "}", "[",
                '\\"""', "\\", 'one " and two ""', "one ' and two ''", "'''", '"""',
                'default = ["a"]', 'it\'s "quoted"']
STRING_OPENS = ["{key} = {q}", "{key} = {q}text", "{key} = [{q}", '{key} = ["a", {q}',
                "{key} = {{ text = {q}", "{key} = {q}{q}", "{key} = {q}one{q}",
                '{key} = "a" # {q}', "{key} = 'x{q}'", '{key} = "it\'s {q}"']
STRING_ENDS = ["{q}", '{q}"', "{q}''", "x{q}", "{q} # ]", "{q}]", '{q}, "b"]',
               "{q} }}", "{q}, level = 2 }}", "{q}{q}", "{q} [", "no end"]


def gen_string_manifest(r):
    """A manifest of documented features with multi-line strings among its
    keys, whose lines look like markers, headers and keys."""
    lines = gen_sound_lines(r)
    for _ in range(r.randrange(1, 4)):
        q = r.choice(['"""', "'''"])
        block = [r.choice(STRING_OPENS).format(key=gen_key(r), q=q)]
        block += [r.choice(STRING_LINES) for _ in range(r.randrange(0, 5))]
        block.append(r.choice(STRING_ENDS).format(q=q))
        at = r.randrange(0, len(lines) + 1)
        lines[at:at] = block
    return r.choice(["\n", "\r\n"]).join(lines).encode("utf-8")


def gen_probe_manifest(r):
    """Lines of string delimiters, escapes and markers: the probe's answer
    decides whether the documented fallback is taken."""
    lines = []
    for _ in range(r.randrange(1, 12)):
        line = "".join(r.choice(PROBE_PIECES) for _ in range(r.randrange(1, 5)))
        lines.append(r.choice(SPACES[:4]) + line)
    return "\n".join(lines).encode("utf-8")


def gen_case(r):
    """(Cargo.toml bytes or None, Cargo.toml.orig bytes or None, label or None)."""
    if r.random() < 0.15:
        return gen_probe_manifest(r), ORIG_DOCS, None
    toml = gen_manifest(r)
    orig = None
    roll = r.random()
    if roll < 0.15:
        orig, toml = toml, without_doc_lines(toml)
    elif roll < 0.20:
        orig = gen_manifest(r)
    elif roll < 0.23:
        orig = b"[features]\n## \xff\na = []\n"
    elif roll < 0.26:
        toml = toml[: len(toml) // 2] + b"\xc3" + toml[len(toml) // 2 :]
    elif roll < 0.27:
        toml = None
    label = r.choice(LABELS) if r.random() < 0.3 else None
    return toml, orig, label


def corpus_cases(r):
    """Every corpus file as it is, and again with documentation put in."""
    if not CORPUS.is_dir():
        return []
    cases = []
    for path in sorted(p for p in CORPUS.rglob("*") if p.is_file()):
        data = path.read_bytes()
        cases.append((path.relative_to(CORPUS).as_posix(), data, None, None))
        lines = data.split(b"\n")
        for _ in range(r.randrange(1, 4)):
            at = r.randrange(0, len(lines) + 1)
            lines[at:at] = r.choice([[b"[features]", b"## Documented", b"feat = []"],
                                     [b"## Above"], [b"#! Free text"],
                                     [b"[dependencies]", b"## Optional"]])
        label = r.choice(LABELS) if r.random() < 0.3 else None
        cases.append((path.relative_to(CORPUS).as_posix() + " (documented)",
                      b"\n".join(lines), None, label))
    return cases


def write_case(directory, toml, orig):
    for name, data in (("Cargo.toml", toml), ("Cargo.toml.orig", orig)):
        path = Path(directory) / name
        if data is None:
            path.unlink(missing_ok=True)
        else:
            path.write_bytes(data)


def decoded(data):
    """The text of a file that the binding reads, or None (absent, not UTF-8)."""
    if data is None:
        return None
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return None


def choice(text, orig):
    """The reference's choice for these texts: True for Cargo.toml.orig."""
    return not reference.has_doc_comments(text) and reference.has_doc_comments(orig)


def chosen_text(toml, orig):
    """The text that the rules scan, or None when Cargo.toml cannot be read."""
    text = decoded(toml)
    if text is None:
        return None
    fallback = decoded(orig)
    if (not reference.has_doc_comments(text) and fallback is not None
            and reference.has_doc_comments(fallback)):
        return fallback
    return text


class Differential(unittest.TestCase):
    maxDiff = 4000

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="varnhold-diff-")
        cls.abi = Abi(abi_library(cls.tmp.name))
        r = random.Random(SEED)
        cls.generated = [(f"generated #{i}", *gen_case(r)) for i in range(CASES)]
        cls.corpus = corpus_cases(random.Random(SEED + 1))
        r = random.Random(SEED + 3)
        cls.strings = [(f"strings #{i}", gen_string_manifest(r), None, None)
                       for i in range(CASES // 3)]

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def compare(self, cases):
        """Probes, choices and lists of the C ABI against the reference; the
        counts of the reference's answers by kind."""
        mismatches = []
        kinds = {"ok": 0, "error": 0, "probe": 0, "orig": 0}
        for name, toml, orig, label in cases:
            for file, data in (("Cargo.toml", toml), ("Cargo.toml.orig", orig)):
                text = decoded(data)
                if text is None:
                    continue
                want = reference.has_doc_comments(text)
                kinds["probe"] += want
                got = self.abi.has_doc_comments(text)
                if got != want:
                    mismatches.append((name, f"probe of {file}", data, label, got, want))
            text, fallback = decoded(toml), decoded(orig)
            if text is not None and fallback is not None:
                want = choice(text, fallback)
                kinds["orig"] += want
                got = self.abi.scans_orig(text, fallback)
                if got != want:
                    mismatches.append((name, "choice", (toml, orig), label, got, want))
            text = chosen_text(toml, orig)
            if text is None:
                continue  # the binding reports the read failure (rustc test)
            want = reference.process_toml(text, label)
            kinds[want[0]] += 1
            got = self.abi.expand(decoded(toml), decoded(orig), label)
            if got != want:
                mismatches.append((name, "list", text, label, got, want))
        for name, what, data, label, got, want in mismatches[:3]:
            print(f"\n{name}, {what}: label {label!r}\n text {data!r}"
                  f"\n got  {got!r}\n want {want!r}", file=sys.stderr)
        self.assertEqual(len(mismatches), 0, f"{len(mismatches)} differ, over {len(cases)} cases")
        return kinds

    def test_generated_manifests(self):
        kinds = self.compare(self.generated)
        # The generator must reach both outcomes, and probes answering
        # true, in fair numbers, and Cargo.toml.orig chosen now and then.
        self.assertGreater(kinds["ok"], CASES // 10)
        self.assertGreater(kinds["error"], CASES // 10)
        self.assertGreater(kinds["probe"], CASES // 10)
        self.assertGreater(kinds["orig"], CASES // 50)

    def test_multi_line_strings(self):
        kinds = self.compare(self.strings)
        self.assertGreater(kinds["ok"], CASES // 30)
        self.assertGreater(kinds["error"], CASES // 30)

    def test_feature_label_rule(self):
        """The label rule of the C ABI: the value holds "{feature}"."""
        others = ["", "feature", "{feature", "feature}", "{Feature}", "{ feature }",
                  "{featur}e}", "{\\u{66}eature}"]
        for label in LABELS + others:
            with self.subTest(label=label):
                self.assertEqual(self.abi.is_feature_label(label), "{feature}" in label)

    def test_toml_test_corpus(self):
        if not self.corpus:
            self.skipTest(f"no TOML test corpus at {CORPUS}")
        self.compare(self.corpus)

    def test_through_rustc(self):
        """A sample of both sets, compiled by rustc against the real macro."""
        if RUSTC_CASES <= 0:
            self.skipTest("VARNHOLD_DIFF_RUSTC=0")
        import harness

        r = random.Random(SEED + 2)
        pool = [c for c in self.generated + self.corpus + self.strings if c[1] is not None]
        sample = r.sample(pool, min(RUSTC_CASES, len(pool)))

        def one(case):
            name, toml, orig, label = case
            kind, want = reference.expansion(toml, orig, label)
            if "\0" in want:
                return None  # the value printer separates values with NUL
            d = tempfile.mkdtemp(prefix="varnhold-diff-rustc-", dir=self.tmp.name)
            write_case(d, toml, orig)
            args = "" if label is None else "feature_label = " + label_literal(label)
            call = f"varnhold::varnhold!({args})"
            if kind == "literal":
                return name, kind, want, harness.rustc_values(self, d, [call])
            _, errors, _ = harness.rustc(self, f"pub const DOC: &str = {call};\n", d)
            return name, kind, want, [e.message for e in errors]

        harness.macro_library()  # built once, before the workers start
        workers = min(8, os.cpu_count() or 2)
        with concurrent.futures.ThreadPoolExecutor(workers) as pool_:
            results = [res for res in pool_.map(one, sample) if res]
        self.assertGreater(len(results), len(sample) // 2)
        self.assertTrue(any(kind == "error" for _, kind, _, _ in results))
        self.assertTrue(any(kind == "literal" for _, kind, _, _ in results))
        for name, kind, want, got in results:
            with self.subTest(case=name, kind=kind):
                self.assertEqual(got, [want])


if __name__ == "__main__":
    unittest.main()
