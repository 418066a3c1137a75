//! Just enough JSON writing for the demo crate.

/// A value of a JSON object: a string or a whole number.
pub enum Value<'a> {
    Str(&'a str),
    Num(u64),
}

/// Appends `text` to `out` as a JSON string, quotes included.
pub fn write_string(out: &mut String, text: &str) {
    out.push('"');
    for c in text.chars() {
        match c {
            '"' => out.push_str("\\\""),
            '\\' => out.push_str("\\\\"),
            '\n' => out.push_str("\\n"),
            c if (c as u32) < 0x20 => out.push_str(&format!("\\u{:04x}", c as u32)),
            c => out.push(c),
        }
    }
    out.push('"');
}

/// Writes the pairs, in order, as one JSON object.
pub fn object(pairs: &[(&str, Value)]) -> String {
    let mut out = String::from("{");
    for (i, (key, value)) in pairs.iter().enumerate() {
        if i > 0 {
            out.push(',');
        }
        write_string(&mut out, key);
        out.push(':');
        match value {
            Value::Str(text) => write_string(&mut out, text),
            Value::Num(n) => out.push_str(&n.to_string()),
        }
    }
    out.push('}');
    out
}

#[cfg(test)]
mod tests {
    use super::{object, Value};

    #[test]
    fn escapes_and_joins() {
        let text = object(&[("a\"b", Value::Num(1)), ("c", Value::Str("x\\\n"))]);
        assert_eq!(text, r#"{"a\"b":1,"c":"x\\\n"}"#);
    }
}
