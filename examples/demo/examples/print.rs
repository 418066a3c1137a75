//! Prints the Markdown that `varnhold!()` makes of this crate's Cargo.toml;
//! with the argument `full`, the Markdown of the `features_in_full` page.

fn main() {
    if std::env::args().nth(1).as_deref() == Some("full") {
        print!(
            "{}",
            varnhold::varnhold!(enables = true, implied_defaults = true)
        );
    } else {
        print!("{}", varnhold::varnhold!());
    }
}
