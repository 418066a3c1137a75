"""Hostile manifests and environments, through rustc, as a user meets them.

Each case compiles a crate whose only item is the macro call, with
CARGO_MANIFEST_DIR and the manifest files set up the way a broken checkout,
an odd file system or a careless editor leaves them; cargo would refuse most
of these manifests itself, so rustc is run directly. A read failure must be
one compile error at the call with the operating system's rendering; a
manifest that reads must give its list, byte for byte; an unreadable
CARGO_MANIFEST_DIR must fail the call with the abort text; nothing may crash
or hang the compiler.
"""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import (
    CALL,
    E2ETest,
    Fixture,
    locate,
    rustc,
)

LIB_CONST = "pub const DOC: &str = " + CALL + ";\n"
# Prints the value of the expansion as hex, so that NUL and CR survive.
HEX_MAIN = (
    "fn main() {\n    for b in " + CALL + '.bytes() {\n        print!("{:02x}", b);\n    }\n}\n'
)

OPEN = "Can't open Cargo.toml: "
INVALID_DATA = 'Error { kind: InvalidData, message: "stream did not contain valid UTF-8" }'
ABORT = "called `Result::unwrap()` on an `Err` value: "
NOTHING = "*No documented features in Cargo.toml*"
DOCUMENTED = "[features]\n## Documented\na = []\n"
DOCUMENTED_LIST = "* **`a`** —  Documented\n"


def os_error(code, kind, text):
    return f'{OPEN}Os {{ code: {code}, kind: {kind}, message: "{text}" }}'


class BadInput(E2ETest):
    def expansion_bytes(self, manifest_dir, cwd=None, prefix=()):
        """The value of the expansion, as bytes."""
        proc, errors, exe = rustc(
            self, HEX_MAIN, manifest_dir, cwd=cwd, prefix=prefix, crate_type="bin"
        )
        self.assertEqual(proc.returncode, 0, [e.text for e in errors] or proc.stderr)
        out = subprocess.run([str(exe)], capture_output=True, check=True, timeout=60)
        return bytes.fromhex(out.stdout.decode("ascii"))

    def assert_error(self, manifest_dir, message, cwd=None, prefix=()):
        proc, errors, _ = rustc(self, LIB_CONST, manifest_dir, cwd=cwd, prefix=prefix)
        self.assertNotEqual(proc.returncode, 0)
        self.assert_one_error_at_call(errors, message, LIB_CONST)

    def assert_abort(self, manifest_dir, text):
        proc, errors, _ = rustc(self, LIB_CONST, manifest_dir)
        self.assertNotEqual(proc.returncode, 0)
        self.assertEqual(len(errors), 1, [e.text for e in errors])
        self.assertIn(text, errors[0].text)
        self.assertEqual(errors[0].span, locate(LIB_CONST, CALL))

    # ------------------------------------------------------------ encodings

    def test_cargo_toml_not_utf8(self):
        # Each breaks UTF-8 in another way; all of them inside a documented
        # manifest, so only the encoding can be the fault.
        cases = {
            "Latin-1": b"caf\xe9",
            "lone continuation byte": b"\x80",
            "overlong slash": b"\xc0\xaf",
            "encoded surrogate": b"\xed\xa0\x80",
            "above U+10FFFF": b"\xf4\x90\x80\x80",
            "invalid lead byte": b"\xff\xfe",
        }
        for what, bad in cases.items():
            with self.subTest(what):
                fixture = Fixture(self, {"Cargo.toml": b"[features]\n## " + bad + b"\na = []\n"})
                self.assert_error(fixture.dir, OPEN + INVALID_DATA)
        with self.subTest("sequence cut by the end of the file"):
            fixture = Fixture(self, {"Cargo.toml": DOCUMENTED.encode() + b"\xe2\x82"})
            self.assert_error(fixture.dir, OPEN + INVALID_DATA)

    def test_orig_not_utf8_beside_plain_cargo_toml(self):
        # The bare `##` is no documentation line for the choice, so the
        # fallback is read, fails to decode, and Cargo.toml is scanned.
        fixture = Fixture(
            self,
            {
                "Cargo.toml": "[features]\n##\nbare = []\n",
                "Cargo.toml.orig": b"[features]\n## caf\xe9\na = []\n",
            },
        )
        self.assertEqual(self.expansion_bytes(fixture.dir), "* **`bare`**\n".encode())

    def test_byte_order_mark_before_the_first_header(self):
        # Cargo reads a manifest that starts with a UTF-8 byte-order mark; so
        # does the macro: the mark is no part of the first line.
        bom = b"\xef\xbb\xbf"
        with self.subTest("Cargo.toml"):
            fixture = Fixture(self, {"Cargo.toml": bom + DOCUMENTED.encode()})
            self.assertEqual(self.expansion_bytes(fixture.dir), DOCUMENTED_LIST.encode())
        with self.subTest("Cargo.toml.orig chosen by the fallback"):
            fixture = Fixture(
                self,
                {"Cargo.toml": "[features]\na = []\n", "Cargo.toml.orig": bom + DOCUMENTED.encode()},
            )
            self.assertEqual(self.expansion_bytes(fixture.dir), DOCUMENTED_LIST.encode())
        with self.subTest("the probe reads the first line without the mark"):
            # The only documentation line is the first: with the mark skipped
            # the probe counts it, so Cargo.toml is scanned, not the fallback.
            fixture = Fixture(
                self,
                {
                    "Cargo.toml": bom + b"#! Free text\n[features]\na = []\n",
                    "Cargo.toml.orig": DOCUMENTED,
                },
            )
            self.assertEqual(self.expansion_bytes(fixture.dir), NOTHING.encode())
        with self.subTest("a second mark is text"):
            fixture = Fixture(self, {"Cargo.toml": bom + bom + DOCUMENTED.encode()})
            self.assert_error(
                fixture.dir, 'Comment cannot be associated with a feature: "Documented"'
            )

    # --------------------------------------------------------- the file itself

    def test_cargo_toml_is_no_readable_file(self):
        cases = [
            ("a directory", lambda d: (d / "Cargo.toml").mkdir(),
             os_error(21, "IsADirectory", "Is a directory")),
            ("a link to a directory", lambda d: (d / "Cargo.toml").symlink_to(d),
             os_error(21, "IsADirectory", "Is a directory")),
            ("a dangling link", lambda d: (d / "Cargo.toml").symlink_to(d / "gone"),
             os_error(2, "NotFound", "No such file or directory")),
            ("a link to itself", lambda d: (d / "Cargo.toml").symlink_to("Cargo.toml"),
             os_error(40, "FilesystemLoop", "Too many levels of symbolic links")),
            ("missing", lambda d: None,
             os_error(2, "NotFound", "No such file or directory")),
        ]
        for what, make, message in cases:
            with self.subTest(what):
                # A documented fallback never stands in for a broken Cargo.toml.
                fixture = Fixture(self, {"Cargo.toml.orig": DOCUMENTED})
                make(fixture.dir)
                self.assert_error(fixture.dir, message)

    def test_content_larger_than_memory(self):
        # A sparse file of 4 EiB: its size alone cannot be reserved.
        for base in ("/dev/shm", None):
            if base and not os.path.isdir(base):
                continue
            tmp = tempfile.TemporaryDirectory(prefix="varnhold-e2e-huge-", dir=base)
            self.addCleanup(tmp.cleanup)
            try:
                with open(Path(tmp.name) / "Cargo.toml", "wb") as f:
                    f.truncate(2**62)
                break
            except OSError:
                continue
        else:
            self.skipTest("no file system here takes a sparse file of 4 EiB")
        self.assert_error(tmp.name, OPEN + "Kind(OutOfMemory)")

    def test_named_pipes(self):
        # A named pipe has no size to go by. With nobody writing it reads as
        # empty at once, never stalling the compiler; what was written into
        # it before is read whole.
        with self.subTest("Cargo.toml, nobody writing"):
            fixture = Fixture(self, {})
            os.mkfifo(fixture.dir / "Cargo.toml")
            self.assertEqual(self.expansion_bytes(fixture.dir), NOTHING.encode())
        with self.subTest("Cargo.toml.orig, nobody writing, beside a plain Cargo.toml"):
            fixture = Fixture(self, {"Cargo.toml": "[features]\na = []\n"})
            os.mkfifo(fixture.dir / "Cargo.toml.orig")
            self.assertEqual(self.expansion_bytes(fixture.dir), NOTHING.encode())
        with self.subTest("Cargo.toml, written before the compiler runs"):
            fixture = Fixture(self, {})
            pipe = fixture.dir / "Cargo.toml"
            os.mkfifo(pipe)
            # A read end held open keeps the written bytes in the pipe after
            # the writer has gone, so the compiler reads them and then the
            # end of the data.
            keep = os.open(pipe, os.O_RDONLY | os.O_NONBLOCK)
            self.addCleanup(os.close, keep)
            writer = os.open(pipe, os.O_WRONLY | os.O_NONBLOCK)
            content = ("# " + "y" * 10000 + "\n" + DOCUMENTED).encode()
            self.assertEqual(os.write(writer, content), len(content))
            os.close(writer)
            self.assertEqual(self.expansion_bytes(fixture.dir), DOCUMENTED_LIST.encode())

    def test_manifest_larger_than_one_read(self):
        # 300 KB of comments before the documented feature: the file is read
        # whole, and CR LF, NUL and non-ASCII bytes on the way change nothing.
        filler = b"# caf\xc3\xa9 \x00 " + b"x" * 80 + b"\r\n"
        content = filler * 3000 + DOCUMENTED.encode()
        fixture = Fixture(self, {"Cargo.toml": content})
        self.assertEqual(self.expansion_bytes(fixture.dir), DOCUMENTED_LIST.encode())

    def test_manifest_dir_spellings(self):
        # The directory is joined with the file name as it is written: a
        # trailing slash, doubled slashes and dot segments all reach the file.
        base = Fixture(self, {"a/x": "", "b/Cargo.toml": DOCUMENTED})
        for spelling in ("b/", "b//", "a/../b/.", "./b"):
            with self.subTest(spelling):
                manifest_dir = spelling if spelling.startswith("./") else f"{base.dir}/{spelling}"
                self.assertEqual(
                    self.expansion_bytes(manifest_dir, cwd=base.dir), DOCUMENTED_LIST.encode()
                )

    def test_manifest_dir_is_no_directory(self):
        fixture = Fixture(self, {"file": DOCUMENTED})
        cases = [
            ("a file", fixture.dir / "file", os_error(20, "NotADirectory", "Not a directory")),
            ("missing", fixture.dir / "gone",
             os_error(2, "NotFound", "No such file or directory")),
            ("too long a path", "/" + "x" * 5000,
             os_error(36, "InvalidFilename", "File name too long")),
        ]
        for what, manifest_dir, message in cases:
            with self.subTest(what):
                self.assert_error(manifest_dir, message)

    # ------------------------------------------------------------- permissions

    def unprivileged(self):
        """A command prefix under which file permissions hold.

        Root reads everything, so as root rustc runs without the two
        capabilities that bypass file permissions (the toolchain under
        root's home stays reachable, which another user could not reach)."""
        if os.geteuid() != 0:
            return ()
        setpriv = shutil.which("setpriv")
        if not setpriv:
            self.skipTest("running as root and setpriv is missing")
        prefix = (setpriv, "--bounding-set=-dac_override,-dac_read_search", "--")
        probe = Fixture(self, {"probe": "x"})
        (probe.dir / "probe").chmod(0)
        if subprocess.run([*prefix, "cat", str(probe.dir / "probe")],
                          capture_output=True).returncode == 0:
            self.skipTest("cannot drop the right to read every file")
        return prefix

    def test_unreadable_files(self):
        prefix = self.unprivileged()
        denied = os_error(13, "PermissionDenied", "Permission denied")
        with self.subTest("Cargo.toml unreadable, a documented fallback beside it"):
            fixture = Fixture(self, {"Cargo.toml": DOCUMENTED, "Cargo.toml.orig": DOCUMENTED})
            (fixture.dir / "Cargo.toml").chmod(0)
            self.assert_error(fixture.dir, denied, prefix=prefix)
        with self.subTest("the manifest directory cannot be searched"):
            fixture = Fixture(self, {"inner/Cargo.toml": DOCUMENTED})
            (fixture.dir / "inner").chmod(0)
            self.addCleanup((fixture.dir / "inner").chmod, 0o755)
            self.assert_error(fixture.dir / "inner", denied, prefix=prefix)
        with self.subTest("Cargo.toml.orig unreadable beside a plain Cargo.toml"):
            fixture = Fixture(
                self, {"Cargo.toml": "[features]\na = []\n", "Cargo.toml.orig": DOCUMENTED}
            )
            (fixture.dir / "Cargo.toml.orig").chmod(0)
            self.assertEqual(self.expansion_bytes(fixture.dir, prefix=prefix), NOTHING.encode())

    # --------------------------------------------------------- the environment

    def test_empty_manifest_dir_reads_the_working_directory(self):
        work = Fixture(self, {"Cargo.toml": DOCUMENTED})
        self.assertEqual(self.expansion_bytes("", cwd=work.dir), DOCUMENTED_LIST.encode())
        empty = Fixture(self, {})
        self.assert_error("", os_error(2, "NotFound", "No such file or directory"),
                          cwd=empty.dir)

    def test_manifest_dir_not_unicode(self):
        # The directory exists and holds a good manifest; the name alone
        # aborts the call, with its bytes escaped in the text.
        base = Fixture(self, {})
        odd = os.fsencode(base.dir) + b"/a\"b\\c\xff\xfe"
        os.mkdir(odd)
        with open(odd + b"/Cargo.toml", "wb") as f:
            f.write(DOCUMENTED.encode())
        self.addCleanup(shutil.rmtree, odd, True)
        shown = str(base.dir) + '/a\\"b\\\\c\\xFF\\xFE'
        self.assert_abort(odd, ABORT + 'NotUnicode("' + shown + '")')
        # An apostrophe is escaped; a valid character stays as it is; each
        # byte outside valid UTF-8 is written in hexadecimal, also the bytes
        # of a sequence cut short.
        self.assert_abort(
            b"/nonexistent/it's caf\xc3\xa9\xab a\xc3(b \xe2\x82z",
            ABORT + 'NotUnicode("/nonexistent/it\\\'s café\\xAB a\\xC3(b \\xE2\\x82z")',
        )

    def test_manifest_dir_with_odd_but_valid_name(self):
        base = Fixture(self, {})
        odd = base.dir / 'we"ird \\ dir\nnew line é ✓'
        odd.mkdir()
        (odd / "Cargo.toml").write_text(DOCUMENTED, encoding="utf-8")
        self.assertEqual(self.expansion_bytes(odd), DOCUMENTED_LIST.encode())

    # ------------------------------------------------------------ odd content

    def test_nul_bytes(self):
        cases = [
            ("in a comment and a name",
             b"[features]\n## a\x00b\nn\x00m = []\n", "* **`n\x00m`** —  a\x00b\n"),
            ("a file of NUL bytes", b"\x00\x00\x00", NOTHING),
            ("before the header", b"\x00[features]\n## x\na = []\n", None),
        ]
        for what, content, value in cases:
            with self.subTest(what):
                fixture = Fixture(self, {"Cargo.toml": content})
                if value is not None:
                    self.assertEqual(self.expansion_bytes(fixture.dir), value.encode())
                else:
                    self.assert_error(
                        fixture.dir, 'Comment cannot be associated with a feature: "x"'
                    )
        with self.subTest("in an error message"):
            fixture = Fixture(self, {"Cargo.toml": b"[feat\x00ures\n"})
            self.assert_error(fixture.dir, "Parse error while parsing line: [feat\x00ures")

    def test_message_characters_reach_the_compiler(self):
        # The message is given to the compiler as it is: quotes, backslashes,
        # tabs, a CR inside the line, control characters, DEL, a NEL and
        # characters beyond ASCII.
        line = '[a\tb\r"c\'d\\e \x01\x1f\x7f \x85 é — 😀 end'
        fixture = Fixture(self, {"Cargo.toml": (line + "\n").encode()})
        self.assert_error(fixture.dir, "Parse error while parsing line: " + line)

    def test_line_ends(self):
        documented = "[features]\n## Doc\n## More\nfoo = []\n[dependencies]\n## Dep\nd = { optional = true }\n"
        listing = "* **`foo`** —  Doc\n  More\n* **`d`** —  Dep\n"
        cases = [
            ("LF", documented.encode(), listing),
            ("CR LF", documented.replace("\n", "\r\n").encode(), listing),
            ("CR CR LF", documented.replace("\n", "\r\r\n").encode(), listing),
            # A lone CR ends no line: the header line swallows the rest.
            ("lone CR after a header", documented.replace("\n", "\r").encode(), NOTHING),
            # A CR inside a line stays in the text.
            ("CR inside a comment", b"[features]\n## A\rB\nfoo = []\n", "* **`foo`** —  A\rB\n"),
        ]
        for what, content, value in cases:
            with self.subTest(what):
                fixture = Fixture(self, {"Cargo.toml": content})
                self.assertEqual(self.expansion_bytes(fixture.dir), value.encode())
        with self.subTest("lone CR after a comment"):
            # One line: a comment that no feature follows.
            fixture = Fixture(self, {"Cargo.toml": b"## Doc\rfoo = []\r[features]\r"})
            self.assert_error(fixture.dir, "Found comment not associated with a feature")


if __name__ == "__main__":
    unittest.main()
