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


def run(binary, *args, cwd=None, env=None, stdin=subprocess.DEVNULL):
    """Runs the command; returns (exit status, stdout text, stderr text)."""
    full_env = {k: v for k, v in os.environ.items() if k != "NO_COLOR"}
    full_env.update(env or {})
    proc = subprocess.run(
        [str(binary), *map(str, args)],
        cwd=cwd,
        env=full_env,
        stdin=stdin,
        capture_output=True,
    )
    return (
        proc.returncode,
        proc.stdout.decode("utf-8"),
        proc.stderr.decode("utf-8"),
    )
