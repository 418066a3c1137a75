"""Several rustc processes expanding the same manifest at the same moment.

Each expansion reads the manifest files anew and keeps nothing, so compilers
that run side by side (cargo's jobs, several builds of one checkout) must
all get the same answer as one alone.
"""

import concurrent.futures
import sys
import threading
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))

from harness import CALL, E2ETest, Fixture, macro_library, rustc, rustc_values  # noqa: E402

PROCESSES = 8
LABELLED = 'varnhold::varnhold!(feature_label = "<code>{feature}</code>")'
MANIFESTS = {
    "documented": (
        {"Cargo.toml": '[features]\ndefault = ["a"]\n## Alpha — ✓\na = []\n## Beta\nb = []\n'},
        ["* **`a`** *(enabled by default)* —  Alpha — ✓\n* **`b`** —  Beta\n",
         "* <code>a</code> *(enabled by default)* —  Alpha — ✓\n* <code>b</code> —  Beta\n"],
    ),
    "fallback": (
        {"Cargo.toml": "[features]\na = []\n", "Cargo.toml.orig": "[features]\n## Orig\na = []\n"},
        ["* **`a`** —  Orig\n", "* <code>a</code> —  Orig\n"],
    ),
}
ERROR = (
    {"Cargo.toml": "[package]\n## Not a feature\nname = \"x\"\n"},
    'Comment cannot be associated with a feature: "Not a feature"',
)


class SideBySide(E2ETest):
    def run_at_once(self, job):
        macro_library()  # built once, before the compilers start
        barrier = threading.Barrier(PROCESSES)

        def start(_):
            barrier.wait()
            return job()

        with concurrent.futures.ThreadPoolExecutor(PROCESSES) as pool:
            return list(pool.map(start, range(PROCESSES)))

    def test_same_manifest_from_many_compilers(self):
        for name, (files, expected) in MANIFESTS.items():
            with self.subTest(name):
                fixture = Fixture(self, files)
                results = self.run_at_once(
                    lambda: rustc_values(self, fixture.dir, [CALL, LABELLED])
                )
                self.assertEqual(results, [expected] * PROCESSES)

    def test_same_failing_manifest_from_many_compilers(self):
        files, message = ERROR
        fixture = Fixture(self, files)
        source = "pub const DOC: &str = " + CALL + ";\n"
        results = self.run_at_once(
            lambda: [e.message for e in rustc(self, source, fixture.dir)[1]]
        )
        self.assertEqual(results, [[message]] * PROCESSES)


if __name__ == "__main__":
    unittest.main()
