"""A second, independent reading of what one expansion yields.

Written from the rules of the expansion alone, in plain Python and without
looking at the C++ or the Rust: the choice between Cargo.toml and
Cargo.toml.orig, the documentation comment probe, the manifest scanner with
its balanced value reader, and the feature list. The manifest is read as
TOML's lexical layer reads it: the four kinds of string, comments outside
strings only, bare, quoted and dotted keys, quoted table names. The differential test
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


# ---------------------------------------------------------------- TOML's lexical layer
#
# Strings of the four kinds (escapes in the double-quoted ones only), comments
# outside strings only, bare, quoted and dotted keys and quoted table names.
# A value comes back as its tokens: ("str", content), ("bare", text) or
# ("punct", one of "[]{},=.").

PUNCT = "[]{},=."


def quoted_end(text, at):
    """The index after the one-line string that opens at `at`, or -1 when
    the line ends first."""
    quote = text[at]
    i = at + 1
    while i < len(text):
        if quote == '"' and text[i] == "\\":
            i += 2
            continue
        if text[i] == quote:
            return i + 1
        i += 1
    return -1


def outside_quotes(text, chars, at=0):
    """The index of the first of CHARS at or after AT that stands outside
    one-line strings, len(text) when there is none, or -1 when a string is
    left open first."""
    i = at
    while i < len(text):
        if text[i] in "\"'":
            i = quoted_end(text, i)
            if i < 0:
                return -1
            continue
        if text[i] in chars:
            return i
        i += 1
    return len(text)


def split_key(text):
    """The parts of a key or a table name, each trimmed and unquoted, or None
    when a quote in it is not closed."""
    parts, start = [], 0
    while True:
        i = outside_quotes(text, ".", start)
        if i < 0:
            return None
        parts.append(text[start:i])
        if i == len(text):
            break
        start = i + 1
    out = []
    for part in parts:
        part = trim(part)
        if len(part) >= 2 and part[0] in "\"'" and quoted_end(part, 0) == len(part):
            part = part[1:-1]
        elif '"' in part or "'" in part:
            return None  # quotes inside a part: no key
        out.append(part)
    return out


def key_of(line):
    """(the key's parts, its text, the text after its `=`), or None when no
    `=` stands outside quotes before a comment, or the key is none."""
    i = outside_quotes(line, "#=")
    if i < 0 or i == len(line) or line[i] == "#":
        return None
    parts = split_key(line[:i])
    return None if parts is None else (parts, line[:i], line[i + 1 :])


def table_of(line):
    """The parts of a header's table name, or None when no `]` closes it
    outside quotes (`]]` for an array of tables, whose name keeps its inner
    brackets: no array of tables is the features or a dependency table)."""
    array = line.startswith("[[")
    rest = line[2:] if array else line[1:]
    i = outside_quotes(rest, "#]")
    if i < 0 or i == len(rest) or rest[i] == "#":
        return None  # unclosed, or a comment before the name is closed
    if array and not rest.startswith("]", i + 1):
        return None
    parts = split_key(rest[:i])
    if array and parts is not None:
        parts[0], parts[-1] = "[" + parts[0], parts[-1] + "]"
    return parts


def get_balanced(first, lines):
    """The tokens of a value from the text after its `=`, taking further
    lines while a bracket or a multi-line string is open."""
    tokens = []
    raw = []  # the pieces, each cut at its comment
    depth = 0
    quote = None  # the quote character of an open multi-line string
    content = []
    piece = first
    while True:
        i = 0
        cut = len(piece)
        while i < len(piece):
            ch = piece[i]
            if quote:
                if quote == '"' and ch == "\\":
                    content.append(piece[i : i + 2])
                    i += 2
                elif piece.startswith(quote * 3, i):
                    run = len(piece[i:]) - len(piece[i:].lstrip(quote))
                    width = min(run, 5)
                    content.append(quote * (width - 3))
                    tokens.append(("str", "".join(content)))
                    quote = None
                    i += width
                else:
                    content.append(ch)
                    i += 1
            elif ch in WHITE_SPACE:
                i += 1
            elif ch == "#":
                cut = i
                break
            elif piece.startswith('"""', i) or piece.startswith("'''", i):
                quote, content = ch, []
                i += 3
            elif ch in "\"'":
                end = quoted_end(piece, i)
                if end < 0:
                    raise Failed("unbalanced source")
                tokens.append(("str", piece[i + 1 : end - 1]))
                i = end
            elif ch in "[{":
                depth += 1
                tokens.append(("punct", ch))
                i += 1
            elif ch in "]}":
                if depth == 0:
                    raise Failed("unbalanced source")
                depth -= 1
                tokens.append(("punct", ch))
                i += 1
            elif ch in ",=.":
                tokens.append(("punct", ch))
                i += 1
            else:
                end = i
                while end < len(piece) and piece[end] not in WHITE_SPACE + "#\"'" + PUNCT:
                    end += 1
                tokens.append(("bare", piece[i:end]))
                i = end
        raw.append(piece[:cut])
        if quote:
            content.append("\n")
        elif depth == 0:
            return tokens, "".join(raw)
        piece = lines.take(every=bool(quote))
        if piece is None:
            raise Failed("unbalanced source")


def items(text):
    """The lines that the line loop sees, in order, each with what it is:
    ("doc", line), ("top", line), ("header", line, parts or None),
    ("key", line, parts, tokens or the reader's Failed) or ("other", line).
    A value takes its further lines with it."""
    lines = ManifestLines(text)
    out = []
    for line in lines:
        if line.startswith("#!"):
            out.append(("top", line))
        elif line.startswith("##"):
            out.append(("doc", line))
        elif line.startswith("#"):
            out.append(("other", line))
        elif line.startswith("["):
            out.append(("header", line, table_of(line)))
        else:
            key = key_of(line)
            if key is None:
                out.append(("other", line))
                continue
            parts, written, rest = key
            try:
                value, raw = get_balanced(rest, lines)
            except Failed as e:
                value, raw = e, ""
            out.append(("key", line, parts, value, trim(written).strip('"'), raw))
    return out


def has_doc_comments(text):
    """A `## ` or `#! ` line that the line loop sees; none inside a string
    or a value."""
    return any(it[0] in ("doc", "top") and it[1].startswith(("## ", "#! "))
               for it in items(text))


def is_true(tokens):
    return tokens == [("bare", "true")]


def inline_optional(tokens):
    """The value is one inline table, and it holds the key `optional` with
    the value true. A table that is not well formed up to that key holds
    no key."""
    if not tokens or tokens[0] != ("punct", "{"):
        return False
    i = 1
    if tokens[i:i + 1] == [("punct", "}")]:
        return False  # an empty table holds no key
    while i < len(tokens):
        if tokens[i] == ("punct", "}"):  # after a trailing comma
            return False
        key = []
        while True:  # a dotted key: names between dots
            if i >= len(tokens) or tokens[i][0] not in ("str", "bare"):
                return False
            key.append(tokens[i][1])
            i += 1
            if i < len(tokens) and tokens[i] == ("punct", "."):
                i += 1
                continue
            break
        if i >= len(tokens) or tokens[i] != ("punct", "="):
            return False
        i += 1
        value, depth = [], 0
        while i < len(tokens):
            t = tokens[i]
            if depth == 0 and t in (("punct", ","), ("punct", "}")):
                break
            depth += t in (("punct", "["), ("punct", "{"))
            depth -= t in (("punct", "]"), ("punct", "}"))
            value.append(t)
            i += 1
        if not value or i >= len(tokens):
            return False
        # What follows the key optional with the value true is not read.
        if key == ["optional"] and is_true(value):
            return True
        i += 1
        if tokens[i - 1] == ("punct", "}"):
            return False
    return False


def split_outside_strings(text, sep):
    """The text split at each `sep` that no string holds."""
    pieces, start, i = [], 0, 0
    while i < len(text):
        if text.startswith('"""', i) or text.startswith("'''", i):
            end = text.find(text[i : i + 3], i + 3)
            i = len(text) if end < 0 else end + 3
        elif text[i] in "\"'":
            end = quoted_end(text, i)
            i = len(text) if end < 0 else end
        elif text[i] == sep:
            pieces.append(text[start:i])
            i += 1
            start = i
        else:
            i += 1
    return pieces + [text[start:]]


def default_names(raw):
    """The names of a `default` list, or None when it is no list: its
    elements between the commas that no string holds, each without the
    quotes at its ends."""
    v = trim(raw)
    if not v.startswith("[") or not v[1:].endswith("]"):
        return None
    names = [trim(trim(piece).strip("\"'")) for piece in split_outside_strings(v[1:-1], ",")]
    return [name for name in names if name]


def is_dependencies(parts):
    return bool(parts) and parts[-1].endswith("dependencies")


def scan(text):
    """(entries, default names, remaining #! text, remaining ## text)."""
    listed = items(text)
    top = ""
    current = ""
    entries = []  # (name, top_comment, comment)
    defaults = set()
    table = []
    in_array = False
    section = 0  # where the items of the current table begin
    unchecked = []  # (name, key prefix) of dependencies documented at a dotted key

    def check(end):
        for name, prefix in unchecked:
            if not any(o[0] == "key" and o[2] == prefix + ["optional"]
                       and not isinstance(o[3], Failed) and is_true(o[3])
                       for o in listed[section:end]):
                raise Failed(f"Dependency {name} is not an optional dependency")
        unchecked.clear()

    for at, it in enumerate(listed):
        kind, line = it[0], it[1]
        if kind == "header":
            check(at)
        if kind == "top":
            rest = line[2:]
            if rest and rest[0] != " ":
                continue
            if current:
                raise Failed("Cannot mix ## and #! comments between features.")
            if not top and entries:
                top = "\n"
            top += rest + "\n"
        elif kind == "doc":
            rest = line[2:]
            if rest and rest[0] != " ":
                continue
            current += " " + rest + "\n"
        elif kind == "header":
            if it[2] is None:
                raise Failed("Parse error while parsing line: " + line)
            table, section = it[2], at + 1
            # The keys of an array of tables are never the features or
            # dependencies, nor is the array a dependency's own table.
            in_array = line.startswith("[[")
            if not current:
                continue
            if in_array or len(table) < 2 or not table[-2].endswith("dependencies"):
                raise Failed("Not a feature: `" + line + "`")
            entries.append((table[-1], top, current))
            top = current = ""
        elif kind == "key":
            # Messages name the key as written, its double quotes left out.
            parts, value, written = it[2], it[3], it[4]
            if isinstance(value, Failed):
                raise Failed(f"Parse error while parsing value {written}: {value}")
            full, key = table + parts[:-1], parts[-1]
            if in_array:
                full = [""]
            if full == ["features"] and key == "default":
                names = default_names(it[5])
                if names is None:
                    raise Failed("Parse error while parsing dependency " + key)
                defaults.update(names)
            if not current:
                continue
            if not in_array and len(parts) >= 2 and is_dependencies(table + parts[:-2]):
                # A dotted key of a dependency, `NAME.KEY`: optional when a key
                # `NAME.optional = true` stands in the same table, so the
                # check waits for the end of the table.
                name = parts[-2]
                unchecked.append((name, parts[:-1]))
            elif is_dependencies(full):
                if not inline_optional(value):
                    raise Failed(f"Dependency {key} is not an optional dependency")
                name = key
            elif full == ["features"]:
                name = key
            else:
                raise Failed(
                    'Comment cannot be associated with a feature: "' + trim(current) + '"'
                )
            entries.append((name, top, current))
            top = current = ""
    check(len(listed))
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
