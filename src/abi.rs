//! The C++ core through its C ABI (core/abi.h): text in, text out, one call
//! per expansion.

use std::os::raw::{c_char, c_int, c_uint};
use std::ptr;

/// The answers and flags of core/abi.h.
pub const VH_OK: c_int = 0;
pub const VH_ERROR: c_int = 1;
pub const VH_ENABLES: c_uint = 1;
pub const VH_IMPLIED_DEFAULTS: c_uint = 2;

#[repr(C)]
struct VhResult {
    status: c_int,
    text: *mut c_char,
    len: usize,
    line: usize,
}

extern "C" {
    fn vh_is_feature_label(label: *const u8, label_len: usize) -> c_int;
    fn vh_expand(
        cargo_toml: *const u8,
        cargo_toml_len: usize,
        orig: *const u8,
        orig_len: usize,
        label: *const u8,
        label_len: usize,
        flags: c_uint,
    ) -> VhResult;
    fn vh_free(text: *mut c_char);
}

/// True when a `feature_label` value holds "{feature}".
pub fn is_feature_label(label: &str) -> bool {
    // SAFETY: the core reads the text during the call only.
    unsafe { vh_is_feature_label(label.as_ptr(), label.len()) != 0 }
}

/// The Markdown list of Cargo.toml's text, or of Cargo.toml.orig's (`orig`,
/// `None` when there is none or it could not be read) when the core chooses
/// it; or the one error message.
pub fn expand(
    cargo_toml: &str,
    orig: Option<&str>,
    label: Option<&str>,
    flags: c_uint,
) -> Result<String, String> {
    // `None` is the null pointer.
    let (orig_ptr, orig_len) = orig.map_or((ptr::null(), 0), |o| (o.as_ptr(), o.len()));
    let (label_ptr, label_len) = label.map_or((ptr::null(), 0), |l| (l.as_ptr(), l.len()));
    // SAFETY: the core reads the texts during the call only and hands out
    // `len` bytes at `text`, which are ours to release once with `vh_free`.
    let (status, answer) = unsafe {
        let result = vh_expand(
            cargo_toml.as_ptr(),
            cargo_toml.len(),
            orig_ptr,
            orig_len,
            label_ptr,
            label_len,
            flags,
        );
        let bytes = std::slice::from_raw_parts(result.text as *const u8, result.len);
        let answer = String::from_utf8_lossy(bytes).into_owned();
        vh_free(result.text);
        (result.status, answer)
    };
    match status {
        VH_OK => Ok(answer),
        VH_ERROR => Err(answer),
        _ => Err(format!("the varnhold core answered status {}", status)),
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    /// Each constant of this binding is the one that core/abi.h defines.
    #[test]
    fn constants_match_the_header() {
        let header = include_str!("../core/abi.h");
        let defined = |name: &str| -> u32 {
            let line = header
                .lines()
                .find(|l| l.split_whitespace().take(2).eq(["#define", name]))
                .unwrap_or_else(|| panic!("core/abi.h defines no {}", name));
            let value = line.split_whitespace().nth(2).expect("a value");
            value.trim_end_matches('u').parse().expect("a number")
        };
        assert_eq!(defined("VH_OK"), VH_OK as u32);
        assert_eq!(defined("VH_ERROR"), VH_ERROR as u32);
        assert_eq!(defined("VH_ENABLES"), VH_ENABLES);
        assert_eq!(defined("VH_IMPLIED_DEFAULTS"), VH_IMPLIED_DEFAULTS);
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
