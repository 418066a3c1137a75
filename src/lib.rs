//! Turns the `##` and `#!` comments of a crate's `Cargo.toml` into the Markdown
//! feature list of its documentation. You document each feature on the line
//! above it, and `#![doc = varnhold::varnhold!()]` puts the list, with the
//! features that `default` enables marked, on the crate's front page.
//!
//! This page is the reference of the macro. What a build needs (a C++17
//! compiler, among others) and the companion command `cargo varnhold` are in
//! the [README](https://github.com/varnhold/varnhold#readme).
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
//! With `varnhold = "0.1"` among the dependencies, begin `src/lib.rs` with a
//! line about the crate, a heading, the macro and a bare `//!` line:
//!
//! ```rust
//! //! One line about the crate.
//! //!
//! //! ## Feature flags
//! #![doc = varnhold::varnhold!()]
//! //!
//! //! More about the crate, below its feature list.
//! ```
//!
//! - rustdoc takes the first paragraph of the crate docs as the crate's
//!   one-line summary, the text that its search shows beside the crate's
//!   name. With the macro on the first line, the summary is the beginning of
//!   the list: its `#!` introduction, or its first entries run together.
//! - The heading tells the reader what the list is. A `##` heading of the
//!   crate docs stands one level above the list's own `#! ###` headings.
//! - The bare `//!` line ends the list. rustdoc joins the lines of the docs
//!   without a blank line between the macro's text and the next line, so
//!   without it Markdown reads your next line as more of the last feature's
//!   description and shows it inside that list item.
//!
//! To keep varnhold out of the builds of the crates that depend on yours,
//! make it an optional dependency that only docs builds turn on, and the
//! line `#![cfg_attr(feature = "docs", doc = varnhold::varnhold!())]`: the
//! [README](https://github.com/varnhold/varnhold#the-macro-in-docs-builds-only)
//! shows the recipe.
//!
//! The macro expands to one string literal, so it also works wherever a
//! `&'static str` does: as the documentation of a module
//! (`#[doc = varnhold::varnhold!()]`), or as a constant that a program
//! prints. In the examples on this page the crate being compiled is varnhold
//! itself, whose `Cargo.toml` documents no features, so the macro gives the
//! fixed text for that case:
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
//!   `[target.'cfg(unix)'.dependencies]`, written inline or with dotted keys
//!   (`flate2.optional = true`; the comment may stand above any of them); or a
//!   dependency's own table header, such as `[dependencies.flate2]`. Blank lines and plain comments between
//!   the comment and its entry are passed over. Several `##` lines make one
//!   comment; a bare `##` line starts a new paragraph in it.
//! - A `#!` line is free text. It goes into the output where it stands between
//!   the features: an introduction, a `#! ### Heading` over a group of features,
//!   a closing note.
//! - The list follows the manifest's order: each documented entry stands where
//!   its key or table header stands, features and dependencies alike, and the
//!   `#!` text where it stands. With `[dependencies]` above `[features]`, the
//!   documented dependencies come first, above a `#!` introduction written in
//!   `[features]`.
//! - The marker is followed by a space: `##text` and `###` lines are ordinary
//!   comments. An entry without a `##` comment is not listed.
//! - The lines of a multi-line string, `"""` or `'''`, are part of its value,
//!   wherever it stands: a `## Usage` line in a package's long description
//!   documents nothing.
//! - A feature that the `default` list names is marked *(enabled by default)*.
//! - The text is Markdown and reaches the docs as written, unescaped: links,
//!   code and HTML work in it.
//!
//! After an edit of these comments alone, some cargo commands keep the list
//! they made before: see [the known limit](#known-limit-comment-only-edits-of-cargotoml).
//!
//! ## Options: `[package.metadata.varnhold]`
//!
//! The list's options belong in `Cargo.toml`, beside the comments they
//! shape, so that the macro call stays `varnhold!()` and `cargo varnhold`
//! (print, JSON, lint, `sync` and `sync --check`) makes the same list with
//! no options on its command line:
//!
//! ```toml
//! [package.metadata.varnhold]
//! feature_label = "<code>{feature}</code>"
//! enables = true
//! implied_defaults = true
//! ```
//!
//! The keys are the options below, with the same values: `feature_label` a
//! string that contains `{feature}`, `enables` and `implied_defaults`
//! `true` or `false`; a key left out keeps its default. An option given in
//! the macro call, or on the command's line, wins over the table's, for that
//! option only. An unknown key, or a value of the wrong type, stops the list
//! with a message that names the key (see [Errors](#errors)).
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
//! ## `enables` and `implied_defaults`
//!
//! Two more options, each `true` or `false` (the default), say more about
//! each feature:
//!
//! - `enables = true` adds a paragraph to each documented key of
//!   `[features]` whose value list is not empty, naming the entries of that
//!   list as written. The `json` feature of the example above gets
//!   "Enables `std`." as the last paragraph of its description.
//! - `implied_defaults = true` marks the entries that the `default` list
//!   does not name but that are on by default all the same, through what
//!   its members enable, as cargo reads it: a chain of features;
//!   `dep:NAME`, the dependency; `NAME/feature`, the dependency and, when
//!   it is optional, the feature `NAME` with what that enables;
//!   `NAME?/feature` nothing. The mark names the first member of
//!   `default`, in the list's order, through which the entry is reached:
//!   with `default = ["std"]` and `std = ["alloc"]`, a documented `alloc`
//!   is marked *(enabled by default via `std`)*.
//!
//! In the macro call, the options go in any order, separated by commas,
//! each at most once, with no comma after the last:
//!
//! ```rust
//! const FEATURES: &str = varnhold::varnhold!(
//!     feature_label = "<code>{feature}</code>",
//!     enables = true,
//!     implied_defaults = true
//! );
//! ```
//!
//! ## Published crates: `Cargo.toml.orig`
//!
//! `cargo package` and `cargo publish` rewrite `Cargo.toml` without its
//! comments and ship the original as `Cargo.toml.orig`. When no line of
//! `Cargo.toml` outside its strings and values begins with `##` or `#!` and a
//! space, varnhold reads
//! `Cargo.toml.orig` instead, so docs.rs and a build from the registry show the
//! same list as `cargo doc` in your checkout. There is nothing to set up.
//!
//! # Errors
//!
//! varnhold stops the build with one message when it cannot make the list. A
//! bad argument is reported at the offending token, or at the macro call when
//! the arguments end too early. Neither of these compiles:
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
//! | `` expected `feature_label` `` | the first argument is not the name of an option: a misspelling of `feature_label`, a bare string, or the arguments in extra parentheses |
//! | `` unknown option `enable`; did you mean `enables`? `` | a name close to an option's: the same but for letter case, or one or two letters off |
//! | `` expected `feature_label`, `enables` or `implied_defaults` `` | after the value of `enables` or `implied_defaults` and a comma, no option's name follows |
//! | `` unexpected `,` after the last option `` | a comma after the value of `enables` or `implied_defaults` ends the arguments |
//! | `` expected `=` `` | the name of an option is not followed by `=` |
//! | `expected a string literal containing the substring "{feature}"` | the value of `feature_label` is missing, is not a string literal (a byte string, a number, a name), or lacks `{feature}` |
//! | `` expected `true` or `false` `` | the value of `enables` or `implied_defaults` is missing or is not the word `true` or `false` (`"true"` and `1` are not) |
//! | `` expected `,` `` | the value of `enables` or `implied_defaults` is followed by something other than a comma |
//! | `` `enables` is given twice `` (or another option's name) | an option is given a second time after the value of `enables` or `implied_defaults` and a comma |
//! | `unexpected token after the format string` | the value of `feature_label` is followed by anything but a comma and an option not given yet: a comma after the last option, a second `feature_label`, a missing comma |
//!
//! A problem in the manifest is reported at the macro call; the message does
//! not name the line of `Cargo.toml`, which `cargo varnhold lint` shows. In a
//! `#![doc = …]` attribute the compiler adds a second error, "attribute value
//! must be a literal", which goes away with the first.
//!
//! | message | what it means |
//! |---|---|
//! | `Found comment not associated with a feature` | the last `##` comment of the manifest has no entry after it |
//! | `Cannot mix ## and #! comments between features.` | a `#!` line stands between a `##` comment and its feature |
//! | `` Not a feature: `[package]` `` | a `##` comment stands above a table header that is not a dependency's own table, such as `[dependencies.NAME]` |
//! | `Comment cannot be associated with a feature: "…"` | a `##` comment stands above a key outside `[features]` and the dependency tables, for example in `[package]` |
//! | `Dependency NAME is not an optional dependency` | a `##` comment stands above a dependency without `optional = true`; only optional dependencies are features |
//! | `Parse error while parsing value KEY: unbalanced source` | the brackets of a value do not balance, or a string in it is not closed: a one-line string at the end of its line, a `"""` or `'''` string at the end of the file. Brackets, braces, quotes and `#` inside strings are text, as in TOML |
//! | `Parse error while parsing dependency default` | `default` in `[features]` is not a list in brackets |
//! | ``unknown key `enable` in [package.metadata.varnhold]; did you mean `enables`?`` | a key of the options table that is no option; without a close name, the message lists the keys |
//! | ``` `enables` in [package.metadata.varnhold] must be `true` or `false` ``` | a switch of the table has another value, such as `"yes"` or `1` (or `implied_defaults`) |
//! | `` `feature_label` in [package.metadata.varnhold] must be a string containing "{feature}" `` | the table's label is no string, or lacks `{feature}` |
//! | `` `enables` in [package.metadata.varnhold] is given twice `` | a key of the table is written twice |
//! | `[package.metadata.varnhold] must be a table` | `varnhold` under `[package.metadata]` is a value other than an inline table, or an array of tables |
//! | `Parse error while parsing line: LINE` | a line begins with `[` and its table name has no `]` after it outside quotes (`]]` for `[[…]]`) |
//! | `Can't open Cargo.toml: Os { code: 2, kind: NotFound, … }` | `Cargo.toml` could not be read in the folder that `CARGO_MANIFEST_DIR` names; the rest is the system's reason. `kind: InvalidData` means the file is not valid UTF-8 |
//! | `proc macro panicked`, with ``message: called `Result::unwrap()` on an `Err` value: NotPresent`` | the macro ran without `CARGO_MANIFEST_DIR`, which cargo sets: `rustc` was run by hand. Set the variable to the crate's folder |
//!
//! # Known limit: comment-only edits of `Cargo.toml`
//!
//! Cargo compiles a crate again when one of its source files or one of its
//! manifest's settings changes. An edit of `##` or `#!` lines alone is
//! neither, so not every cargo command expands the macro again. With cargo
//! 1.65 and 1.95 (clippy with 1.95), after such an edit:
//!
//! | command | the list it uses |
//! |---|---|
//! | `cargo check`, `cargo build`, `cargo run` | the old one: the crate is not compiled again, so a comment that breaks a rule is not reported |
//! | `cargo test` | the old one in the test binaries; the doctests of a library are compiled anew on every run, so they see the new list, and a comment that breaks a rule fails them |
//! | `cargo doc` | the new one: cargo documents a package again whenever its `Cargo.toml` changes |
//! | `cargo clippy` | the new one: clippy counts `Cargo.toml` as an input of the crate |
//!
//! A broken comment can then pass `cargo build` and come to light later, in
//! `cargo test` or `cargo doc`, in CI or on docs.rs. One line in
//! `src/lib.rs`, after its `//!` lines, makes every one of these commands
//! see the edit:
//!
//! ```rust
//! const _: &[u8] = include_bytes!("../Cargo.toml");
//! ```
//!
//! rustc then records `Cargo.toml` as an input of the crate, and cargo
//! rebuilds the crate whenever that file changes. The path is relative to the
//! file that holds the line. A crate that has a build script anyway may print
//! `cargo:rerun-if-changed=Cargo.toml` from it instead.

extern crate proc_macro;

mod abi;
mod args;
mod expand;
mod literal;
mod read;

use args::Token;
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

/// Produce a literal string containing documentation extracted from Cargo.toml
/// See the [crate] documentation for details
#[proc_macro]
pub fn varnhold(input: TokenStream) -> TokenStream {
    let trees: Vec<TokenTree> = input.into_iter().collect();
    let tokens: Vec<Token> = trees
        .iter()
        .map(|tree| match tree {
            TokenTree::Ident(ident) => Token::Ident(ident.to_string()),
            TokenTree::Punct(punct) => Token::Punct(punct.as_char()),
            TokenTree::Literal(literal) => Token::Literal(literal.to_string()),
            TokenTree::Group(_) => Token::Group,
        })
        .collect();
    let args = match args::parse_args(&tokens, abi::is_feature_label, abi::nearest_option) {
        Ok(args) => args,
        Err((message, index)) => {
            let span = index
                .and_then(|i| trees.get(i))
                .map_or_else(Span::call_site, TokenTree::span);
            return compile_error(&message, span, false);
        }
    };
    match expand::expand(&args) {
        Ok(markdown) => TokenTree::Literal(Literal::string(&markdown)).into(),
        Err(message) => compile_error(&message, Span::call_site(), true),
    }
}

/// `compile_error!{"message"}` with every token at `span`: the offending
/// argument, or the macro call. The errors of the manifest name the macro
/// by its full path, `::core::compile_error`.
fn compile_error(message: &str, span: Span, full_path: bool) -> TokenStream {
    let spanned = |mut tree: TokenTree| {
        tree.set_span(span);
        tree
    };
    let punct = |c, spacing| spanned(Punct::new(c, spacing).into());
    let colons = || [punct(':', Spacing::Joint), punct(':', Spacing::Alone)];
    let mut out: Vec<TokenTree> = Vec::new();
    if full_path {
        out.extend(colons());
        out.push(Ident::new("core", span).into());
        out.extend(colons());
    }
    out.push(Ident::new("compile_error", span).into());
    out.push(punct('!', Spacing::Alone));
    let literal = spanned(Literal::string(message).into());
    out.push(spanned(Group::new(Delimiter::Brace, literal.into()).into()));
    out.into_iter().collect()
}
