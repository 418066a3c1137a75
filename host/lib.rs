//! Turns the `##` and `#!` comments of a crate's `Cargo.toml` into the Markdown
//! feature list of its documentation. You document each feature on the line
//! above it, and `#![doc = varnhold::varnhold!()]` puts the list, with the
//! features that `default` enables marked, on the crate's front page.
//!
//! # Example
//!
//! <table><tr><th>Cargo.toml</th><th>the list on the docs page</th></tr>
//! <tr><td valign="top">
//!
//! ```toml
//! [features]
//! default = ["std"]
//! #! Switch parts on with Cargo features.
//!
//! ## Use `std`
//! std = []
//! ## Read and write JSON
//! ##
//! ## Turns on `std` too.
//! json = ["std"]
//!
//! #! ### Experimental
//! ## Faster, less exact math
//! fast-math = []
//!
//! [dependencies]
//! ## Compressed files
//! flate2 = { version = "1", optional = true }
//! ```
//!
//! </td><td valign="top">
//!
//! Switch parts on with Cargo features.
//! * **`std`** *(enabled by default)* —  Use `std`
//! * **`json`** —  Read and write JSON
//!
//!   Turns on `std` too.
//!
//! <h4>Experimental</h4>
//!
//! * **`fast-math`** —  Faster, less exact math
//! * **`flate2`** —  Compressed files
//!
//! </td></tr></table>
//!
//! The list is the string that `varnhold!()` expands to, as rustdoc renders
//! it. The string itself is:
//!
//! ```markdown
//!  Switch parts on with Cargo features.
//! * **`std`** *(enabled by default)* —  Use `std`
//! * **`json`** —  Read and write JSON
//!
//!   Turns on `std` too.
//!
//!  ### Experimental
//! * **`fast-math`** —  Faster, less exact math
//! * **`flate2`** —  Compressed files
//! ```
//!
//! # Use
//!
//! Add the dependency:
//!
//! ```toml
//! [dependencies]
//! varnhold = "0.1"
//! ```
//!
//! and make the list the crate's documentation, at the top of `src/lib.rs`.
//! Further `//!` lines may follow; they come after the list:
//!
//! ```rust
//! #![doc = varnhold::varnhold!()]
//! //! More about this crate, below its feature list.
//! ```
//!
//! The macro expands to one string literal, so it also works wherever a
//! `&'static str` does: as the documentation of a module, or as a constant that
//! a program prints. In the examples on this page the crate being compiled is
//! varnhold itself, whose `Cargo.toml` documents no features, so the macro gives
//! the fixed text for that case:
//!
//! ```rust
//! const FEATURES: &str = varnhold::varnhold!();
//! assert_eq!(FEATURES, "*No documented features in Cargo.toml*");
//! ```
//!
//! ## Writing the comments
//!
//! - A `##` line documents the entry that follows it: a key of the `[features]`
//!   table; an optional dependency (one with `optional = true`) in any table
//!   whose name ends in `dependencies`, such as `[dependencies]` or
//!   `[target.'cfg(unix)'.dependencies]`; or a dependency's own table header,
//!   such as `[dependencies.flate2]`. Several `##` lines make one comment; a
//!   bare `##` line starts a new paragraph in it.
//! - A `#!` line is free text. It goes into the output where it stands between
//!   the features: an introduction, a `#! ### Heading` over a group of features,
//!   a closing note.
//! - The marker is followed by a space: `##text` and `###` lines are ordinary
//!   comments. An entry without a `##` comment is not listed.
//! - A feature that the `default` list names is marked *(enabled by default)*.
//! - The text is Markdown and reaches the docs as written, unescaped: links,
//!   code and HTML work in it.
//!
//! ## `feature_label`
//!
//! Each feature is labelled with its name as bold code, **`std`**. The option
//! `feature_label` gives another label: a format string in which `{feature}`
//! stands for the name. With the badge style that rustdoc uses for items behind
//! a feature:
//!
//! ```rust
//! #![doc = varnhold::varnhold!(
//!     feature_label = r#"<span class="stab portability"><code>{feature}</code></span>"#
//! )]
//! ```
//!
//! the first line of the example above becomes
//!
//! > * <span class="stab portability"><code>std</code></span> *(enabled by default)* —  Use `std`
//!
//! The value is a string literal, raw or not, that contains `{feature}`; every
//! `{feature}` in it is replaced by the name.
//!
//! ## Published crates: `Cargo.toml.orig`
//!
//! `cargo package` and `cargo publish` rewrite `Cargo.toml` without its
//! comments and ship the original as `Cargo.toml.orig`. When no line of
//! `Cargo.toml` begins with `##` or `#!` and a space, varnhold reads
//! `Cargo.toml.orig` instead, so docs.rs and a build from the registry show the
//! same list as `cargo doc` in your checkout. There is nothing to set up.
//!
//! # Errors
//!
//! varnhold stops the build with one message when it cannot make the list. A
//! bad argument is reported at the argument. Neither of these compiles:
//!
//! ```compile_fail
//! const FEATURES: &str = varnhold::varnhold!(feature_label = "no placeholder");
//! ```
//!
//! ```compile_fail
//! const FEATURES: &str = varnhold::varnhold!(label = "{feature}");
//! ```
//!
//! The first gives
//!
//! ```text
//! error: expected a string literal containing the substring "{feature}"
//!  --> src/lib.rs:1:60
//!   |
//! 1 | const FEATURES: &str = varnhold::varnhold!(feature_label = "no placeholder");
//!   |                                                            ^^^^^^^^^^^^^^^^
//! ```
//!
//! | message | what it means |
//! |---|---|
//! | `` expected `feature_label` `` | the first argument is not the word `feature_label`: a misspelling, a bare string, or the arguments in extra parentheses |
//! | `` expected `=` `` | `feature_label` is not followed by `=` |
//! | `expected a string literal containing the substring "{feature}"` | the value is missing, is not a string literal (a byte string, a number, a name), or lacks `{feature}` |
//! | `unexpected token after the format string` | anything after the string, a trailing comma too |
//!
//! A problem in the manifest is reported at the macro call. In a `#![doc = …]`
//! attribute the compiler adds a second error, "attribute value must be a
//! literal", which goes away with the first.
//!
//! | message | what it means |
//! |---|---|
//! | `Found comment not associated with a feature` | the last `##` comment of the manifest has no entry after it |
//! | `Cannot mix ## and #! comments between features.` | a `#!` line stands between a `##` comment and its feature |
//! | `` Not a feature: `[package]` `` | a `##` comment stands above a table header that is not a dependency's own table, such as `[dependencies.NAME]` |
//! | `Comment cannot be associated with a feature: "…"` | a `##` comment stands above a key outside `[features]` and the dependency tables, for example in `[package]` |
//! | `Dependency NAME is not an optional dependency` | a `##` comment stands above a dependency without `optional = true`; only optional dependencies are features |
//! | `Parse error while parsing value KEY: unbalanced source` | the brackets of a value do not balance. varnhold reads a small part of TOML by its own rules: it counts `[`, `]`, `{` and `}` outside double-quoted strings, so a bracket in a single-quoted string counts too |
//! | `Parse error while parsing dependency default` | `default` in `[features]` is not a list in brackets |
//! | `Parse error while parsing line: LINE` | a line begins with `[` and has no `]` |
//! | `Can't open Cargo.toml: Os { code: 2, kind: NotFound, … }` | `Cargo.toml` could not be read in the folder that `CARGO_MANIFEST_DIR` names; the rest is the system's reason. `kind: InvalidData` means the file is not valid UTF-8 |
//! | `proc macro panicked`, with ``message: called `Result::unwrap()` on an `Err` value: NotPresent`` | the macro ran without `CARGO_MANIFEST_DIR`, which cargo sets: `rustc` was run by hand. Set the variable to the crate's folder |
//!
//! # Known limit: comment-only edits of `Cargo.toml`
//!
//! Cargo does not rebuild a crate when only comments of its `Cargo.toml`
//! change: it watches the manifest's settings, not its text. After an edit of
//! `##` or `#!` lines alone, `cargo build`, `cargo check` and `cargo test` keep
//! the list that the macro wrote before (`cargo doc` re-documented the crate in
//! our check with cargo 1.95; the builds did not). The workaround is one line
//! in `src/lib.rs`:
//!
//! ```rust
//! const _: &[u8] = include_bytes!("../Cargo.toml");
//! ```
//!
//! rustc then records `Cargo.toml` as an input of the crate, and cargo rebuilds
//! the crate whenever that file changes. The unused constant adds nothing to
//! the compiled crate. A crate that has a build script anyway may print
//! `cargo:rerun-if-changed=Cargo.toml` from it instead. Both were checked by
//! editing only a comment and rebuilding; the first is checked again by the
//! project's tests.
//!
//! # Requirements
//!
//! Rust 1.56 or later, and a C++17 compiler: the crate's logic is C++, which
//! its build script compiles with the `cc` crate on your machine (g++ 12 and
//! clang 14 are tested).

extern crate proc_macro;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

/// Token kinds of the C ABI (`host/bridge.h`).
const VH_IDENT: u32 = 0;
const VH_PUNCT: u32 = 1;
const VH_LITERAL: u32 = 2;
const VH_GROUP: u32 = 3;

/// Result kinds of the C ABI.
const VH_RESULT_LITERAL: u32 = 0;
const VH_RESULT_SOURCE: u32 = 1;
const VH_RESULT_ARG_ERROR: u32 = 2;

#[repr(C)]
#[derive(Clone, Copy)]
struct VhToken {
    kind: u32,
    punct: u32,
    text: *const u8,
    len: usize,
}

#[repr(C)]
struct VhResult {
    kind: u32,
    token: i32,
    text: *mut u8,
    len: usize,
}

extern "C" {
    fn vh_expand(tokens: *const VhToken, count: usize) -> VhResult;
    fn vh_result_free(result: *mut VhResult);
}

/// Produce a literal string containing documentation extracted from Cargo.toml
/// See the [crate] documentation for details
#[proc_macro]
pub fn varnhold(input: TokenStream) -> TokenStream {
    // The argument grammar never looks past the fourth token. Plain loops
    // and arrays keep this crate quick to compile.
    let mut trees: Vec<TokenTree> = Vec::new();
    let mut texts: [String; 4] = [String::new(), String::new(), String::new(), String::new()];
    let empty = VhToken {
        kind: VH_GROUP,
        punct: 0,
        text: std::ptr::null(),
        len: 0,
    };
    let mut tokens = [empty; 4];
    for tree in input {
        let i = trees.len();
        if i == 4 {
            break;
        }
        match &tree {
            TokenTree::Ident(ident) => {
                texts[i] = ident.to_string();
                tokens[i].kind = VH_IDENT;
            }
            TokenTree::Literal(literal) => {
                texts[i] = literal.to_string();
                tokens[i].kind = VH_LITERAL;
            }
            TokenTree::Punct(punct) => {
                tokens[i].kind = VH_PUNCT;
                tokens[i].punct = punct.as_char() as u32;
            }
            TokenTree::Group(_) => {}
        }
        tokens[i].text = texts[i].as_ptr();
        tokens[i].len = texts[i].len();
        trees.push(tree);
    }

    // SAFETY: `tokens` and the texts it points into outlive the call; the
    // result's text is copied out before it is freed, exactly once.
    let (kind, token, text) = unsafe {
        let mut result = vh_expand(tokens.as_ptr(), trees.len());
        let text = if result.text.is_null() {
            None
        } else {
            let bytes = std::slice::from_raw_parts(result.text, result.len);
            Some(String::from_utf8_lossy(bytes).into_owned())
        };
        vh_result_free(&mut result);
        (result.kind, result.token, text)
    };
    let text = match text {
        Some(text) => text,
        None => panic!("varnhold: out of memory"),
    };
    if kind == VH_RESULT_LITERAL {
        TokenTree::Literal(Literal::string(&text)).into()
    } else if kind == VH_RESULT_SOURCE {
        match text.parse() {
            Ok(tokens) => tokens,
            Err(_) => compile_error(&text, None),
        }
    } else if kind == VH_RESULT_ARG_ERROR {
        let mut offending = None;
        if token >= 0 && (token as usize) < trees.len() {
            offending = Some(trees.swap_remove(token as usize));
        }
        compile_error(&text, offending)
    } else {
        panic!("{}", text)
    }
}

/// `compile_error! { "message" }` with every token at the offending token's
/// span, or at the macro call when there is none.
fn compile_error(message: &str, token: Option<TokenTree>) -> TokenStream {
    let span = match token {
        Some(token) => token.span(),
        None => Span::call_site(),
    };
    let mut bang = Punct::new('!', Spacing::Alone);
    bang.set_span(span);
    let mut literal = Literal::string(message);
    literal.set_span(span);
    let mut group = Group::new(Delimiter::Brace, TokenTree::Literal(literal).into());
    group.set_span(span);
    let mut out = TokenStream::new();
    out.extend([
        TokenTree::Ident(Ident::new("compile_error", span)),
        TokenTree::Punct(bang),
        TokenTree::Group(group),
    ]);
    out
}
