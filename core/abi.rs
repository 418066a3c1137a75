// The C ABI of abi.h as Rust declares it, once for the crate (src/abi.rs)
// and the command (cli/src/abi.rs), which include this file; the command
// adds command.rs for the calls of command.h. Texts go in as a pointer and
// a length (null for none) and come back as a vh_result, whose text `take`
// copies and releases.

use std::os::raw::{c_int, c_uint};

/// The answers of core/abi.h; the options' flags are options.rs's.
pub const VH_OK: c_int = 0;
pub const VH_ERROR: c_int = 1;

#[repr(C)]
struct VhResult {
    status: c_int,
    text: *const u8,
    len: usize,
    line: usize,
}

extern "C" {
    fn vh_is_feature_label(label: *const u8, label_len: usize) -> c_int;
    fn vh_nearest_option(name: *const u8, name_len: usize) -> c_int;
    fn vh_expand(
        cargo_toml: *const u8,
        cargo_toml_len: usize,
        orig: *const u8,
        orig_len: usize,
        label: *const u8,
        label_len: usize,
        flags: c_uint,
    ) -> VhResult;
    fn vh_free(text: *const u8);
}

/// A text as the calls take it: a pointer (null for none) and a length.
fn raw(text: Option<&[u8]>) -> (*const u8, usize) {
    text.map_or((std::ptr::null(), 0), |t| (t.as_ptr(), t.len()))
}

/// The status and the text of an answer. The text is copied, then released
/// with vh_free, once; a null text reads as empty.
fn take(result: VhResult) -> (c_int, Vec<u8>) {
    let mut text = Vec::new();
    if !result.text.is_null() {
        // SAFETY: the core hands out `len` bytes at `text`, which are ours
        // until the one vh_free below.
        text.extend_from_slice(unsafe { std::slice::from_raw_parts(result.text, result.len) });
    }
    // SAFETY: the text is released here only; vh_free ignores null.
    unsafe { vh_free(result.text) };
    (result.status, text)
}

/// The text of a VH_OK answer, or the message of a VH_ERROR one; another
/// status, which no call of these gives, is an error too. What is not UTF-8
/// becomes U+FFFD.
fn answer(result: VhResult) -> Result<String, String> {
    let (status, text) = take(result);
    let text = String::from_utf8_lossy(&text).into_owned();
    match status {
        VH_OK => Ok(text),
        VH_ERROR => Err(text),
        _ => Err(format!("the varnhold core answered status {}", status)),
    }
}

/// True when a `feature_label` value holds "{feature}".
pub fn is_feature_label(label: &str) -> bool {
    // SAFETY: the core reads the text during the call only.
    unsafe { vh_is_feature_label(label.as_ptr(), label.len()) != 0 }
}

/// The index in LIST_OPTIONS of the option that `name` is close to (letter
/// case, or up to two edits), if any.
#[allow(dead_code)] // the macro's
pub fn nearest_option(name: &str) -> Option<usize> {
    // SAFETY: the core reads the text during the call only.
    let i = unsafe { vh_nearest_option(name.as_ptr(), name.len()) };
    usize::try_from(i).ok()
}

/// The Markdown list of Cargo.toml's text, or of Cargo.toml.orig's (`orig`,
/// `None` when there is none or it could not be read) when the core chooses
/// it; or the one error message. The command prints its lists with vh_print,
/// so this is the macro's alone.
#[allow(dead_code)]
pub fn expand(
    cargo_toml: &str,
    orig: Option<&str>,
    label: Option<&str>,
    flags: c_uint,
) -> Result<String, String> {
    let toml = cargo_toml.as_bytes();
    let (o, o_len) = raw(orig.map(str::as_bytes));
    let (l, l_len) = raw(label.map(str::as_bytes));
    // SAFETY: the core reads the texts during the call only.
    answer(unsafe { vh_expand(toml.as_ptr(), toml.len(), o, o_len, l, l_len, flags) })
}

#[cfg(test)]
mod abi_h {
    use super::*;

    /// Checks that a header defines each of these constants with this value
    /// (`#define NAME VALUE`, a `u` after the value allowed).
    pub(super) fn assert_defines(header: &str, constants: &[(&str, u32)]) {
        for (name, value) in constants {
            let defined = header.lines().find_map(|line| {
                let mut words = line.split_whitespace();
                if words.next() != Some("#define") || words.next() != Some(*name) {
                    return None;
                }
                words.next().map(|v| v.trim_end_matches('u').parse::<u32>())
            });
            assert_eq!(defined, Some(Ok(*value)), "{}", name);
        }
    }

    #[test]
    fn the_constants_are_those_of_abi_h() {
        assert_defines(
            include_str!("abi.h"),
            &[("VH_OK", VH_OK as u32), ("VH_ERROR", VH_ERROR as u32)],
        );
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

    /// The C ABI's answer by the rows of LIST_OPTIONS (the rule's cases are
    /// the core's unit tests).
    #[test]
    fn nearest_option_by_row() {
        let cases = [
            ("enable", Some(1)),
            ("Feature_Label", Some(0)),
            ("implied_default", Some(2)),
            ("enables", None),
            ("colour", None),
        ];
        for (name, want) in cases.iter() {
            assert_eq!(nearest_option(name), *want, "{}", name);
        }
    }

    const DOCUMENTED: &str = "[features]\n## A\na = []\n";
    const ORIG_LIST: &str = "* **`a`** \u{2014}  A\n";

    /// Which text an expansion scans: Cargo.toml.orig only when Cargo.toml
    /// has no documentation line and the original has one.
    #[test]
    fn manifest_choice() {
        let plain = "[features]\nstd = []\n";
        let none = Ok(String::from("*No documented features in Cargo.toml*"));
        let cases: &[(&str, Option<&str>, Result<String, String>)] = &[
            // An original that does not parse is not read for a plain
            // Cargo.toml: it has no documentation line.
            (plain, Some("[features]\ndefault = \"std\"\n"), none.clone()),
            (plain, None, none.clone()),
            (plain, Some(""), none.clone()),
            (plain, Some(DOCUMENTED), Ok(String::from(ORIG_LIST))),
            ("", Some(DOCUMENTED), Ok(String::from(ORIG_LIST))),
            (
                "[features]\n## B\nb = []\n",
                Some(DOCUMENTED),
                Ok(String::from("* **`b`** \u{2014}  B\n")),
            ),
            // The original's own error, when it is the text scanned.
            (
                plain,
                Some("[features]\n## A\ndefault = \"std\"\n"),
                Err(String::from("Parse error while parsing dependency default")),
            ),
        ];
        for (cargo_toml, orig, want) in cases {
            assert_eq!(
                &expand(cargo_toml, *orig, None, 0),
                want,
                "{:?} beside {:?}",
                cargo_toml,
                orig
            );
        }
    }

    #[test]
    fn label_and_flags() {
        let manifest = "[features]\ndefault = [\"a\"]\na = [\"b\"]\n## B\nb = []\n";
        assert_eq!(
            expand(manifest, None, Some("<{feature}>"), VH_ENABLES),
            Ok(String::from("* <b> \u{2014}  B\n"))
        );
        assert_eq!(
            expand(manifest, None, None, VH_IMPLIED_DEFAULTS),
            Ok(String::from(
                "* **`b`** *(enabled by default via `a`)* \u{2014}  B\n"
            ))
        );
        assert_eq!(
            expand("[features]\n## left\n", None, None, 0),
            Err(String::from("Found comment not associated with a feature"))
        );
    }
}
