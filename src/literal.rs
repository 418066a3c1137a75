//! The value of a Rust string or raw string literal, read from the literal's
//! source text as the compiler hands it over (`Literal::to_string`).

/// The value of a string literal (`"…"`, escapes resolved) or a raw string
/// literal (`r#"…"#`, taken as written), with or without a suffix; `None`
/// for every other token text (byte, C and raw byte or C strings,
/// characters, numbers, idents, malformed text).
pub fn string_value(source: &str) -> Option<String> {
    // Read by bytes: every delimiter and escape is ASCII, and the bytes of
    // other characters are copied as they are.
    let s = source.as_bytes();
    let value = match s.first()? {
        b'"' => escaped_value(&s[1..])?,
        b'r' => raw_value(&s[1..])?,
        _ => return None,
    };
    String::from_utf8(value).ok()
}

/// The text after the closing delimiter: empty, or one identifier (the
/// suffix). Non-ASCII characters count as identifier characters; the
/// compiler has checked them before the token exists.
fn is_suffix(rest: &[u8]) -> bool {
    let word = |c: u8| c == b'_' || c.is_ascii_alphanumeric() || c >= 0x80;
    match rest.first() {
        None => true,
        Some(&first) => rest != b"_" && !first.is_ascii_digit() && rest.iter().all(|&c| word(c)),
    }
}

/// `r`, N `#`, `"`, content, `"`, N `#`, suffix; `s` starts after the `r`.
/// The literal ends at the first `"` followed by N `#`.
fn raw_value(s: &[u8]) -> Option<Vec<u8>> {
    let hashes = s.iter().take_while(|&&c| c == b'#').count();
    // 255 hash signs are the compiler's own limit.
    if hashes > 255 || s.get(hashes) != Some(&b'"') {
        return None;
    }
    let body = &s[hashes + 1..];
    // None when unterminated.
    let q = body
        .windows(hashes + 1)
        .position(|w| w[0] == b'"' && w[1..].iter().all(|&b| b == b'#'))?;
    is_suffix(&body[q + 1 + hashes..]).then(|| body[..q].to_vec())
}

/// `"`, content with escapes, `"`, suffix; `s` starts after the opening `"`.
fn escaped_value(s: &[u8]) -> Option<Vec<u8>> {
    let mut out = Vec::new();
    let mut i = 0;
    while i < s.len() {
        let c = s[i];
        i += 1;
        match c {
            b'"' => return if is_suffix(&s[i..]) { Some(out) } else { None },
            // CRLF stands for LF, as the compiler reads source text; a bare
            // CR is not allowed in a string literal.
            b'\r' if s.get(i) == Some(&b'\n') => {}
            b'\r' => return None,
            b'\\' => i = escape(s, i, &mut out)?,
            c => out.push(c),
        }
    }
    None // unterminated
}

fn hex(c: u8) -> Option<u32> {
    char::from(c).to_digit(16)
}

/// One escape after its backslash at `i`; answers where the text goes on.
fn escape(s: &[u8], mut i: usize, out: &mut Vec<u8>) -> Option<usize> {
    let e = *s.get(i)?;
    i += 1;
    let byte = match e {
        b'n' => b'\n',
        b'r' => b'\r',
        b't' => b'\t',
        b'0' => 0,
        b'\\' | b'\'' | b'"' => e,
        b'x' => {
            let (high, low) = (hex(*s.get(i)?)?, hex(*s.get(i + 1)?)?);
            if high > 7 {
                return None;
            }
            out.push((high * 16 + low) as u8);
            return Some(i + 2);
        }
        b'u' => return unicode_escape(s, i, out),
        // Line continuation: the line break and the white space after it.
        b'\r' if s.get(i) == Some(&b'\n') => return Some(skip_blanks(s, i)),
        b'\n' => return Some(skip_blanks(s, i)),
        _ => return None,
    };
    out.push(byte);
    Some(i)
}

fn skip_blanks(s: &[u8], i: usize) -> usize {
    let blank = |c: &&u8| matches!(c, b' ' | b'\t' | b'\n' | b'\r');
    i + s[i..].iter().take_while(blank).count()
}

/// `\u{…}` after its `u`: 1 to 6 hex digits, underscores after the first.
fn unicode_escape(s: &[u8], i: usize, out: &mut Vec<u8>) -> Option<usize> {
    let body = s.get(i + 1..)?; // after the `{`
    if s.get(i) != Some(&b'{') || body.first() == Some(&b'_') {
        return None;
    }
    let len = body.iter().position(|&c| c == b'}')?;
    let mut digits = body[..len].iter().filter(|&&c| c != b'_');
    if !(1..=6).contains(&digits.clone().count()) {
        return None;
    }
    let value = digits.try_fold(0, |value, &c| Some(value * 16 + hex(c)?))?;
    let c = char::from_u32(value)?;
    out.extend_from_slice(c.encode_utf8(&mut [0; 4]).as_bytes());
    Some(i + 2 + len)
}

#[cfg(test)]
pub(crate) mod tests {
    use super::string_value;
    use std::fs;
    use std::path::Path;

    #[test]
    fn accepted_forms_yield_their_values() {
        let hashes255 = "#".repeat(255);
        let long_raw = format!("r{0}\"x\"{0}", hashes255);
        let cases: &[(&str, &str)] = &[
            (r#""""#, ""),
            (r#""{feature}""#, "{feature}"),
            (r#""a'b""#, "a'b"),
            ("\"é—\"", "é—"),
            // simple escapes
            (r#""\n\r\t\\\0\'\"""#, "\n\r\t\\\0'\""),
            (r#""\01""#, "\u{0}1"),
            // \x up to 7F, either case
            (r#""\x41\x7f\x7F\x00""#, "A\x7F\x7F\0"),
            // \u{…}: 1 to 6 digits, underscores after the first, scalars only
            (r#""\u{7B}feature}""#, "{feature}"),
            (r#""\u{7b}""#, "{"),
            (r#""\u{0}""#, "\0"),
            (r#""\u{00007B}""#, "{"),
            (r#""\u{0_0_0_0_7_B}""#, "{"),
            (r#""\u{7_B_}""#, "{"),
            (r#""\u{7B__}""#, "{"),
            (r#""\u{E9}""#, "\u{E9}"),
            (r#""\u{7FF}""#, "\u{7FF}"),
            (r#""\u{800}""#, "\u{800}"),
            (r#""\u{D7FF}""#, "\u{D7FF}"),
            (r#""\u{E000}""#, "\u{E000}"),
            (r#""\u{FFFF}""#, "\u{FFFF}"),
            (r#""\u{10000}""#, "\u{10000}"),
            (r#""\u{1F600}""#, "\u{1F600}"),
            (r#""\u{10FFFF}""#, "\u{10FFFF}"),
            // line breaks and line continuation
            ("\"a\nb\"", "a\nb"),
            ("\"a\r\nb\"", "a\nb"),
            ("\"a\\\n   \t b\"", "ab"),
            ("\"a\\\n\n  \r\n b\"", "ab"),
            ("\"a\\\r\n  b\"", "ab"),
            ("\"a\\\n\"", "a"),
            ("\"a\\\n\\n\"", "a\n"),
            ("\"a\\\n\u{A0} b\"", "a\u{A0} b"), // only ASCII white space goes
            // suffixes are never part of the value
            (r#""{feature}"suffix"#, "{feature}"),
            (r#""x"_1"#, "x"),
            (r#""x"s1_b"#, "x"),
            ("\"x\"été", "x"),
            // raw strings: content as written
            (r#"r"""#, ""),
            (r#"r"a\nb\u{7B}""#, r"a\nb\u{7B}"),
            (r#"r"a\""#, r"a\"),
            (r##"r#"say "hi""#"##, r#"say "hi""#),
            (r###"r##"a "# b"##"###, r##"a "# b"##),
            (
                r###"r##"<a href="{feature}">x</a>"##"###,
                r#"<a href="{feature}">x</a>"#,
            ),
            ("r\"a\r\nb\rc\"", "a\r\nb\rc"),
            (r#"r"x"suffix"#, "x"),
            (r##"r#"x"#suffix"##, "x"),
            (&long_raw, "x"),
        ];
        for (source, value) in cases {
            assert_eq!(
                string_value(source).as_deref(),
                Some(*value),
                "{:?}",
                source
            );
        }
    }

    #[test]
    fn other_text_yields_nothing() {
        let hashes256 = "#".repeat(256);
        let too_many_hashes = format!("r{0}\"x\"{0}", hashes256);
        let cases: &[&str] = &[
            // other literal kinds and non-literals
            r#"b"{feature}""#,
            r#"br"{feature}""#,
            r##"br#"{feature}"#"##,
            r#"c"{feature}""#,
            r#"cr"{feature}""#,
            r##"cr#"{feature}"#"##,
            "'a'",
            "'\"'",
            "b'a'",
            "1",
            "1u8",
            "-1",
            "0x7B",
            "1.5",
            "1e3",
            "true",
            "false",
            "raw",
            "r#true",
            "",
            r#" "a""#,
            // unterminated
            "\"",
            r#""abc"#,
            r#""abc\""#,
            r#""\"#,
            // unknown escapes
            r#""\q""#,
            r#""\a""#,
            r#""\e""#,
            r#""\U{41}""#,
            r#""\ ""#,
            // bad \x
            r#""\x""#,
            r#""\x4""#,
            r#""\x4G""#,
            r#""\xG4""#,
            r#""\x80""#,
            r#""\xFF""#,
            // bad \u
            r#""\u41""#,
            r#""\u{}""#,
            r#""\u{_41}""#,
            r#""\u{0000041}""#,
            r#""\u{0_0_0_0_0_4_1}""#,
            r#""\u{110000}""#,
            r#""\u{D800}""#,
            r#""\u{DFFF}""#,
            r#""\u{41""#,
            r#""\u{4G}""#,
            r#""\u{-1}""#,
            // a bare CR
            "\"a\rb\"",
            "\"a\r\"",
            "\"a\\\rb\"",
            // text after the closing delimiter that is not a suffix
            r#""a"1"#,
            r#""a"_"#,
            r#""a"-"#,
            r#""a""b""#,
            r#""a" "#,
            r##""a"#"##,
            r#""a"b c"#,
            // malformed raw strings
            "r",
            "r#",
            "r#\"",
            r#"r"a"#,
            r##"r#"a""##,
            r###"r##"a"#"###,
            r###"r#"a"##"###,
            r###"r#"a"#"#"###,
            r##"r #"a"#"##,
            r#"r"a"1"#,
            &too_many_hashes,
        ];
        for source in cases {
            assert_eq!(string_value(source), None, "{:?}", source);
        }
    }

    /// A xorshift generator: the property tests make the same inputs on
    /// every run, so a failure replays.
    pub(crate) struct XorShift(u64);

    impl XorShift {
        pub(crate) fn new(seed: u64) -> Self {
            XorShift(seed | 1)
        }
        pub(crate) fn next(&mut self) -> u64 {
            let mut x = self.0;
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            self.0 = x;
            x
        }
        /// A number below `n` (which is not 0).
        pub(crate) fn below(&mut self, n: usize) -> usize {
            (self.next() % n as u64) as usize
        }
    }

    /// The starting inputs of a property test, the files of
    /// tests/data/seeds/NAME in name order; a missing folder fails the test.
    pub(crate) fn seeds(name: &str) -> Vec<Vec<u8>> {
        let dir = Path::new(env!("CARGO_MANIFEST_DIR"))
            .join("tests/data/seeds")
            .join(name);
        let mut paths: Vec<_> = fs::read_dir(&dir)
            .unwrap_or_else(|e| panic!("{}: {}", dir.display(), e))
            .map(|entry| entry.expect("a seed file").path())
            .collect();
        paths.sort();
        assert!(paths.len() >= 3, "too few seeds in {}", dir.display());
        paths
            .iter()
            .map(|p| fs::read(p).expect("reading a seed"))
            .collect()
    }

    /// One to four edits of `input`: a byte changed, inserted or removed, a
    /// piece of `dictionary` inserted, a range doubled or cut.
    pub(crate) fn mutate(rng: &mut XorShift, input: &mut Vec<u8>, dictionary: &[&[u8]]) {
        for _ in 0..1 + rng.below(4) {
            let at = rng.below(input.len() + 1);
            match rng.below(6) {
                0 if at < input.len() => input[at] = rng.next() as u8,
                1 => input.insert(at, rng.next() as u8),
                2 if at < input.len() => {
                    input.remove(at);
                }
                3 => {
                    let end = at + rng.below(input.len() - at + 1);
                    let piece = input[at..end].to_vec();
                    input.splice(at..at, piece);
                }
                4 => {
                    let end = at + rng.below(input.len() - at + 1).min(8);
                    input.drain(at..end);
                }
                _ => {
                    let piece = dictionary[rng.below(dictionary.len())];
                    input.splice(at..at, piece.iter().copied());
                }
            }
        }
    }

    /// A string literal whose value is `value`: printable ASCII as it is,
    /// the simple escapes, `\u{…}` for every other character.
    fn escaped_literal(value: &str) -> String {
        let mut out = String::from("\"");
        for c in value.chars() {
            match c {
                '\t' => out.push_str("\\t"),
                '\n' => out.push_str("\\n"),
                '\r' => out.push_str("\\r"),
                '"' => out.push_str("\\\""),
                '\'' => out.push_str("\\'"),
                '\\' => out.push_str("\\\\"),
                ' '..='~' => out.push(c),
                _ => out.push_str(&format!("\\u{{{:x}}}", c as u32)),
            }
        }
        out.push('"');
        out
    }

    /// A raw string literal whose value is `value`, with as few hash signs
    /// as it needs, and their number.
    fn raw_literal(value: &str) -> (String, usize) {
        let mut hashes = 0;
        for (q, _) in value.match_indices('"') {
            let run = value[q + 1..].bytes().take_while(|&b| b == b'#').count();
            hashes = hashes.max(run + 1);
        }
        let h = "#".repeat(hashes);
        (format!("r{0}\"{1}\"{0}", h, value), hashes)
    }

    /// Pieces that literals are made of, for the mutations to insert.
    const LITERAL_PIECES: &[&[u8]] = &[
        b"\"",
        b"r",
        b"#",
        b"##",
        b"r#\"",
        b"\"#",
        b"\\",
        b"\\n",
        b"\t",
        b"\\t",
        b"\\\"",
        b"\\'",
        b"\\0",
        b"\\x41",
        b"\\x7f",
        b"\\x80",
        b"\\u{",
        b"}",
        b"\\u{7b}",
        b"\\u{D800}",
        b"\\u{10FFFF}",
        b"\\u{110000}",
        b"_",
        b"\r\n",
        b"\r",
        b"\\\n  ",
        b"{feature}",
        "\u{e9}".as_bytes(),
        "\u{2014}".as_bytes(),
        b"suffix",
        b"b",
        b"c",
        b"'",
        b"1",
        b" ",
    ];

    /// The invariants of the literal reader over mutants of the seeds: only
    /// the `"…"` and raw forms give a value, never a byte or C string; a raw
    /// literal's value is a piece of its source; and the value comes back
    /// unchanged when written again escaped, raw, and with a suffix. (The
    /// value of UTF-8 source is UTF-8 by its type here, `String`.)
    #[test]
    fn value_properties_over_mutated_seeds() {
        let seeds = seeds("literal");
        let mut rng = XorShift::new(0x5eed_1173_a1f0_0d01);
        let (mut values, mut raw_values, mut rejected) = (0, 0, 0);
        let mut input = Vec::new();
        for round in 0..6000 {
            // From a seed anew, or on from the last mutant.
            if round % 3 == 0 {
                input = seeds[rng.below(seeds.len())].clone();
            }
            mutate(&mut rng, &mut input, LITERAL_PIECES);
            let source = String::from_utf8_lossy(&input).into_owned();
            for prefix in ["b", "c"] {
                let other = format!("{}{}", prefix, source);
                assert_eq!(string_value(&other), None, "{:?}", other);
            }
            let value = match string_value(&source) {
                Some(value) => value,
                None => {
                    rejected += 1;
                    continue;
                }
            };
            values += 1;
            assert!(
                source.starts_with('"') || source.starts_with('r'),
                "a value from another token: {:?}",
                source
            );
            if source.starts_with('r') {
                raw_values += 1;
                assert!(source.contains(&value), "not as written: {:?}", source);
            }
            let escaped = escaped_literal(&value);
            assert_eq!(
                string_value(&escaped).as_ref(),
                Some(&value),
                "{:?}",
                escaped
            );
            let suffixed = format!("{}suffix", escaped);
            assert_eq!(
                string_value(&suffixed).as_ref(),
                Some(&value),
                "{:?}",
                suffixed
            );
            let (raw, hashes) = raw_literal(&value);
            if hashes <= 255 {
                assert_eq!(string_value(&raw).as_ref(), Some(&value), "{:?}", raw);
                let suffixed = format!("{}_x9", raw);
                assert_eq!(
                    string_value(&suffixed).as_ref(),
                    Some(&value),
                    "{:?}",
                    suffixed
                );
            }
        }
        // The mutants reach both answers and both forms in fair numbers.
        assert!(values > 600, "{} values", values);
        assert!(raw_values > 100, "{} raw values", raw_values);
        assert!(rejected > 600, "{} rejected", rejected);
    }
}
