//! Prints the Markdown that `varnhold!()` makes of this crate's Cargo.toml.

fn main() {
    print!("{}", varnhold::varnhold!());
}
