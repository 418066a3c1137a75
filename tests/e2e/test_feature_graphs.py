"""implied_defaults against what cargo itself turns on, over many feature graphs.

Each graph becomes a workspace member whose features hold `x/f`, `x?/f`,
`dep:x`, implicit features of optional dependencies, features named as their
dependency, chains and cycles. The optional dependencies are path crates with
the features `f` and `g`. Every feature and every optional dependency is
documented, so each has one list line.

One `cargo check --keep-going` builds every member. A member's lib.rs is one
`compile_error!` that carries `varnhold!(implied_defaults = true)` and the
`cfg!(feature = ...)` of each name, so the build reports the macro's list
beside what rustc was given. `cargo tree` then reads, for the graph and for
one copy of it per `default` member (that member alone in `default`), the
features and the optional dependencies that cargo turns on; the first member
whose copy turns an entry on is the one the list must name.

A hand table of graphs comes first; VARNHOLD_GRAPH_CASES (default 400) random
graphs from VARNHOLD_GRAPH_SEED follow.
"""

import json
import os
import random
import re
import shutil
import unittest

from harness import CARGO_CONFIG, TARGET_DIR, VARNHOLD_DEP, base_env, json_lines, run

CASES = int(os.environ.get("VARNHOLD_GRAPH_CASES", "400"))
SEED = int(os.environ.get("VARNHOLD_GRAPH_SEED", "20260501"))

# The dependency crates, each with the features f and g.
DEPS = ["dx", "dy", "dz"]


class Graph:
    """A feature graph: `features` is a list of (name, items) in manifest
    order (`default` among them), `optional` the optional dependencies,
    `required` a dependency that is not optional (its features may be
    named), `forms` how each optional dependency is written."""

    def __init__(self, features, optional, required=(), forms=None, deps_first=False):
        self.features = features
        self.optional = list(optional)
        self.required = list(required)
        self.forms = forms or {}
        self.deps_first = deps_first

    @property
    def default(self):
        return next((items for name, items in self.features if name == "default"), [])

    def names(self):
        """The feature names that cfg!(feature) can see: the explicit ones and
        the implicit ones of optional dependencies that no `dep:` names."""
        explicit = [name for name, _ in self.features]
        named = {i[4:] for _, items in self.features for i in items if i.startswith("dep:")}
        return explicit + [d for d in self.optional if d not in named and d not in explicit]

    def entries(self):
        """(kind, name) of each list line, in manifest order."""
        features = [("feature", n) for n, _ in self.features if n != "default"]
        deps = [("dependency", d) for d in self.optional]
        return deps + features if self.deps_first else features + deps

    def manifest(self, name, default=None, macro=True):
        """The member's Cargo.toml; `default` replaces the default list."""
        lines = ["[features]"]
        for feature, items in self.features:
            if feature == "default":
                if default is None:
                    default = items
                continue
            lines += [f"## feature {feature}", f"{feature} = {json.dumps(items)}"]
        if default is not None:
            lines.append(f"default = {json.dumps(default)}")
        features = "\n".join(lines) + "\n"
        deps = "[dependencies]\n" + (VARNHOLD_DEP + "\n" if macro else "")
        tables = ""
        for dep in self.required:
            deps += f'{dep} = {{ path = "../deps/{dep}" }}\n'
        for dep in self.optional:
            path = f'path = "../deps/{dep}"'
            form = self.forms.get(dep, "inline")
            if form == "inline":
                deps += f"## dependency {dep}\n{dep} = {{ {path}, optional = true }}\n"
            elif form == "table":
                tables += f"\n## dependency {dep}\n[dependencies.{dep}]\n{path}\noptional = true\n"
            else:  # a platform's table, true everywhere (one per dependency)
                cfg = {"dx": "all()", "dy": "not(any())"}.get(dep, "any(all())")
                tables += (
                    f"\n[target.'cfg({cfg})'.dependencies]\n"
                    f"## dependency {dep}\n{dep} = {{ {path}, optional = true }}\n"
                )
        body = deps + tables + "\n" + features if self.deps_first else features + "\n" + deps + tables
        return (
            f'[package]\nname = "{name}"\nversion = "0.1.0"\nedition = "2021"\n'
            f"publish = false\n\n{body}"
        )

    def lib_rs(self):
        """One compile_error: the list, a NUL, then `name=bool` per name."""
        parts = ['varnhold::varnhold!(implied_defaults = true)', r'"\u{0}"']
        for name in self.names():
            parts += [f'"{name}="', f'cfg!(feature = "{name}")', '","']
        return "compile_error!(concat!(" + ", ".join(parts) + "));\n"


# The hand table: the constructs one at a time, then together.
HAND = {
    # `x/f` turns on the feature named x, and what it enables.
    "dep-feature-reaches-feature": Graph(
        [("default", ["dx/f"]), ("dx", ["dep:dx", "b"]), ("b", [])], ["dx"]
    ),
    # The same through a chain, and with the implicit feature of dy.
    "chain-to-dep-feature": Graph(
        [("default", ["std"]), ("std", ["dx/f", "dy/g"]), ("dx", ["dep:dx", "alloc"]),
         ("alloc", []), ("extra", [])],
        ["dx", "dy"],
        forms={"dx": "table"},
    ),
    # `x?/f` turns on nothing by itself.
    "weak-dep-feature": Graph(
        [("default", ["dx?/f", "dy?/g"]), ("dx", ["dep:dx", "b"]), ("b", [])], ["dx", "dy"]
    ),
    # `dep:x` turns on the dependency only, not the feature named x.
    "dep-only": Graph(
        [("default", ["a"]), ("a", ["dep:dx"]), ("dx", ["b"]), ("b", [])], ["dx"]
    ),
    # A feature named as an optional dependency that it does not enable:
    # `x` is the feature, `x/f` the dependency and the feature.
    "feature-named-as-dep": Graph(
        [("default", ["a", "dx"]), ("a", ["dx/f"]), ("dx", ["b"]), ("b", []),
         ("c", ["dep:dx"])],
        ["dx"],
        forms={"dx": "target"},
    ),
    "plain-name-of-hidden-dep": Graph(
        [("default", ["a"]), ("a", ["dx"]), ("dx", ["b"]), ("b", []), ("c", ["dep:dx"])],
        ["dx"],
    ),
    # A dependency that is not optional: `dz/f` turns on no feature dz.
    "required-dep-feature": Graph(
        [("default", ["dz/f"]), ("dz", ["b"]), ("b", [])], [], required=["dz"]
    ),
    # Cycles, reached from several members: the first member names them.
    "cycle": Graph(
        [("default", ["a", "dx/f"]), ("a", ["b"]), ("b", ["c", "a"]), ("c", ["dx/g"]),
         ("dx", ["dep:dx", "a", "d"]), ("d", ["dx"])],
        ["dx"],
        deps_first=True,
    ),
    # The first member that reaches an entry is named, not the last.
    "first-member": Graph(
        [("default", ["b", "dx/f", "a"]), ("a", ["dx/g"]), ("b", []),
         ("dx", ["dep:dx", "c"]), ("c", [])],
        ["dx"],
    ),
}


def random_graph(rng):
    """A graph that cargo accepts, holding at least one `x/f`."""
    plain = rng.sample(["a", "b", "c", "d", "e"], rng.randint(2, 5))
    optional = rng.sample(["dx", "dy"], rng.randint(1, 2))
    required = ["dz"] if rng.random() < 0.2 else []
    hidden = {d: rng.random() < 0.6 for d in optional}  # a `dep:d` somewhere
    # A feature named as its dependency is allowed only when `dep:` hides
    # the implicit one; one named as a required dependency always is.
    named_as_dep = [d for d in optional if hidden[d] and rng.random() < 0.7] + [
        d for d in required if rng.random() < 0.5
    ]
    explicit = plain + named_as_dep
    can_name = explicit + [d for d in optional if not hidden[d]]
    deps = optional + required

    def item(owner=None):
        r = rng.random()
        dep = rng.choice(deps)
        if r < 0.45:
            # Cargo refuses a feature that names itself; longer cycles pass.
            return rng.choice([n for n in can_name if n != owner] or [f"{dep}/f"])
        if r < 0.75:
            return f"{dep}/{rng.choice('fg')}"
        if r < 0.88 and dep in optional:
            return f"{dep}?/f"
        if dep in optional and hidden[dep]:
            return f"dep:{dep}"
        return item(owner)

    values = {name: [item(name) for _ in range(rng.randint(0, 3))] for name in explicit}
    default = [item() for _ in range(rng.randint(1, 3))]
    for dep in optional:
        if hidden[dep] and not any(f"dep:{dep}" in v for v in values.values()):
            values[rng.choice(explicit)].append(f"dep:{dep}")
    if not any("/" in i and "?" not in i for v in [*values.values(), default] for i in v):
        default.append(f"{rng.choice(deps)}/f")
    features = [(name, values[name]) for name in rng.sample(explicit, len(explicit))]
    features.insert(rng.randint(0, len(features)), ("default", default))
    forms = {d: rng.choice(["inline", "inline", "table", "target"]) for d in optional}
    return Graph(features, optional, required, forms, deps_first=rng.random() < 0.3)


LINE = re.compile(
    r"\* \*\*`(?P<name>[^`]*)`\*\*"
    r"(?P<mark> \*\(enabled by default(?: via `(?P<via>[^`]*)`)?\)\*)?"
    r" —  (?P<kind>feature|dependency) (?P=name)"
)


def parse_list(text):
    """(kind, name) -> None, "" (named by `default`) or the via member."""
    marks = {}
    for line in text.split("\n"):
        if not line.startswith("* "):
            continue
        m = LINE.fullmatch(line)
        assert m, f"not a list line: {line!r}"
        marks[(m["kind"], m["name"])] = (m["via"] or "") if m["mark"] else None
    return marks


def parse_tree(text):
    """member -> (its features, its optional dependencies that are on)."""
    out = {}
    member = None
    for line in text.split("\n"):
        if not line.strip():
            continue
        depth, rest = int(line[0]), line[1:].split()
        if depth == 0:
            member = rest[0]
            features = line.rpartition(") ")[2]
            out[member] = (set(filter(None, features.split(","))), set())
        elif rest[0] in DEPS:
            out[member][1].add(rest[0])
    return out


class FeatureGraphs(unittest.TestCase):
    maxDiff = None

    def test_implied_defaults_match_cargo(self):
        rng = random.Random(SEED)
        graphs = dict(HAND)
        for i in range(CASES):
            graphs[f"random-{i}"] = random_graph(rng)
        members = self.write_workspace(graphs)
        lists, cfgs = self.check(members)
        tree = self.tree()

        differ = []
        for key, graph in graphs.items():
            member = members[key]
            features, _ = tree[member]
            # rustc was given what cargo tree reports.
            on = {n for n, v in cfgs[member].items() if v}
            self.assertEqual(on, features & set(graph.names()), f"{key}: cfg! against cargo tree")
            want = self.expected(graph, member, tree)
            got = parse_list(lists[member])
            if got != want:
                wrong = {k: (got.get(k), v) for k, v in want.items() if got.get(k) != v}
                differ.append(f"{key}: (list, cargo) {wrong}\n{graph.manifest(member)}")
        self.assertEqual(
            len(differ), 0,
            f"{len(differ)} of {len(graphs)} graphs differ; the first ones:\n"
            + "\n".join(differ[:3]),
        )

    def test_dep_feature_marks_the_feature_and_its_chain(self):
        # Spelled out: `dx` (feature and dependency) and `b` are on by
        # default via `dx/f`.
        graph = HAND["dep-feature-reaches-feature"]
        members = self.write_workspace({"g": graph}, check_only=True)
        lists, _ = self.check(members)
        self.assertEqual(
            lists[members["g"]],
            "* **`dx`** *(enabled by default via `dx/f`)* —  feature dx\n"
            "* **`b`** *(enabled by default via `dx/f`)* —  feature b\n"
            "* **`dx`** *(enabled by default via `dx/f`)* —  dependency dx\n",
        )

    # ---------------------------------------------------------------- helpers

    def expected(self, graph, member, tree):
        """What the list must show for each entry, from cargo's answers."""
        default = graph.default
        members = list(dict.fromkeys(default))
        union_features, union_deps = set(), set()
        want = {}
        for kind, name in graph.entries():
            if name in default:
                want[(kind, name)] = ""  # the plain list's rule: named by `default`
                continue
            want[(kind, name)] = None
            for i, m in enumerate(members):
                features, deps = tree[f"{member}-m{i}"]
                if name in (features if kind == "feature" else deps):
                    want[(kind, name)] = m
                    break
        for i in range(len(members)):
            features, deps = tree[f"{member}-m{i}"]
            union_features |= features - {"default"}
            union_deps |= deps
        # Each member alone, together, turns on what the whole list does.
        full_features, full_deps = tree[member]
        self.assertEqual(union_features, full_features - {"default"})
        self.assertEqual(union_deps, full_deps)
        return want

    def write_workspace(self, graphs, check_only=False):
        """Writes the workspace; returns graph key -> member name. Each member
        has a copy per default member, `NAME-mI`, for cargo tree only."""
        root = TARGET_DIR / ("feature-graphs" if not check_only else "feature-graph")
        shutil.rmtree(root, ignore_errors=True)
        for dep in DEPS:
            (root / "deps" / dep / "src").mkdir(parents=True)
            (root / "deps" / dep / "Cargo.toml").write_text(
                f'[package]\nname = "{dep}"\nversion = "0.1.0"\nedition = "2021"\n'
                "\n[features]\nf = []\ng = []\n"
            )
            (root / "deps" / dep / "src" / "lib.rs").write_text("")
        members, names, checked = {}, [], []
        for n, (key, graph) in enumerate(graphs.items()):
            member = f"g{n:04}"
            members[key] = member
            copies = [(member, None, True)]
            if not check_only:
                copies += [
                    (f"{member}-m{i}", [m], False)
                    for i, m in enumerate(dict.fromkeys(graph.default))
                ]
            for name, default, macro in copies:
                (root / name / "src").mkdir(parents=True)
                text = graph.manifest(name, default, macro)
                (root / name / "Cargo.toml").write_text(text)
                (root / name / "src" / "lib.rs").write_text(graph.lib_rs() if macro else "")
                names.append(name)
            checked.append(member)
        (root / "Cargo.toml").write_text(
            "[workspace]\nresolver = \"2\"\n"
            f"members = {json.dumps(names)}\ndefault-members = {json.dumps(checked)}\n"
        )
        self.root = root
        return members

    def cargo(self, *args):
        return run(["cargo", *args, *CARGO_CONFIG], cwd=self.root, env=base_env(), check=False)

    def check(self, members):
        """member -> its list, and member -> {name: cfg!(feature = name)}."""
        proc = self.cargo("check", "--keep-going", "--message-format=json")
        lists, cfgs = {}, {}
        for record in json_lines(proc.stdout.decode("utf-8")):
            if record.get("reason") != "compiler-message":
                continue
            message = record["message"]["message"]
            if "\0" not in message:
                continue
            member = record["target"]["name"].replace("_", "-")
            text, flags = message.split("\0")
            lists[member] = text
            cfgs[member] = {
                k: v == "true" for k, v in (p.split("=") for p in flags.split(",") if p)
            }
        missing = sorted(set(members.values()) - set(lists))
        if missing:
            self.fail(f"no list from {missing[:5]}…: " + proc.stderr.decode(errors="replace")[-3000:])
        return lists, cfgs

    def tree(self):
        proc = self.cargo(
            "tree", "--workspace", "--depth", "1", "-e", "normal", "--prefix", "depth",
            "--no-dedupe", "-f", "{p} {f}",
        )
        self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors="replace"))
        return parse_tree(proc.stdout.decode("utf-8"))


if __name__ == "__main__":
    unittest.main()
