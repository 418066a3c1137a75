"""A second, independent reading of what one expansion yields.

Written from the rules of the expansion alone, in plain Python and without
looking at the C++ or the Rust: the choice between Cargo.toml and
Cargo.toml.orig, the documentation comment probe, the manifest scanner with
its balanced value reader, and the feature list. The differential test
compares the C++ (through the C ABI that the binding calls) and the real
macro (through rustc) against it, byte for byte.
"""

# The characters with the Unicode White_Space property. (str.strip() with
# no argument strips a different set: it includes U+001C..U+001F.)
WHITE_SPACE = (
    "\u0009\u000a\u000b\u000c\u000d\u0020\u0085\u00a0\u1680"
    "\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a"
    "\u2028\u2029\u202f\u205f\u3000"
)

NOTHING_DOCUMENTED = "*No documented features in Cargo.toml*"
OPEN_FAILED = "Can't open Cargo.toml: "
INVALID_DATA = 'Error { kind: InvalidData, message: "stream did not contain valid UTF-8" }'


def trim(s):
    return s.strip(WHITE_SPACE)


def trim_end(s):
    return s.rstrip(WHITE_SPACE)


class Failed(Exception):
    """The one error text that ends an expansion."""


def split_lines(text):
    """Lines at each LF, a CR right before the LF going with it, trimmed.

    A byte-order mark at the very start is no part of the text (as for
    cargo, which reads such a manifest)."""
    if text.startswith("\ufeff"):
        text = text[1:]
    if text == "":
        return []
    parts = text.split("\n")
    if parts[-1] == "":
        parts.pop()  # a final LF starts no further line
    return [trim(p[:-1] if p.endswith("\r") else p) for p in parts]


class ManifestLines:
    """The scanner's lines: empty lines and plain `#` comments dropped,
    except for the lines that a multi-line string takes (`take(every=True)`)."""

    def __init__(self, text):
        self.lines = split_lines(text)
        self.at = 0

    def take(self, every=False):
        while self.at < len(self.lines):
            line = self.lines[self.at]
            self.at += 1
            if every or (line and not (line.startswith("#")
                                       and not line.startswith(("##", "#!")))):
                return line
        return None

    def __iter__(self):
        return iter(self.take, None)


def cut_at_hash(s):
    at = s.find("#")
    return s if at < 0 else s[:at]


def has_doc_comments(text):
    lines = split_lines(text)
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if line.startswith(("## ", "#! ")):
            return True
        if line.startswith("#"):
            continue
        c = cut_at_hash(line)
        at = c.find('"""')
        if at < 0:
            continue
        r = c[at + 3 :]
        while True:  # the string walk
            b = r.find("\\")
            if b >= 0:
                r = r[b + 1 :]
                if r[:1] in ("\\", '"'):
                    r = r[1:]
                continue
            at = r.find('"""')
            if at >= 0:
                s = cut_at_hash(r[at + 3 :].lstrip('"'))
                again = s.find('"""')
                if again >= 0:
                    r = s[again + 3 :]
                    continue
                break
            if i >= len(lines):
                return False
            r = lines[i]
            i += 1
    return False


def multi_line_mask(line, quote):
    """Which characters of a line belong to a multi-line string (delimiters
    included), as TOML reads its strings, and the quote (\"\"\" or ''') of
    the one still open at the end of the line, or None. `quote` is the one
    open before the line."""
    mask = [False] * len(line)
    single = None  # the quote of an open one-line string
    at = 0
    while at < len(line):
        ch = line[at]
        if quote:
            if quote == '"""' and ch == "\\":
                mask[at:at + 2] = [True] * len(mask[at:at + 2])
                at += 2
                continue
            if line.startswith(quote, at):
                run = len(line[at:]) - len(line[at:].lstrip(quote[0]))
                width = min(run, 5)
                mask[at:at + width] = [True] * width
                at += width
                quote = None
                continue
            mask[at] = True
        elif single:
            if ch == "\\" and single == '"':
                at += 1
            elif ch == single:
                single = None
        elif ch == "#":
            break
        elif line.startswith('"""', at) or line.startswith("'''", at):
            quote = line[at:at + 3]
            mask[at:at + 3] = [True] * 3
            at += 3
            continue
        elif ch in "\"'":
            single = ch
        at += 1
    return mask, quote


def get_balanced(first, lines):
    depth = 0
    in_string = False
    value = ""
    piece = first
    quote = None
    while True:
        escape = False
        end = len(piece)
        mask, quote = multi_line_mask(piece, quote)
        for at, ch in enumerate(piece):
            if mask[at]:
                in_string = escape = False
                continue
            if end < len(piece):
                continue
            if escape:
                escape = False
            elif in_string:
                if ch in "\"'":
                    in_string = False
                elif ch == "\\":
                    escape = True
            elif ch == '"':
                in_string = True
            elif ch == "#":
                end = at
            elif ch in "[{":
                depth += 1
            elif ch == "\\":
                escape = True
            elif ch in "]}":
                if depth == 0:
                    raise Failed("unbalanced source")
                depth -= 1
        value += piece[:end]
        if depth == 0 and not quote:
            return value
        piece = lines.take(every=bool(quote))
        if piece is None:
            raise Failed("unbalanced source")


def is_optional(value):
    at = value.find("optional")
    if at < 0:
        return False
    rest = trim(value[at + len("optional") :])
    if not rest.startswith("="):
        return False
    return trim(rest[1:]).startswith("true")


def scan(text):
    """(entries, default names, remaining #! text, remaining ## text)."""
    lines = ManifestLines(text)
    top = ""
    current = ""
    entries = []  # (name, top_comment, comment)
    defaults = set()
    table = ""
    for line in lines:
        if line.startswith("#!"):
            rest = line[2:]
            if rest and rest[0] != " ":
                continue
            if current:
                raise Failed("Cannot mix ## and #! comments between features.")
            if not top and entries:
                top = "\n"
            top += rest + "\n"
        elif line.startswith("##"):
            rest = line[2:]
            if rest and rest[0] != " ":
                continue
            current += " " + rest + "\n"
        elif line.startswith("["):
            rest = line[1:]
            close = rest.find("]")
            if close < 0:
                raise Failed("Parse error while parsing line: " + line)
            table = trim(rest[:close])
            if not current:
                continue
            dot = table.rfind(".")
            if dot < 0 or not trim(table[:dot]).endswith("dependencies"):
                raise Failed("Not a feature: `" + line + "`")
            entries.append((trim(table[dot + 1 :]), top, current))
            top = current = ""
        elif "=" in line:
            eq = line.find("=")
            key = trim(line[:eq]).strip('"')
            try:
                value = get_balanced(line[eq + 1 :], lines)
            except Failed as e:
                raise Failed(f"Parse error while parsing value {key}: {e}") from None
            if table == "features" and key == "default":
                v = trim(value)
                if not v.startswith("[") or not v[1:].endswith("]"):
                    raise Failed("Parse error while parsing dependency " + key)
                for piece in v[1:-1].split(","):
                    name = trim(trim(piece).strip("\"'"))
                    if name:
                        defaults.add(name)
            if not current:
                continue
            if table.endswith("dependencies"):
                if not is_optional(value):
                    raise Failed(f"Dependency {key} is not an optional dependency")
            elif table != "features":
                raise Failed(
                    'Comment cannot be associated with a feature: "' + trim(current) + '"'
                )
            entries.append((key, top, current))
            top = current = ""
    return entries, defaults, top, current


def render(entries, defaults, top, current, label=None):
    if current:
        raise Failed("Found comment not associated with a feature")
    if not entries:
        return NOTHING_DOCUMENTED
    out = []
    for name, entry_top, comment in entries:
        out.append(entry_top)
        out.append("* ")
        out.append("**`" + name + "`**" if label is None else label.replace("{feature}", name))
        if name in defaults:
            out.append(" *(enabled by default)*")
        if trim(comment):
            out.append(" \u2014" + trim_end(comment))
        out.append("\n")
    out.append(top)
    return "".join(out)


def process_toml(text, label=None):
    """('ok', Markdown) or ('error', message)."""
    try:
        return "ok", render(*scan(text), label=label)
    except Failed as e:
        return "error", str(e)


def expansion(cargo_toml, orig=None, label=None):
    """What the macro yields for a manifest directory holding these files.

    `cargo_toml` and `orig` are bytes, or None for a missing file. Returns
    ('literal', Markdown) or ('error', the compiler's message); the message
    of a failed read of a present file is not modelled here (the callers
    give only present, absent or non-UTF-8 files)."""
    if cargo_toml is None:
        return "error", OPEN_FAILED + (
            'Os { code: 2, kind: NotFound, message: "No such file or directory" }'
        )
    try:
        text = cargo_toml.decode("utf-8")
    except UnicodeDecodeError:
        return "error", OPEN_FAILED + INVALID_DATA
    if not has_doc_comments(text) and orig is not None:
        try:
            fallback = orig.decode("utf-8")
        except UnicodeDecodeError:
            fallback = None
        if fallback is not None and has_doc_comments(fallback):
            text = fallback
    kind, result = process_toml(text, label)
    return ("literal" if kind == "ok" else "error"), result
