//! The macro's argument grammar: nothing at all, or arguments separated by
//! commas, each at most once: the options of core/options.rs, a
//! `feature_label = "…{feature}…"` and switches such as `enables = BOOL`.

use crate::abi::{list_option_names, LIST_OPTIONS};
use crate::literal::string_value;
use std::os::raw::c_uint;

/// One argument token, as the grammar sees it.
#[cfg_attr(test, derive(Clone, Debug, PartialEq))]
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
#[derive(Default)]
#[cfg_attr(test, derive(Debug, PartialEq))]
pub struct Args {
    pub feature_label: Option<String>,
    /// The switches given, on or off, as the C ABI takes them; a switch not
    /// given sets no bit and keeps its default.
    pub flags: c_uint,
}

/// An argument error: the message and the index of the offending token,
/// `None` for the call site (the arguments ended early).
pub type ArgError = (String, Option<usize>);

const EXPECTED_STRING: &str = "expected a string literal containing the substring \"{feature}\"";
const EXPECTED_BOOL: &str = "expected `true` or `false`";
const UNEXPECTED: &str = "unexpected token after the format string";
const TRAILING_COMMA: &str = "unexpected `,` after the last option";

fn name_at(tokens: &[Token], i: usize) -> Option<usize> {
    match tokens.get(i) {
        Some(Token::Ident(key)) => LIST_OPTIONS.iter().position(|o| o.name == key),
        _ => None,
    }
}

/// Parses the tokens between the call's delimiters, one at a time; the
/// first error ends the parse. The arguments that stand alone in a call
/// give the messages they always gave, at the same token: a call's first
/// argument was once only ever the first option, so a first token that
/// names none expects that one. `is_label` is the rule for a
/// `feature_label` value.
/// `nearest` names the option that a name is close to, by its index.
pub fn parse_args(
    tokens: &[Token],
    is_label: fn(&str) -> bool,
    nearest: fn(&str) -> Option<usize>,
) -> Result<Args, ArgError> {
    let mut args = Args::default();
    let mut given = [false; LIST_OPTIONS.len()];
    let mut i = 0;
    if tokens.is_empty() {
        return Ok(args);
    }
    // The error at token `j`, or at the call site when the tokens end first.
    let at = |message: String, j: usize| Err((message, tokens.get(j).map(|_| j)));
    // A name close to an option's, but not a raw one: the word as written.
    let near = |j: usize| match tokens.get(j) {
        Some(Token::Ident(word)) if !word.starts_with("r#") => nearest(word),
        _ => None,
    };
    let unknown = |j: usize, n: usize| {
        let word = match &tokens[j] {
            Token::Ident(word) => word.as_str(),
            _ => unreachable!("near() names idents only"),
        };
        let message = format!(
            "unknown option `{}`; did you mean `{}`?",
            word, LIST_OPTIONS[n].name
        );
        Err((message, Some(j)))
    };
    loop {
        let index = match (name_at(tokens, i), i, near(i)) {
            (Some(index), _, _) => index,
            // A first name close to the first option's expects it, as
            // always; close to another's, it is told which.
            (None, 0, Some(n)) if n != 0 => return unknown(0, n),
            (None, 0, _) => return at(format!("expected `{}`", LIST_OPTIONS[0].name), 0),
            (None, _, Some(n)) => return unknown(i, n),
            (None, _, None) => return at(format!("expected {}", list_option_names()), i),
        };
        let option = &LIST_OPTIONS[index];
        if given[index] {
            return Err((format!("`{}` is given twice", option.name), Some(i)));
        }
        given[index] = true;
        // Only the character counts, so the `=` of `==` or `=>` passes here.
        if !matches!(tokens.get(i + 1), Some(Token::Punct('='))) {
            return at("expected `=`".into(), i + 1);
        }
        let value = tokens.get(i + 2);
        if option.is_label() {
            // The test is on the value with escapes resolved, not on the
            // source text.
            let label = match value {
                Some(Token::Literal(source)) => string_value(source),
                _ => None,
            };
            match label {
                Some(label) if is_label(&label) => args.feature_label = Some(label),
                _ => return at(EXPECTED_STRING.into(), i + 2),
            }
        } else {
            let on = match value {
                Some(Token::Ident(word)) if word == "true" => true,
                Some(Token::Ident(word)) if word == "false" => false,
                _ => return at(EXPECTED_BOOL.into(), i + 2),
            };
            args.flags |= option.flags(on);
        }
        match tokens.get(i + 3) {
            None => return Ok(args),
            // After the format string only another argument may follow; a
            // lone comma, a second `feature_label` or an unknown name is
            // reported at the token after the string.
            Some(_) if option.is_label() => {
                let next = name_at(tokens, i + 4);
                let comma = matches!(tokens[i + 3], Token::Punct(','));
                // A name after the comma close to an option not given yet
                // is told which.
                if let (true, None, Some(n)) = (comma, next, near(i + 4)) {
                    if !given[n] {
                        return unknown(i + 4, n);
                    }
                }
                if !comma || next.map_or(true, |n| given[n]) {
                    return at(UNEXPECTED.into(), i + 3);
                }
            }
            Some(Token::Punct(',')) if i + 4 == tokens.len() => {
                return at(TRAILING_COMMA.into(), i + 3);
            }
            Some(Token::Punct(',')) => {}
            Some(_) => return at("expected `,`".into(), i + 3),
        }
        i += 4;
    }
}

#[cfg(test)]
mod tests {
    use super::{ArgError, Args, Token, EXPECTED_STRING};
    use crate::abi::{VH_ENABLES, VH_IMPLIED_DEFAULTS};
    use crate::literal::string_value;
    use crate::literal::tests::{mutate, seeds, XorShift};

    /// The grammar with the label rule of the core (abi.rs tests the core's
    /// own).
    fn parse_args(tokens: &[Token]) -> Result<Args, ArgError> {
        super::parse_args(
            tokens,
            |label| label.contains("{feature}"),
            crate::abi::nearest_option,
        )
    }

    const KEY: &str = "expected `feature_label`";
    const EQUALS: &str = "expected `=`";
    const UNEXPECTED: &str = super::UNEXPECTED;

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
        assert_eq!(parse_args(&tokens), Err((KEY.into(), Some(0))));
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
                with(
                    key_eq(string.clone()),
                    &[punct(','), Token::Group, Token::Group],
                ),
                UNEXPECTED,
                Some(3),
            ),
        ];
        for (name, tokens, message, at) in cases {
            assert_eq!(parse_args(&tokens), Err((message.into(), at)), "{}", name);
        }
    }

    /// Tokens from a compact text: words are idents, `"…"` literals, and
    /// `= , : ( )` puncts (a `()` pair is a group).
    fn tokens(text: &str) -> Vec<Token> {
        text.split(' ')
            .filter(|w| !w.is_empty())
            .map(|w| match w {
                "()" => Token::Group,
                _ if w.starts_with('"') || w.starts_with('r') && w.contains('"') => literal(w),
                _ if w.len() == 1 && !w.chars().all(char::is_alphanumeric) => {
                    punct(w.chars().next().unwrap())
                }
                _ => ident(w),
            })
            .collect()
    }

    #[test]
    fn arguments_in_any_order() {
        let label = Some("<{feature}>".to_string());
        // Each switch given on, given off, or not given (None).
        let flags = |enables: Option<bool>, implied: Option<bool>| {
            let of = |flag: u32, given: Option<bool>| match given {
                Some(true) => flag,
                Some(false) => flag << 16,
                None => 0,
            };
            of(VH_ENABLES, enables) | of(VH_IMPLIED_DEFAULTS, implied)
        };
        let cases = [
            ("enables = true", None, Some(true), None),
            ("implied_defaults = true", None, None, Some(true)),
            ("enables = false", None, Some(false), None),
            (
                "enables = false , implied_defaults = false",
                None,
                Some(false),
                Some(false),
            ),
            (
                r#"feature_label = "<{feature}>" , enables = true"#,
                label.clone(),
                Some(true),
                None,
            ),
            (
                r#"enables = true , feature_label = "<{feature}>" , implied_defaults = true"#,
                label.clone(),
                Some(true),
                Some(true),
            ),
            (
                r#"implied_defaults = true , enables = true , feature_label = "<{feature}>""#,
                label.clone(),
                Some(true),
                Some(true),
            ),
            (
                r#"feature_label = "<{feature}>" , implied_defaults = true , enables = false"#,
                label,
                Some(false),
                Some(true),
            ),
        ];
        for (text, feature_label, enables, implied_defaults) in cases {
            let want = Args {
                feature_label,
                flags: flags(enables, implied_defaults),
            };
            assert_eq!(parse_args(&tokens(text)), Ok(want), "{}", text);
        }
    }

    #[test]
    fn errors_of_the_new_arguments() {
        let name = "expected `feature_label`, `enables` or `implied_defaults`";
        let boolean = "expected `true` or `false`";
        let cases: &[(&str, &str, Option<usize>)] = &[
            // what was an error before stays one, at the same token
            (r#"feature_label = "{feature}" ,"#, UNEXPECTED, Some(3)),
            (
                r#"feature_label = "{feature}" , feature_label = "{feature}""#,
                UNEXPECTED,
                Some(3),
            ),
            (
                r#"feature_label = "{feature}" , label = "{feature}""#,
                UNEXPECTED,
                Some(3),
            ),
            (
                r#"feature_label = "{feature}" enables = true"#,
                UNEXPECTED,
                Some(3),
            ),
            (
                r#"feature_label = "{feature}" : enables = true"#,
                UNEXPECTED,
                Some(3),
            ),
            ("label = true", KEY, Some(0)),
            ("r#enables = true", KEY, Some(0)),
            ("( enables = true )", KEY, Some(0)),
            // a new argument used wrongly
            ("enables", EQUALS, None),
            ("enables : true", EQUALS, Some(1)),
            ("enables =", boolean, None),
            ("enables = yes", boolean, Some(2)),
            (r#"enables = "true""#, boolean, Some(2)),
            ("enables = ()", boolean, Some(2)),
            ("implied_defaults = 1", boolean, Some(2)),
            (
                "enables = true implied_defaults = true",
                "expected `,`",
                Some(3),
            ),
            (
                "enables = true ; implied_defaults = true",
                "expected `,`",
                Some(3),
            ),
            // a comma after the last option, at the comma
            ("enables = true ,", super::TRAILING_COMMA, Some(3)),
            (
                "enables = true , implied_defaults = false ,",
                super::TRAILING_COMMA,
                Some(7),
            ),
            // a name close to an option's, at the name
            (
                "enable = true",
                "unknown option `enable`; did you mean `enables`?",
                Some(0),
            ),
            (
                "Enables = true",
                "unknown option `Enables`; did you mean `enables`?",
                Some(0),
            ),
            (
                "implied_default = true",
                "unknown option `implied_default`; did you mean `implied_defaults`?",
                Some(0),
            ),
            (
                "enables = true , implieddefaults = true",
                "unknown option `implieddefaults`; did you mean `implied_defaults`?",
                Some(4),
            ),
            (
                r#"enables = true , feature_labl = "{feature}""#,
                "unknown option `feature_labl`; did you mean `feature_label`?",
                Some(4),
            ),
            (
                r#"feature_label = "{feature}" , enabled = true"#,
                "unknown option `enabled`; did you mean `enables`?",
                Some(4),
            ),
            // first, close to feature_label: the message it always had
            ("feature_labl = true", KEY, Some(0)),
            ("FEATURE_LABEL = true", KEY, Some(0)),
            // and after it, close to it: given already
            (
                r#"feature_label = "{feature}" , feature_labels = "{feature}""#,
                UNEXPECTED,
                Some(3),
            ),
            ("enables = true , label = true", name, Some(4)),
            ("enables = true , , implied_defaults = true", name, Some(4)),
            (
                "enables = true , enables = false",
                "`enables` is given twice",
                Some(4),
            ),
            (
                "implied_defaults = true , enables = true , implied_defaults = true",
                "`implied_defaults` is given twice",
                Some(8),
            ),
            (
                r#"enables = true , feature_label = "{feature}" , feature_label = "{feature}""#,
                UNEXPECTED,
                Some(7),
            ),
            (
                r#"feature_label = "{feature}" , enables = true , feature_label = "{feature}""#,
                "`feature_label` is given twice",
                Some(8),
            ),
            (
                r#"enables = true , feature_label = "feature""#,
                EXPECTED_STRING,
                Some(6),
            ),
            ("enables = true , feature_label =", EXPECTED_STRING, None),
        ];
        for (text, message, at) in cases {
            assert_eq!(
                parse_args(&tokens(text)),
                Err((message.to_string(), *at)),
                "{}",
                text
            );
        }
    }

    /// Texts worth trying, picked by a record instead of spelt out by it.
    /// The seeds' records index the first thirteen; new ones go at the end.
    const WORDS: &[&str] = &[
        "feature_label",
        "r#feature_label",
        "Feature_label",
        r#""{feature}""#,
        r###"r##"<"{feature}">"##"###,
        r#""\u{7b}feature}""#,
        r#""{feature}"suffix"#,
        r#""{Feature}""#,
        r#"b"{feature}""#,
        r#"c"{feature}""#,
        "'{'",
        r#""""#,
        r#""a\"{feature}\n""#,
        "enables",
        "implied_defaults",
        "true",
        "false",
        "r#true",
        r#""true""#,
    ];

    /// The tokens of a seed's records. Each record starts with a byte whose
    /// two low bits are the kind (ident, punct, literal, group) and whose
    /// bit 2 picks: an ident or literal is then the word that the next byte
    /// numbers, else that byte is a length (modulo 48) and the text follows;
    /// a punct is then `=`, else the next byte is its character.
    fn decode(records: &[u8]) -> Vec<Token> {
        // A byte past the end reads as 0, as the records were cut there.
        let byte = |i: &mut usize| {
            *i += 1;
            records.get(*i - 1).copied().unwrap_or(0)
        };
        let mut i = 0;
        let mut tokens = Vec::new();
        while i < records.len() && tokens.len() < 16 {
            let head = byte(&mut i);
            let pick = head & 4 != 0;
            let token = match head & 3 {
                0 | 2 => {
                    let text = if pick {
                        WORDS[usize::from(byte(&mut i)) % WORDS.len()].to_string()
                    } else {
                        let len = usize::from(byte(&mut i)) % 48;
                        let from = i.min(records.len());
                        let to = (from + len).min(records.len());
                        i = from + len;
                        String::from_utf8_lossy(&records[from..to]).into_owned()
                    };
                    if head & 3 == 0 {
                        Token::Ident(text)
                    } else {
                        Token::Literal(text)
                    }
                }
                1 if pick => Token::Punct('='),
                1 => Token::Punct(char::from(byte(&mut i))),
                _ => Token::Group,
            };
            tokens.push(token);
        }
        tokens
    }

    /// Whole records for the mutations to insert: each word as an ident and
    /// as a literal, `=`, `,`, `;`, `:` and a group.
    fn records() -> Vec<Vec<u8>> {
        let mut out = vec![
            vec![5],
            vec![1, b','],
            vec![1, b';'],
            vec![1, b':'],
            vec![3],
        ];
        for k in 0..WORDS.len() as u8 {
            out.push(vec![4, k]);
            out.push(vec![6, k]);
        }
        out
    }

    /// The grammar as a reading of four-token steps, written apart from
    /// `parse_args`: step k of an argument expects a new name, `=`, the
    /// name's value, then `,`; after a format string only `,` and a name not
    /// given yet may follow. The first token that breaks the shape, or the
    /// end of the tokens inside a step, is the error.
    fn reference(tokens: &[Token]) -> Result<Args, ArgError> {
        const NAMES: [&str; 3] = ["feature_label", "enables", "implied_defaults"];
        let name_of = |token: Option<&Token>| match token {
            Some(Token::Ident(word)) => NAMES.iter().position(|n| n == word),
            _ => None,
        };
        let mut args = Args::default();
        let mut given = Vec::new();
        let mut name = 0;
        for (k, token) in tokens.iter().enumerate() {
            match k % 4 {
                0 => match (name_of(Some(token)), close(Some(token))) {
                    (None, Some(n)) if k != 0 || n != 0 => {
                        return Err((unknown(token, n), Some(k)))
                    }
                    (None, _) if k == 0 => return Err((KEY.into(), Some(0))),
                    (None, _) => return Err((NAME.into(), Some(k))),
                    (Some(n), _) if given.contains(&n) => {
                        return Err((
                            [
                                "`feature_label` is given twice",
                                "`enables` is given twice",
                                "`implied_defaults` is given twice",
                            ][n]
                                .into(),
                            Some(k),
                        ))
                    }
                    (Some(n), _) => {
                        given.push(n);
                        name = n;
                    }
                },
                1 if *token == Token::Punct('=') => {}
                1 => return Err((EQUALS.into(), Some(k))),
                2 if name == 0 => match token {
                    Token::Literal(source) => match string_value(source) {
                        Some(label) if label.contains("{feature}") => {
                            args.feature_label = Some(label)
                        }
                        _ => return Err((EXPECTED_STRING.into(), Some(k))),
                    },
                    _ => return Err((EXPECTED_STRING.into(), Some(k))),
                },
                2 => {
                    let on = match token {
                        Token::Ident(word) if word == "true" => true,
                        Token::Ident(word) if word == "false" => false,
                        _ => return Err((BOOL.into(), Some(k))),
                    };
                    // The flags of options.h: enables 1, implied_defaults 2;
                    // given off, those shifted by 16.
                    args.flags |= (name as u32) << if on { 0 } else { 16 };
                }
                _ if name == 0 => {
                    let next = name_of(tokens.get(k + 1));
                    let comma = *token == Token::Punct(',');
                    match (next, close(tokens.get(k + 1))) {
                        (None, Some(n)) if comma && !given.contains(&n) => {
                            return Err((unknown(&tokens[k + 1], n), Some(k + 1)))
                        }
                        _ => {}
                    }
                    if !comma || next.map_or(true, |n| given.contains(&n)) {
                        return Err((UNEXPECTED.into(), Some(k)));
                    }
                }
                _ if *token == Token::Punct(',') => {}
                _ => return Err((COMMA.into(), Some(k))),
            }
        }
        match tokens.len() % 4 {
            _ if tokens.is_empty() => Ok(args),
            // a comma after a switch's value, the last token
            0 => Err((super::TRAILING_COMMA.into(), Some(tokens.len() - 1))),
            1 => Err((EQUALS.into(), None)),
            2 if name == 0 => Err((EXPECTED_STRING.into(), None)),
            2 => Err((BOOL.into(), None)),
            _ => Ok(args),
        }
    }

    /// The option that a word is close to, by an edit distance written
    /// here: letter case aside, at most two edits; never a raw ident's.
    fn close(token: Option<&Token>) -> Option<usize> {
        const NAMES: [&str; 3] = ["feature_label", "enables", "implied_defaults"];
        let word = match token {
            Some(Token::Ident(word)) if !word.starts_with("r#") => word.to_lowercase(),
            _ => return None,
        };
        let distance = |a: &[u8], b: &[u8]| {
            let mut d: Vec<Vec<usize>> = (0..=a.len())
                .map(|i| {
                    (0..=b.len())
                        .map(|j| {
                            if i == 0 {
                                j
                            } else if j == 0 {
                                i
                            } else {
                                0
                            }
                        })
                        .collect()
                })
                .collect();
            for i in 1..=a.len() {
                for j in 1..=b.len() {
                    let change = d[i - 1][j - 1] + usize::from(a[i - 1] != b[j - 1]);
                    d[i][j] = change.min(d[i - 1][j] + 1).min(d[i][j - 1] + 1);
                }
            }
            d[a.len()][b.len()]
        };
        let mut best: Option<(usize, usize)> = None;
        for (n, name) in NAMES.iter().enumerate() {
            let d = distance(word.as_bytes(), name.as_bytes());
            if d <= 2 && best.map_or(true, |(_, least)| d < least) {
                best = Some((n, d));
            }
        }
        best.map(|(n, _)| n)
    }

    fn unknown(token: &Token, n: usize) -> String {
        let word = match token {
            Token::Ident(word) => word,
            _ => unreachable!(),
        };
        let names = ["feature_label", "enables", "implied_defaults"];
        format!("unknown option `{}`; did you mean `{}`?", word, names[n])
    }

    const NAME: &str = "expected `feature_label`, `enables` or `implied_defaults`";
    const BOOL: &str = "expected `true` or `false`";
    const COMMA: &str = "expected `,`";

    /// The grammar's answer for mutants of the seeds and for every prefix
    /// of them: the arguments, or the message and the offending token (none
    /// when the tokens end early), as the reference reads them.
    #[test]
    fn grammar_answers_over_mutated_seeds() {
        let seeds = seeds("parse_args");
        let records = records();
        let pieces: Vec<&[u8]> = records.iter().map(Vec::as_slice).collect();
        let mut rng = XorShift::new(0xa165_0b5e_ed5a_2026);
        let mut answers: Vec<Result<Args, ArgError>> = Vec::new();
        let mut input = Vec::new();
        for round in 0..4000 {
            if round % 4 == 0 {
                input = seeds[rng.below(seeds.len())].clone();
            }
            mutate(&mut rng, &mut input, &pieces);
            let tokens = decode(&input);
            for end in 0..=tokens.len() {
                let got = parse_args(&tokens[..end]);
                assert_eq!(got, reference(&tokens[..end]), "{:?}", &tokens[..end]);
                if let Err((_, Some(at))) = got {
                    assert!(at < end, "{:?}", &tokens[..end]);
                }
                if !answers.contains(&got) {
                    answers.push(got);
                }
            }
        }
        // Every message, at a token and at the end, and arguments with each
        // field set, are among the answers.
        let messages = [
            KEY,
            NAME,
            EQUALS,
            EXPECTED_STRING,
            BOOL,
            COMMA,
            UNEXPECTED,
            super::TRAILING_COMMA,
            "unknown option `Feature_label`; did you mean `feature_label`?",
            "`feature_label` is given twice",
            "`enables` is given twice",
            "`implied_defaults` is given twice",
        ];
        for message in messages {
            let at_token = answers
                .iter()
                .any(|a| matches!(a, Err((m, Some(_))) if *m == message));
            assert!(at_token, "never: {} at a token", message);
        }
        // A comma that ends the arguments is told at the comma, so no name
        // is expected at the end.
        for message in [EQUALS, EXPECTED_STRING, BOOL] {
            let at_end = answers.contains(&Err((message.into(), None)));
            assert!(at_end, "never: {} at the end", message);
        }
        let ok = |f: fn(&Args) -> bool| answers.iter().any(|a| a.as_ref().map_or(false, f));
        assert!(ok(|a| a.feature_label.is_some()));
        assert!(ok(|a| a.flags & VH_ENABLES != 0));
        assert!(ok(|a| a.flags & VH_IMPLIED_DEFAULTS != 0));
        assert!(ok(|a| a.flags & (VH_ENABLES << 16) != 0));
        assert!(ok(|a| a.flags & (VH_IMPLIED_DEFAULTS << 16) != 0));
        assert!(ok(|a| a.feature_label.is_some() && a.flags != 0));
    }
}
