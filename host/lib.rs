//! Turns the `##` and `#!` comments of a crate's `Cargo.toml` into the
//! Markdown feature list of its documentation:
//! `#![doc = varnhold::varnhold!()]` at the top of the crate.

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
    // The argument grammar never looks past the fourth token.
    let trees: Vec<TokenTree> = input.into_iter().take(4).collect();
    let texts: Vec<String> = trees
        .iter()
        .map(|tree| match tree {
            TokenTree::Ident(ident) => ident.to_string(),
            TokenTree::Literal(literal) => literal.to_string(),
            _ => String::new(),
        })
        .collect();
    let tokens: Vec<VhToken> = trees
        .iter()
        .zip(&texts)
        .map(|(tree, text)| VhToken {
            kind: match tree {
                TokenTree::Ident(_) => VH_IDENT,
                TokenTree::Punct(_) => VH_PUNCT,
                TokenTree::Literal(_) => VH_LITERAL,
                TokenTree::Group(_) => VH_GROUP,
            },
            punct: match tree {
                TokenTree::Punct(punct) => punct.as_char() as u32,
                _ => 0,
            },
            text: text.as_ptr(),
            len: text.len(),
        })
        .collect();

    // SAFETY: `tokens` and the texts it points into outlive the call; the
    // result's text is copied out before it is freed, exactly once.
    let (kind, token, text) = unsafe {
        let mut result = vh_expand(tokens.as_ptr(), tokens.len());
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
    match kind {
        VH_RESULT_LITERAL => TokenTree::Literal(Literal::string(&text)).into(),
        VH_RESULT_SOURCE => text.parse().unwrap_or_else(|_| compile_error(&text, None)),
        VH_RESULT_ARG_ERROR => {
            let offending = usize::try_from(token)
                .ok()
                .and_then(|index| trees.into_iter().nth(index));
            compile_error(&text, offending)
        }
        _ => panic!("{}", text),
    }
}

/// `compile_error! { "message" }` with every token at the offending token's
/// span, or at the macro call when there is none.
fn compile_error(message: &str, token: Option<TokenTree>) -> TokenStream {
    let span = token.map_or_else(Span::call_site, |token| token.span());
    let mut bang = Punct::new('!', Spacing::Alone);
    bang.set_span(span);
    let mut literal = Literal::string(message);
    literal.set_span(span);
    let mut group = Group::new(Delimiter::Brace, TokenTree::Literal(literal).into());
    group.set_span(span);
    [
        TokenTree::Ident(Ident::new("compile_error", span)),
        TokenTree::Punct(bang),
        TokenTree::Group(group),
    ]
    .into_iter()
    .collect()
}
