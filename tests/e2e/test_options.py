"""The opt-in arguments enables and implied_defaults, through rustc."""

import unittest

from harness import CALL, E2ETest, Fixture, package, rustc, rustc_values

# Chains of defaults, `dep:`, `NAME/feature`, `NAME?/feature` and a cycle.
MANIFEST = (
    package("options")
    + """[features]
default = ["std", "fast"]
#! Features.
## The standard library
std = ["alloc", "dep:serde_json", "serde?/std", "log/std"]
alloc = ["core-ext"]
## Extensions of core
core-ext = []
## Speed
fast = ["simd", "std"]
## SIMD
simd = ["fast"]
## Off by default
extra = ["std"]

[dependencies]
## JSON
serde_json = { version = "1", optional = true }
## Serde
serde = { version = "1", optional = true }
## Logs
log = { version = "0.4", optional = true }
"""
)

STD = "* **`std`** *(enabled by default)* —  The standard library\n"
STD_ENABLES = "\n  Enables `alloc`, `dep:serde_json`, `serde?/std`, `log/std`.\n"


class Options(E2ETest):
    def test_each_argument_alone_and_combined(self):
        fixture = Fixture(self, {"Cargo.toml": MANIFEST})
        plain = (
            " Features.\n"
            + STD
            + "* **`core-ext`** —  Extensions of core\n"
            + "* **`fast`** *(enabled by default)* —  Speed\n"
            + "* **`simd`** —  SIMD\n"
            + "* **`extra`** —  Off by default\n"
            + "* **`serde_json`** —  JSON\n"
            + "* **`serde`** —  Serde\n"
            + "* **`log`** —  Logs\n"
        )
        implied = (
            " Features.\n"
            + STD
            + "* **`core-ext`** *(enabled by default via `std`)* —  Extensions of core\n"
            + "* **`fast`** *(enabled by default)* —  Speed\n"
            + "* **`simd`** *(enabled by default via `fast`)* —  SIMD\n"
            + "* **`extra`** —  Off by default\n"
            + "* **`serde_json`** *(enabled by default via `std`)* —  JSON\n"
            + "* **`serde`** —  Serde\n"
            + "* **`log`** *(enabled by default via `std`)* —  Logs\n"
        )
        enables = (
            " Features.\n"
            + STD[:-1]
            + "\n"
            + STD_ENABLES
            + "* **`core-ext`** —  Extensions of core\n"
            + "* **`fast`** *(enabled by default)* —  Speed\n\n  Enables `simd`, `std`.\n"
            + "* **`simd`** —  SIMD\n\n  Enables `fast`.\n"
            + "* **`extra`** —  Off by default\n\n  Enables `std`.\n"
            + "* **`serde_json`** —  JSON\n"
            + "* **`serde`** —  Serde\n"
            + "* **`log`** —  Logs\n"
        )
        cases = [
            ("", plain),
            ("enables = false, implied_defaults = false", plain),
            ("implied_defaults = true", implied),
            ("enables = true", enables),
            (
                'implied_defaults = true, feature_label = "<{feature}>"',
                implied.replace("**`", "<").replace("`**", ">"),
            ),
        ]
        exprs = [f"varnhold::varnhold!({args})" for args, _ in cases]
        values = rustc_values(self, fixture.dir, exprs)
        for (args, want), value in zip(cases, values):
            with self.subTest(args=args):
                self.assertEqual(value, want)
        # All three, in another order: both changes at once.
        (both,) = rustc_values(
            self,
            fixture.dir,
            ['varnhold::varnhold!(enables = true, feature_label = "<{feature}>", '
             "implied_defaults = true)"],
        )
        self.assertIn(
            "* <simd> *(enabled by default via `fast`)* —  SIMD\n\n  Enables `fast`.\n", both
        )
        self.assertIn("* <std> *(enabled by default)* —  The standard library\n" + STD_ENABLES,
                      both)


    def test_the_manifests_table_and_the_call_over_it(self):
        """`[package.metadata.varnhold]` gives `varnhold!()` its options; an
        argument of the call wins for that option only."""
        table = "\n[package.metadata.varnhold]\nenables = true\n"
        fixture = Fixture(self, {"Cargo.toml": MANIFEST + table})
        (plain,) = rustc_values(self, Fixture(self, {"Cargo.toml": MANIFEST}).dir, [CALL])
        cases = [
            (CALL, "varnhold::varnhold!(enables = true)"),
            ("varnhold::varnhold!(enables = false)", CALL),
            ('varnhold::varnhold!(feature_label = "<{feature}>")',
             'varnhold::varnhold!(enables = true, feature_label = "<{feature}>")'),
        ]
        calls = [c for pair in cases for c in pair]
        with_table = rustc_values(self, fixture.dir, calls[0::2])
        without = rustc_values(self, Fixture(self, {"Cargo.toml": MANIFEST}).dir, calls[1::2])
        for (call, _), got, want in zip(cases, with_table, without):
            with self.subTest(call=call):
                self.assertEqual(got, want)
        self.assertIn(STD_ENABLES, with_table[0])
        self.assertEqual(with_table[1], plain)

    def test_the_tables_errors_at_the_call(self):
        source = "pub const DOC: &str = " + CALL + ";\n"
        cases = [
            ("enable = true", "unknown key `enable` in [package.metadata.varnhold]; "
                              "did you mean `enables`?"),
            ('enables = "yes"',
             "`enables` in [package.metadata.varnhold] must be `true` or `false`"),
            ("feature_label = 1", "`feature_label` in [package.metadata.varnhold] must be "
                                  'a string containing "{feature}"'),
        ]
        for key, message in cases:
            with self.subTest(key=key):
                manifest = MANIFEST + "\n[package.metadata.varnhold]\n" + key + "\n"
                proc, errors, _ = rustc(self, source, Fixture(self, {"Cargo.toml": manifest}).dir)
                self.assertNotEqual(proc.returncode, 0)
                self.assert_one_error_at_call(errors, message, source)


if __name__ == "__main__":
    unittest.main()
