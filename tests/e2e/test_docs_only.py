"""The macro in docs builds only, written as the README's recipe shows it.

The recipe's `Cargo.toml` lines and its `src/lib.rs` lines are read from the
README itself, so the crate built here is the one that users copy: its docs
(built with the features that its docs.rs metadata names) hold the list,
`cargo varnhold lint` passes on it, and a crate that depends on it, with its
default features, compiles no varnhold at all.
"""

import json
import re
import tempfile
import tomllib
import unittest
from pathlib import Path

from harness import CARGO_CONFIG, REPO, TARGET_DIR, E2ETest, Fixture, base_env, package, run

SECTION = "### The macro in docs builds only"
# The dependency line as the README gives it, and as the fixture writes it.
README_DEP = 'varnhold = { version = "0.1", optional = true }'
PATH_DEP = f"varnhold = {{ path = {json.dumps(str(REPO))}, optional = true }}"
NAME = "varnhold-e2e-docs-only"
DESCRIPTION = "Writes this feature list into the crate docs"


def recipe():
    """(the README's TOML block, its Rust block) of the docs-only section."""
    lines = (REPO / "README.md").read_text(encoding="utf-8").split("\n")
    blocks, fence, body = {}, None, []
    for line in lines[lines.index(SECTION) + 1 :]:
        if fence is None and line.startswith("#"):
            break  # the next heading ends the section
        if fence is None and line.startswith("```"):
            fence, body = line[3:], []
        elif fence is not None and line == "```":
            blocks.setdefault(fence, "".join(body))
            fence = None
        elif fence is not None:
            body.append(line + "\n")
    return blocks["toml"], blocks["rust"]


def recipe_files():
    """The files of a crate written as the recipe, in `recipe/`, and of a
    crate that depends on it with its default features, in `downstream/`."""
    toml, rust = recipe()
    assert toml.count(README_DEP) == 1, f"{README_DEP!r} is not in the recipe:\n{toml}"
    downstream = package("varnhold-e2e-downstream") + (
        f'\n[dependencies]\n{NAME} = {{ path = "../recipe" }}\n'
    )
    return {
        "recipe/Cargo.toml": package(NAME) + "\n" + toml.replace(README_DEP, PATH_DEP),
        "recipe/src/lib.rs": rust + "\npub fn answer() -> u32 {\n    42\n}\n",
        "downstream/Cargo.toml": downstream,
        "downstream/src/lib.rs": "pub fn answer() -> u32 {\n    varnhold_e2e_docs_only::answer()\n}\n",
    }


def command():
    """The `cargo-varnhold` binary, built from this checkout by cargo. With
    Debian's crate sources cargo writes their placeholder checksums into
    cli/Cargo.lock, which is put back as committed."""
    target = TARGET_DIR / "cli"
    lock = REPO / "cli" / "Cargo.lock"
    committed = lock.read_bytes() if CARGO_CONFIG else None
    try:
        run(
            ["cargo", "build", "--quiet", "--manifest-path", str(REPO / "cli" / "Cargo.toml"),
             "--target-dir", str(target), *CARGO_CONFIG],
            env=base_env(),
        )
    finally:
        if committed is not None and lock.read_bytes() != committed:
            lock.write_bytes(committed)
    return target / "debug" / "cargo-varnhold"


class DocsOnly(E2ETest):
    def setUp(self):
        self.fixture = Fixture(self, recipe_files())
        self.recipe = self.fixture.dir / "recipe"
        self.downstream = self.fixture.dir / "downstream"

    def cargo(self, cwd, *args, target=None, check=True):
        env = base_env()
        if target is not None:
            env["CARGO_TARGET_DIR"] = str(target)
        return run(["cargo", *args, *CARGO_CONFIG], cwd=cwd, env=env, check=check)

    def docs_page(self, *args):
        self.cargo(self.recipe, "doc", "--no-deps", *args)
        page = TARGET_DIR / "doc" / NAME.replace("-", "_") / "index.html"
        return page.read_text(encoding="utf-8")

    def test_the_docs_build_holds_the_list_and_other_builds_do_not(self):
        manifest = tomllib.loads((self.recipe / "Cargo.toml").read_text(encoding="utf-8"))
        features = manifest["package"]["metadata"]["docs"]["rs"]["features"]
        self.assertEqual(features, ["docs"])
        # As docs.rs builds it: with the features that its metadata names.
        page = self.docs_page("--features", ",".join(features))
        self.assertRegex(page, r"<li><strong><code>docs</code></strong>\s*—\s*" + DESCRIPTION)
        # Without the feature the macro is not expanded, nor varnhold built.
        page = self.docs_page()
        self.assertNotIn(DESCRIPTION, page)
        self.assertNotIn("<code>docs</code>", page)

    def test_lint_passes_on_the_recipe_and_not_with_the_comment_on_the_dependency(self):
        binary = command()
        proc = run([str(binary), "varnhold", "lint"], cwd=self.recipe, check=False)
        self.assertEqual(proc.returncode, 0, proc.stdout.decode() + proc.stderr.decode())
        # The `##` line moved above the dependency, which cargo makes no
        # feature of: lint names it, and fails.
        manifest = self.recipe / "Cargo.toml"
        text = manifest.read_text(encoding="utf-8")
        comment = next(line for line in text.splitlines() if line.startswith("## "))
        moved = text.replace(comment + "\n", "").replace(PATH_DEP, comment + "\n" + PATH_DEP)
        self.assertNotEqual(moved, text)
        manifest.write_text(moved, encoding="utf-8")
        proc = run([str(binary), "varnhold", "lint"], cwd=self.recipe, check=False)
        said = proc.stdout.decode() + proc.stderr.decode()
        self.assertEqual(proc.returncode, 1, said)
        self.assertIn("varnhold", said)

    def test_a_crate_that_depends_on_it_compiles_no_varnhold(self):
        with tempfile.TemporaryDirectory(prefix="varnhold-e2e-target-") as target:
            proc = self.cargo(self.downstream, "build", "-v", target=target)
        said = proc.stderr.decode("utf-8")
        compiled = re.findall(r"^\s*Compiling (\S+) v", said, re.M)
        self.assertEqual(sorted(compiled), ["varnhold-e2e-docs-only", "varnhold-e2e-downstream"], said)
        self.assertNotIn("build-script", said)
        self.assertNotIn("varnhold_core", said)
        lock = (self.downstream / "Cargo.lock").read_text(encoding="utf-8")
        self.assertEqual(
            re.findall(r'^name = "(.*)"', lock, re.M),
            ["varnhold-e2e-docs-only", "varnhold-e2e-downstream"],
        )
        tree = self.cargo(self.downstream, "tree", "-e", "all", "--target", "all").stdout.decode()
        self.assertIn("varnhold-e2e-docs-only", tree)
        self.assertNotIn("varnhold v", tree)
        self.assertNotRegex(tree, r"\bcc v")
        # Offline, with no registry at all (an empty CARGO_HOME), it builds:
        # nothing of a registry is needed, so neither is a source of `cc`.
        # With the feature on, the same build stops for want of `cc`.
        for features, builds in ((), True), (("--features", "varnhold-e2e-docs-only/docs"), False):
            with self.subTest(features=features), tempfile.TemporaryDirectory(
                prefix="varnhold-e2e-home-"
            ) as home:
                (self.downstream / "Cargo.lock").unlink()
                env = base_env()
                env["CARGO_HOME"] = home
                env["CARGO_TARGET_DIR"] = str(Path(home) / "target")
                proc = run(["cargo", "build", "--offline", *features], cwd=self.downstream,
                           env=env, check=False)
                said = proc.stderr.decode("utf-8")
                self.assertEqual(proc.returncode == 0, builds, said)
                if not builds:
                    self.assertIn("named `cc`", said)
        # The same tree with the feature on shows both: the check sees them.
        tree = self.cargo(
            self.downstream, "tree", "-e", "all", "--target", "all",
            "--features", "varnhold-e2e-docs-only/docs",
        ).stdout.decode()
        self.assertIn("varnhold v", tree)
        self.assertRegex(tree, r"\bcc v")


if __name__ == "__main__":
    unittest.main()
