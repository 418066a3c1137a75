//! `build_target!()`: the target that this crate's build script was run
//! for, as a string literal.
extern crate proc_macro;

use proc_macro::{Literal, TokenStream, TokenTree};

#[proc_macro]
pub fn build_target(_: TokenStream) -> TokenStream {
    TokenTree::Literal(Literal::string(env!("HOSTCFG_TARGET"))).into()
}
