// The command's calls of the C ABI (command.h), beside those of abi.rs,
// which cli/src/abi.rs includes first: the same VhResult, `raw`, `take`
// and `answer`.

/// What vh_sync does with a file, and where a file holds its section.
const VH_NO_SECTION: c_int = 2;
const VH_CURRENT: c_int = 3;
const VH_STALE: c_int = 4;
const VH_MARKDOWN: c_int = 0;
const VH_RUST: c_int = 1;

extern "C" {
    fn vh_print(packages: *const VhPackage, count: usize, request: *const VhRequest) -> VhOutput;
    fn vh_print_json(
        packages: *const VhPackage,
        count: usize,
        request: *const VhRequest,
    ) -> VhOutput;
    fn vh_lint(
        packages: *const VhPackage,
        count: usize,
        request: *const VhRequest,
        format: c_int,
    ) -> VhOutput;
    fn vh_sync(
        package: *const VhPackage,
        target: *const VhTarget,
        request: *const VhRequest,
    ) -> VhSynced;
    fn vh_sync_summary(
        packages: usize,
        synced: usize,
        stale: *const VhText,
        stale_count: usize,
        status: c_int,
        request: *const VhRequest,
    ) -> VhOutput;
    fn vh_marker_lines(indent: *const u8, indent_len: usize) -> VhResult;
}

#[repr(C)]
#[derive(Clone, Copy)]
struct VhText {
    ptr: *const u8,
    len: usize,
}

#[repr(C)]
struct VhPackage {
    cargo_toml: VhText,
    unreadable: VhText,
    orig: VhText,
    shown: VhText,
    orig_shown: VhText,
    path: VhText,
    orig_path: VhText,
    name: VhText,
    rejection: VhText,
    orig_rejection: VhText,
    rejection_line: usize,
    orig_rejection_line: usize,
}

#[repr(C)]
struct VhRequest {
    label: VhText,
    flags: c_uint,
    allow: *const VhText,
    allow_count: usize,
}

#[repr(C)]
struct VhOutput {
    status: c_int,
    out: *const u8,
    out_len: usize,
    err: *const u8,
    err_len: usize,
}

#[repr(C)]
struct VhTarget {
    text: VhText,
    unreadable: VhText,
    shown: VhText,
    rerun: VhText,
    syntax: c_int,
}

#[repr(C)]
struct VhSynced {
    printed: VhOutput,
    file: *const u8,
    file_len: usize,
}

/// The output flags and lint's formats of command.h.
pub const VH_COLOR_OUT: c_uint = 256;
pub const VH_COLOR_ERR: c_uint = 512;
pub const VH_QUIET: c_uint = 1024;
pub const VH_DENY_WARNINGS: c_uint = 2048;
pub const VH_CHECK: c_uint = 4096;
pub const VH_ALONE: c_uint = 8192;
const VH_LINT_TEXT: c_int = 0;
const VH_LINT_JSON: c_int = 1;
const VH_LINT_GITHUB: c_int = 2;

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
                ("VH_STALE", VH_STALE as u32),
                ("VH_MARKDOWN", VH_MARKDOWN as u32),
                ("VH_RUST", VH_RUST as u32),
                ("VH_COLOR_OUT", VH_COLOR_OUT),
                ("VH_COLOR_ERR", VH_COLOR_ERR),
                ("VH_QUIET", VH_QUIET),
                ("VH_DENY_WARNINGS", VH_DENY_WARNINGS),
                ("VH_CHECK", VH_CHECK),
                ("VH_ALONE", VH_ALONE),
                ("VH_LINT_TEXT", VH_LINT_TEXT as u32),
                ("VH_LINT_JSON", VH_LINT_JSON as u32),
                ("VH_LINT_GITHUB", VH_LINT_GITHUB as u32),
            ],
        );
    }
}
