// Uses `cc` where the build dependency is declared, so that this script does
// not compile when cargo leaves it out, and hands the target it was run for
// to the macro.
fn main() {
    #[cfg(target_os = "linux")]
    let _ = cc::Build::new();
    println!(
        "cargo:rustc-env=HOSTCFG_TARGET={}",
        std::env::var("TARGET").expect("run by cargo")
    );
}
