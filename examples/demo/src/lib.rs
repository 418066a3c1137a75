//! A small crate whose feature list is written into its docs by varnhold.
//!
//! ## Feature flags
#![doc = varnhold::varnhold!()]
//!
//! The list above is written by `varnhold::varnhold!()` at compile time, from
//! the `##` and `#!` comments in this crate's `Cargo.toml`.
#![cfg_attr(not(feature = "std"), no_std)]

#[cfg(feature = "tiny-compress")]
extern crate alloc;

/// The same list, with every feature written as a badge through the
/// `feature_label` option:
///
#[doc = varnhold::varnhold!(feature_label = "<span class=\"stab portability\"><code>{feature}</code></span>")]
pub mod features {}

/// The same list with two options more: `enables = true` names under each
/// feature what it turns on, and `implied_defaults = true` marks what is on
/// by default only through another feature.
///
#[doc = varnhold::varnhold!(enables = true, implied_defaults = true)]
pub mod features_in_full {}

/// A named piece of data.
pub struct Record<'a> {
    pub name: &'a str,
    pub data: &'a [u8],
}

/// The checksum of a record's data.
///
/// With `fast-checksum` this is a plain sum of the bytes; otherwise a
/// Fletcher-style sum that also notices bytes in the wrong order.
pub fn checksum(data: &[u8]) -> u32 {
    #[cfg(feature = "fast-checksum")]
    {
        data.iter()
            .fold(0u32, |sum, &b| sum.wrapping_add(u32::from(b)))
    }
    #[cfg(not(feature = "fast-checksum"))]
    {
        let (mut a, mut b) = (1u32, 0u32);
        for &byte in data {
            a = (a + u32::from(byte)) % 65521;
            b = (b + a) % 65521;
        }
        (b << 16) | a
    }
}

/// A one-line description of a record.
#[cfg(feature = "std")]
pub fn describe(record: &Record) -> String {
    format!(
        "{}: {} bytes, checksum {:08x}",
        record.name,
        record.data.len(),
        checksum(record.data)
    )
}

/// The record's name, size and checksum as a JSON object.
#[cfg(feature = "json")]
pub fn to_json(record: &Record) -> String {
    use tiny_json::Value;
    tiny_json::object(&[
        ("name", Value::Str(record.name)),
        ("bytes", Value::Num(record.data.len() as u64)),
        ("checksum", Value::Num(u64::from(checksum(record.data)))),
    ])
}

/// The record's data, run-length coded for storage.
#[cfg(feature = "tiny-compress")]
pub fn pack(record: &Record) -> alloc::vec::Vec<u8> {
    tiny_compress::compress(record.data)
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn checksum_of_nothing() {
        #[cfg(feature = "fast-checksum")]
        assert_eq!(checksum(b""), 0);
        #[cfg(not(feature = "fast-checksum"))]
        assert_eq!(checksum(b""), 1);
    }

    #[cfg(feature = "json")]
    #[test]
    fn json_names_the_record() {
        let record = Record {
            name: "a\"b",
            data: b"xyz",
        };
        assert!(to_json(&record).starts_with(r#"{"name":"a\"b","bytes":3,"#));
    }
}
