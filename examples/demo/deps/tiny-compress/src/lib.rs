//! Run-length coding: each run of equal bytes becomes a count and the byte.
#![cfg_attr(not(feature = "std"), no_std)]

extern crate alloc;

use alloc::vec::Vec;

/// Codes `data` as pairs of (run length, byte); runs are at most 255 long.
pub fn compress(data: &[u8]) -> Vec<u8> {
    let mut out = Vec::new();
    let mut rest = data;
    while let Some(&first) = rest.first() {
        let run = rest.iter().take(255).take_while(|&&b| b == first).count();
        out.push(run as u8);
        out.push(first);
        rest = &rest[run..];
    }
    out
}

/// Undoes [`compress`]; a trailing odd byte is ignored.
pub fn decompress(data: &[u8]) -> Vec<u8> {
    let mut out = Vec::new();
    for pair in data.chunks_exact(2) {
        out.resize(out.len() + usize::from(pair[0]), pair[1]);
    }
    out
}

/// Writes the coded `data` to `out`.
#[cfg(feature = "std")]
pub fn compress_to(data: &[u8], out: &mut impl std::io::Write) -> std::io::Result<()> {
    out.write_all(&compress(data))
}

#[cfg(test)]
mod tests {
    #[test]
    fn round_trip() {
        let data = b"aaaabccccccccd";
        let packed = super::compress(data);
        assert_eq!(packed, b"\x04a\x01b\x08c\x01d");
        assert_eq!(super::decompress(&packed), data);
    }
}
