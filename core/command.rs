// The command's calls of the C ABI (command.h), beside those of abi.rs,
// which cli/src/abi.rs includes first: the same VhResult, `raw`, `take`
// and `answer`.

/// The answers of vh_splice, and where a file holds its section.
const VH_NO_SECTION: c_int = 2;
const VH_CURRENT: c_int = 3;
const VH_MARKDOWN: c_int = 0;
const VH_RUST: c_int = 1;

extern "C" {
    fn vh_record(
        cargo_toml: *const u8,
        cargo_toml_len: usize,
        orig: *const u8,
        orig_len: usize,
        label: *const u8,
        label_len: usize,
        flags: c_uint,
    ) -> VhResult;
    fn vh_splice(
        file: *const u8,
        file_len: usize,
        list: *const u8,
        list_len: usize,
        name: *const u8,
        name_len: usize,
        rerun: *const u8,
        rerun_len: usize,
        syntax: c_int,
    ) -> VhResult;
}

#[cfg(test)]
mod command_h {
    use super::abi_h::assert_defines;
    use super::*;

    #[test]
    fn the_constants_are_those_of_command_h() {
        assert_defines(
            include_str!("command.h"),
            &[
                ("VH_NO_SECTION", VH_NO_SECTION as u32),
                ("VH_CURRENT", VH_CURRENT as u32),
                ("VH_MARKDOWN", VH_MARKDOWN as u32),
                ("VH_RUST", VH_RUST as u32),
            ],
        );
    }
}
