//! The macro's argument grammar: nothing at all, or exactly `feature_label`,
//! `=` and a string literal whose value contains "{feature}".

use crate::abi;
use crate::literal::string_value;

/// One argument token, as the grammar sees it.
#[derive(Clone, Debug, PartialEq)]
pub enum Token {
    /// An ident's text (`r#` included for a raw one).
    Ident(String),
    Punct(char),
    /// A literal's source text.
    Literal(String),
    /// A group of any delimiter; the grammar never looks inside.
    Group,
}

/// What the arguments ask for.
#[derive(Debug, Default, PartialEq)]
pub struct Args {
    pub feature_label: Option<String>,
}

/// An argument error: the message and the index of the offending token,
/// `None` for the call site (the arguments ended early).
pub type ArgError = (&'static str, Option<usize>);

const EXPECTED_STRING: &str = "expected a string literal containing the substring \"{feature}\"";

/// Parses the tokens between the call's delimiters; it looks at no more
/// than four of them.
pub fn parse_args(tokens: &[Token]) -> Result<Args, ArgError> {
    match tokens.first() {
        None => return Ok(Args::default()),
        Some(Token::Ident(key)) if key == "feature_label" => {}
        Some(_) => return Err(("expected `feature_label`", Some(0))),
    }
    // Only the character counts, so the `=` of `==` or `=>` passes here.
    match tokens.get(1) {
        None => return Err(("expected `=`", None)),
        Some(Token::Punct('=')) => {}
        Some(_) => return Err(("expected `=`", Some(1))),
    }
    // The test is on the value with escapes resolved, not on the source.
    let label = match tokens.get(2) {
        None => return Err((EXPECTED_STRING, None)),
        Some(Token::Literal(source)) => string_value(source),
        Some(_) => None,
    };
    let label = match label {
        Some(label) if abi::is_feature_label(&label) => label,
        _ => return Err((EXPECTED_STRING, Some(2))),
    };
    if tokens.len() > 3 {
        return Err(("unexpected token after the format string", Some(3)));
    }
    Ok(Args {
        feature_label: Some(label),
    })
}

#[cfg(test)]
mod tests {
    use super::{parse_args, Token, EXPECTED_STRING};
    use crate::abi::is_feature_label;

    const KEY: &str = "expected `feature_label`";
    const EQUALS: &str = "expected `=`";
    const UNEXPECTED: &str = "unexpected token after the format string";

    fn ident(text: &str) -> Token {
        Token::Ident(text.to_string())
    }
    fn punct(c: char) -> Token {
        Token::Punct(c)
    }
    fn literal(text: &str) -> Token {
        Token::Literal(text.to_string())
    }
    fn key_eq(value: Token) -> Vec<Token> {
        vec![ident("feature_label"), punct('='), value]
    }

    #[test]
    fn valid_argument_lists() {
        let cases: Vec<(&str, Vec<Token>, Option<&str>)> = vec![
            ("empty", vec![], None),
            (
                "plain string",
                key_eq(literal(r#""{feature}""#)),
                Some("{feature}"),
            ),
            (
                "raw string with quotes",
                key_eq(literal(r###"r##"<span class="a">{feature}</span>"##"###)),
                Some(r#"<span class="a">{feature}</span>"#),
            ),
            (
                "suffix dropped",
                key_eq(literal(r#""x{feature}"sfx"#)),
                Some("x{feature}"),
            ),
            (
                "brace as unicode escape",
                key_eq(literal(r#""\u{7B}feature}""#)),
                Some("{feature}"),
            ),
            (
                "letter as unicode escape",
                key_eq(literal(r#""{feat\u{75}re}""#)),
                Some("{feature}"),
            ),
            (
                "escapes and a suffix",
                key_eq(literal(r#""\u{7b}feature}\n"sfx"#)),
                Some("{feature}\n"),
            ),
            (
                "twice",
                key_eq(literal(r#""{feature} and {feature}""#)),
                Some("{feature} and {feature}"),
            ),
        ];
        for (name, tokens, label) in cases {
            let args = parse_args(&tokens).unwrap_or_else(|e| panic!("{}: {:?}", name, e));
            assert_eq!(args.feature_label.as_deref(), label, "{}", name);
        }
    }

    #[test]
    fn reads_only_the_tokens_given() {
        let tokens = [
            ident("feature_label"),
            punct('='),
            literal(r#""{feature}""#),
            punct(','),
        ];
        let args = parse_args(&tokens[..3]).expect("three tokens are valid");
        assert_eq!(args.feature_label.as_deref(), Some("{feature}"));
    }

    // The key is compared as a whole: a text that only begins like it is
    // another key.
    #[test]
    fn key_compared_whole() {
        let mut tokens = key_eq(literal(r#""{feature}""#));
        tokens[0] = ident("feature_labels");
        assert_eq!(parse_args(&tokens), Err((KEY, Some(0))));
    }

    #[test]
    fn errors_and_their_location() {
        let string = literal(r#""{feature}""#);
        let with = |mut head: Vec<Token>, tail: &[Token]| {
            head.extend_from_slice(tail);
            head
        };
        let cases: Vec<(&str, Vec<Token>, &str, Option<usize>)> = vec![
            // step 1: the key
            ("other ident", vec![ident("label")], KEY, Some(0)),
            ("other case", vec![ident("Feature_label")], KEY, Some(0)),
            (
                "raw ident",
                vec![ident("r#feature_label"), punct('='), string.clone()],
                KEY,
                Some(0),
            ),
            ("string alone", vec![string.clone()], KEY, Some(0)),
            (
                "literal with the key's text",
                vec![literal("feature_label")],
                KEY,
                Some(0),
            ),
            (
                "punct first",
                vec![punct('='), string.clone()],
                KEY,
                Some(0),
            ),
            ("wrapped in a group", vec![Token::Group], KEY, Some(0)),
            (
                "bad key with more after",
                vec![ident("x"), punct('='), string.clone(), punct(',')],
                KEY,
                Some(0),
            ),
            // step 2: the equals sign
            ("key alone", vec![ident("feature_label")], EQUALS, None),
            (
                "colon",
                vec![ident("feature_label"), punct(':')],
                EQUALS,
                Some(1),
            ),
            (
                "ident",
                vec![ident("feature_label"), ident("is")],
                EQUALS,
                Some(1),
            ),
            (
                "literal",
                vec![ident("feature_label"), literal(r#""=""#)],
                EQUALS,
                Some(1),
            ),
            (
                "group",
                vec![ident("feature_label"), Token::Group],
                EQUALS,
                Some(1),
            ),
            // only a Punct's character counts
            (
                "literal of '='",
                vec![ident("feature_label"), literal("'='")],
                EQUALS,
                Some(1),
            ),
            // step 3: the value
            (
                "ends after =",
                vec![ident("feature_label"), punct('=')],
                EXPECTED_STRING,
                None,
            ),
            (
                "double equals",
                with(
                    vec![
                        ident("feature_label"),
                        punct('='),
                        punct('='),
                        string.clone(),
                    ],
                    &[],
                ),
                EXPECTED_STRING,
                Some(2),
            ),
            (
                "fat arrow",
                with(
                    vec![
                        ident("feature_label"),
                        punct('='),
                        punct('>'),
                        string.clone(),
                    ],
                    &[],
                ),
                EXPECTED_STRING,
                Some(2),
            ),
            (
                "empty string",
                key_eq(literal(r#""""#)),
                EXPECTED_STRING,
                Some(2),
            ),
            (
                "other case",
                key_eq(literal(r#""{Feature}""#)),
                EXPECTED_STRING,
                Some(2),
            ),
            (
                "spaces in braces",
                key_eq(literal(r#""{ feature }""#)),
                EXPECTED_STRING,
                Some(2),
            ),
            (
                "no braces",
                key_eq(literal(r#""feature""#)),
                EXPECTED_STRING,
                Some(2),
            ),
            (
                "byte string",
                key_eq(literal(r#"b"{feature}""#)),
                EXPECTED_STRING,
                Some(2),
            ),
            (
                "C string",
                key_eq(literal(r#"c"{feature}""#)),
                EXPECTED_STRING,
                Some(2),
            ),
            (
                "malformed string",
                key_eq(literal(r#""{feature}\q""#)),
                EXPECTED_STRING,
                Some(2),
            ),
            ("integer", key_eq(literal("1")), EXPECTED_STRING, Some(2)),
            ("group", key_eq(Token::Group), EXPECTED_STRING, Some(2)),
            (
                "ident with a string's text",
                key_eq(ident(r#""{feature}""#)),
                EXPECTED_STRING,
                Some(2),
            ),
            (
                "bad value before a surplus token",
                with(key_eq(literal(r#""""#)), &[punct(',')]),
                EXPECTED_STRING,
                Some(2),
            ),
            // step 4: the end
            (
                "comma after",
                with(key_eq(string.clone()), &[punct(',')]),
                UNEXPECTED,
                Some(3),
            ),
            (
                "second run",
                with(key_eq(string.clone()), &[ident("feature_label")]),
                UNEXPECTED,
                Some(3),
            ),
            (
                "group after",
                with(key_eq(string.clone()), &[Token::Group]),
                UNEXPECTED,
                Some(3),
            ),
            (
                "more than four tokens",
                with(key_eq(string.clone()), &[punct(','), Token::Group, Token::Group]),
                UNEXPECTED,
                Some(3),
            ),
        ];
        for (name, tokens, message, at) in cases {
            assert_eq!(parse_args(&tokens), Err((message, at)), "{}", name);
        }
    }

    #[test]
    fn feature_label_rule() {
        let cases = [
            ("{feature}", true),
            ("<b>{feature}</b>", true),
            ("{{feature}}", true),
            ("{feat{feature}ure}", true),
            ("x{feature}", true),
            ("", false),
            ("feature", false),
            ("{feature", false),
            ("feature}", false),
            ("{Feature}", false),
            ("{ feature }", false),
            ("{featur}e}", false),
        ];
        for (value, answer) in cases.iter() {
            assert_eq!(is_feature_label(value), *answer, "{:?}", value);
        }
    }
}
