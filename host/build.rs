// Compiles the C++ core and the C ABI into the static library that the
// proc macro links.
use std::path::PathBuf;

const SOURCES: &[&str] = &[
    "core/text.cpp",
    "core/args.cpp",
    "core/scan.cpp",
    "core/driver.cpp",
    "host/literal.cpp",
    "host/bridge.cpp",
];
const HEADERS: &[&str] = &["core/varnhold.h", "host/literal.h", "host/bridge.h"];

fn main() {
    let root = PathBuf::from(std::env::var_os("CARGO_MANIFEST_DIR").expect("run by cargo"));
    let mut build = cc::Build::new();
    build
        .cpp(true)
        .include(root.join("core"))
        .include(root.join("host"));
    if build.get_compiler().is_like_msvc() {
        build.flag("/std:c++17").flag("/EHsc");
    } else {
        build.flag_if_supported("-std=c++17");
        build.flag_if_supported("-fvisibility=hidden");
    }
    for source in SOURCES {
        build.file(root.join(source));
    }
    build.compile("varnhold_core");
    for input in SOURCES.iter().chain(HEADERS) {
        println!("cargo:rerun-if-changed={}", root.join(input).display());
    }
    println!(
        "cargo:rerun-if-changed={}",
        root.join("host/build.rs").display()
    );
}
