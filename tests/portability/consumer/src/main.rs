//! Prints the feature list that the macro made for this crate, or with
//! `target`, the target that the build script of the `hostcfg` proc macro
//! was run for.
const FEATURES: &str = varnhold::varnhold!();

fn main() {
    if std::env::args().nth(1).as_deref() == Some("target") {
        println!("{}", hostcfg::build_target!());
    } else {
        print!("{}", FEATURES);
    }
}
