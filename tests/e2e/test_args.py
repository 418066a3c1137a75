"""The macro's arguments: accepted labels and every argument error, via rustc."""

import unittest

from harness import UNSET, E2ETest, Fixture, locate, rustc, rustc_values

KEY = "expected `feature_label`"
EQUALS = "expected `=`"
STRING = 'expected a string literal containing the substring "{feature}"'
TAIL = "unexpected token after the format string"
BOOL = "expected `true` or `false`"
COMMA = "expected `,`"
NAMES = "expected `feature_label`, `enables` or `implied_defaults`"

CALL_SITE = None  # location of an error that spans the whole call

# (arguments, message, location): the location is the n-th occurrence of a
# piece of the argument text, or the whole call.
ERROR_CASES = [
    ('feature_label = ""', STRING, ('""', 0)),
    ('feature_label = "{Feature}"', STRING, ('"{Feature}"', 0)),
    ('feature_label = "{ feature }"', STRING, ('"{ feature }"', 0)),
    ('feature_label = "feature"', STRING, ('"feature"', 0)),
    ('feature_label = b"{feature}"', STRING, ('b"{feature}"', 0)),
    ('feature_label = br"{feature}"', STRING, ('br"{feature}"', 0)),
    ('feature_label = c"{feature}"', STRING, ('c"{feature}"', 0)),
    ("feature_label = '{'", STRING, ("'{'", 0)),
    ("feature_label = 7", STRING, ("7", 0)),
    ("feature_label = true", STRING, ("true", 0)),
    ('feature_label = { "{feature}" }', STRING, ('{ "{feature}" }', 0)),
    ("feature_label", EQUALS, CALL_SITE),
    ("feature_label =", STRING, CALL_SITE),
    ('feature_label == "{feature}"', STRING, ("=", 1)),
    ('feature_label => "{feature}"', STRING, (">", 0)),
    ('feature_label: "{feature}"', EQUALS, (":", 0)),
    ('feature_label "{feature}"', EQUALS, ('"{feature}"', 0)),
    ('r#feature_label = "{feature}"', KEY, ("r#feature_label", 0)),
    ('label = "{feature}"', KEY, ("label", 0)),
    ('"{feature}"', KEY, ('"{feature}"', 0)),
    ("= 1", KEY, ("=", 0)),
    ('(feature_label = "{feature}")', KEY, ('(feature_label = "{feature}")', 0)),
    ('feature_label = "{feature}",', TAIL, (",", 0)),
    ('feature_label = "{feature}" feature_label = "{x}"', TAIL, ("feature_label", 1)),
    ('feature_label = "{feature}" 1 2', TAIL, ("1", 0)),
    # with the arguments enables and implied_defaults: what was an error
    # stays one, at the same token
    ('feature_label = "{feature}", feature_label = "{x}"', TAIL, (",", 0)),
    ('feature_label = "{feature}", label = true', TAIL, (",", 0)),
    ('feature_label = "{feature}" enables = true', TAIL, ("enables", 0)),
    ("r#enables = true", KEY, ("r#enables", 0)),
    ("(enables = true)", KEY, ("(enables = true)", 0)),
    # and the new arguments used wrongly
    ("enables", EQUALS, CALL_SITE),
    ("implied_defaults: true", EQUALS, (":", 0)),
    ("enables =", BOOL, CALL_SITE),
    ("enables = yes", BOOL, ("yes", 0)),
    ('implied_defaults = "true"', BOOL, ('"true"', 0)),
    ("enables = 1", BOOL, ("1", 0)),
    ("enables = true implied_defaults = true", COMMA, ("implied_defaults", 0)),
    ("enables = true,", "unexpected `,` after the last option", (",", 0)),
    ("enables = true, implied_defaults = true,", "unexpected `,` after the last option", (",", 1)),
    ("enable = true", "unknown option `enable`; did you mean `enables`?", ("enable", 0)),
    ("enables = true, Implied_defaults = true",
     "unknown option `Implied_defaults`; did you mean `implied_defaults`?",
     ("Implied_defaults", 0)),
    ('feature_label = "{feature}", enabled = true',
     "unknown option `enabled`; did you mean `enables`?", ("enabled", 0)),
    ('Feature_label = "{feature}"', KEY, ("Feature_label", 0)),
    ("enables = true, label = true", NAMES, ("label", 0)),
    ("enables = true, enables = false", "`enables` is given twice", ("enables", 1)),
    (
        'feature_label = "{feature}", enables = true, feature_label = "{x}"',
        "`feature_label` is given twice",
        ("feature_label", 1),
    ),
    ('implied_defaults = true, feature_label = "x"', STRING, ('"x"', 0)),
]

# A string handed on by a declarative macro arrives inside an invisible group.
WRAPPER = "macro_rules! wrap { ($e:expr) => { varnhold::varnhold!(feature_label = $e) }; }"
WRAPPED_CALL = 'pub const WRAPPED: &str = wrap!("{feature}");'

VALUE_MANIFEST = '[features]\ndefault = ["a"]\n## Alpha\na = []\n##\nb = []\n'


def listing(label):
    """The expansion of VALUE_MANIFEST with each name written by `label`."""
    return f"* {label('a')} *(enabled by default)* —  Alpha\n* {label('b')}\n"


# (arguments, the label they give to a feature named n)
VALUE_CASES = [
    ("", lambda n: f"**`{n}`**"),
    ('feature_label = "{feature}"', lambda n: n),
    (
        'feature_label = r##"<a href="#{feature}">"{feature}"</a>"##',
        lambda n: f'<a href="#{n}">"{n}"</a>',
    ),
    ('feature_label = r"{feature}\\n"', lambda n: n + "\\n"),
    ('feature_label = "[{feature}]"suffix', lambda n: f"[{n}]"),
    ('feature_label = "\\u{7b}feature} \\u{2014}"', lambda n: n + " \u2014"),
    ('feature_label = "{{feature}}/{feature}"', lambda n: "{" + n + "}/" + n),
]


class Arguments(E2ETest):
    def test_accepted_arguments_give_their_labels(self):
        fixture = Fixture(self, {"Cargo.toml": VALUE_MANIFEST})
        exprs = [f"varnhold::varnhold!({args})" for args, _ in VALUE_CASES]
        values = rustc_values(self, fixture.dir, exprs)
        for (args, label), value in zip(VALUE_CASES, values):
            with self.subTest(args=args):
                self.assertEqual(value, listing(label))

    def test_argument_errors_are_located_in_the_call(self):
        # CARGO_MANIFEST_DIR is unset: a call that got past its arguments
        # would abort, so every expected error also shows that an argument
        # error never reaches the manifest.
        lines = [WRAPPER]
        for i, (args, _, _) in enumerate(ERROR_CASES):
            lines.append(f"pub const E{i}: &str = varnhold::varnhold!({args});")
        lines.append(WRAPPED_CALL)
        source = "\n".join(lines) + "\n"

        proc, errors, _ = rustc(self, source, UNSET)
        self.assertNotEqual(proc.returncode, 0)
        by_line = {}
        for e in errors:
            by_line.setdefault(e.line_start, []).append(e)

        expected = []
        for i, (args, message, at) in enumerate(ERROR_CASES):
            line = i + 2
            call = f"varnhold::varnhold!({args})"
            span = locate(source, call, line=line)
            if at is not CALL_SITE:
                piece, n = at
                inner = locate(args, piece, n)
                offset = span[1] - 1 + len("varnhold::varnhold!(")
                span = (line, inner[1] + offset, line, inner[3] + offset)
            expected.append((args, message, span))
        expected.append(("wrap!", STRING, locate(source, "$e", 1, line=1)))

        for args, message, span in expected:
            with self.subTest(args=args):
                found = [(e.message, e.span) for e in by_line.get(span[0], [])]
                self.assertEqual(found, [(message, span)])
        self.assertEqual(len(errors), len(expected), [e.text for e in errors])
        self.assertNotIn("NotPresent", proc.stderr.decode("utf-8", errors="replace"))


if __name__ == "__main__":
    unittest.main()
