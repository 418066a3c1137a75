// Compiles the core that the command calls: every source that
// core/sources.txt lists, the crate's and those after `command:`, as C++17
// on C headers only, so that no C++ runtime is linked. `cc` finds the
// compiler for the target (`CXX`, `CXXFLAGS`, `AR` and their per-target
// forms name others, and a change of one reruns this script).
use std::env;
use std::fs;
use std::path::PathBuf;

fn main() {
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("run by cargo"));
    // A published package holds its copy of the core (cli/publish puts it
    // there); this repository has it beside the command.
    let core = [root.join("core"), root.join("..").join("core")]
        .into_iter()
        .find(|dir| dir.join("sources.txt").is_file())
        .unwrap_or_else(|| {
            panic!(
                "the varnhold core is missing: no core/sources.txt in {} or its parent",
                root.display()
            )
        });
    let list = fs::read_to_string(core.join("sources.txt")).expect("reading core/sources.txt");
    println!("cargo:rerun-if-changed={}", core.display());
    // The core's folder, for what cli/src includes from it: the Rust of
    // the C ABI (abi.rs, command.rs) and of the reader (read.rs).
    println!("cargo:rustc-env=VARNHOLD_CORE={}", core.display());

    // The settings that `cc` reads the compiler, its flags and the archiver
    // from: when one changes, the core is built again with what it names.
    let target = env::var("TARGET").unwrap_or_default();
    let underscored = target.replace('-', "_");
    for name in ["CXX", "CXXFLAGS", "AR"] {
        for key in [
            format!("{name}_{target}"),
            format!("{name}_{underscored}"),
            format!("TARGET_{name}"),
            format!("HOST_{name}"),
            name.to_string(),
        ] {
            println!("cargo:rerun-if-env-changed={key}");
        }
    }

    let mut build = cc::Build::new();
    build.cpp(true).cpp_link_stdlib(None).include(&core);
    for name in list.split_whitespace().filter(|name| *name != "command:") {
        build.file(core.join(name));
    }
    // The core's flags, as the crate's build script and CMake take them.
    let flags = match build.get_compiler().is_like_msvc() {
        true => "flags-msvc.txt",
        false => "flags-gcc.txt",
    };
    let flags = fs::read_to_string(core.join(flags)).expect("reading the core's flags");
    for flag in flags.split_whitespace() {
        build.flag(flag);
    }
    build.compile("varnhold_core");
}
