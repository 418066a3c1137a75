//! Prints the feature list that the macro made for this crate.
const FEATURES: &str = varnhold::varnhold!();

fn main() {
    print!("{}", FEATURES);
}
