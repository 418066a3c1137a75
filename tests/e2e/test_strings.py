"""Multi-line strings in a manifest are values, through cargo and rustc."""

import unittest

from harness import VARNHOLD_DEP, E2ETest, Fixture, package

MAIN_PRINTING = 'fn main() {\n    print!("{}", varnhold::varnhold!());\n}\n'

# Cargo builds this manifest. Every `##`, `#!` and table header line outside
# [features] and [dependencies] stands inside a `"""` or `'''` string: the
# metadata of a Debian package, as crates carry it, and strings in an array
# and in an inline table.
MANIFEST = (
    package("strings")
    + '''
[package.metadata.deb]
extended-description = """
## Usage
Run it.
"""
section = "utils"

[package.metadata.notes]
literal = \'\'\'
#! Not free text of the list.
## Not a comment
[features]
## Not a feature
ghost = []
\'\'\'
escaped = """\\"""
## still the string: \\""" is no end
[dependencies]
## Nor a dependency
phantom = { version = "1", optional = true }
"" """
list = [\'\'\'
#! in an array
\'\'\', "plain"]
table = { text = """
## in an inline table
[features]""", level = 2 }

[features]
#! Free text of the list.
## The one feature
fast = []
plain = []

[dependencies]
'''
    + VARNHOLD_DEP
    + "\n"
)


class Strings(E2ETest):
    def test_lines_of_a_string_belong_to_its_value(self):
        fixture = Fixture(self, {"Cargo.toml": MANIFEST, "src/main.rs": MAIN_PRINTING})
        self.assertEqual(
            fixture.run_output(), " Free text of the list.\n* **`fast`** —  The one feature\n"
        )


if __name__ == "__main__":
    unittest.main()
