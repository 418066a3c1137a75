"""The opt-in arguments enables and implied_defaults, through rustc."""

import unittest

from harness import E2ETest, Fixture, package, rustc_values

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


if __name__ == "__main__":
    unittest.main()
