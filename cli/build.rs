// Compiles the command's C++ and every .cpp file of the core it calls into
// the static library that `cargo-varnhold` links. `cc` finds the compiler
// (`CXX`, `CXXFLAGS`, `AR`, ...) and links the C++ standard library
// (`CXXSTDLIB` names another). The JSON library nlohmann/json is
// header-only: from the system's include path (Debian's nlohmann-json3-dev)
// or the folder that `VARNHOLD_JSON_INCLUDE` names.
use std::env;
use std::fs;
use std::path::{Path, PathBuf};

fn main() {
    let family = env::var("CARGO_CFG_TARGET_FAMILY").unwrap_or_default();
    if !family.split(',').any(|f| f == "unix") {
        panic!(
            "the varnhold command builds on Unix-like systems only (target {})",
            env::var("TARGET").unwrap_or_default()
        );
    }
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("run by cargo"));
    // A published package holds its copy of the core (cli/publish puts it
    // there); this repository has it beside the command.
    let core = [root.join("core"), root.join("..").join("core")]
        .into_iter()
        .find(|dir| dir.join("varnhold.h").is_file())
        .unwrap_or_else(|| {
            panic!(
                "the varnhold core is missing: no core/varnhold.h in {} or its parent",
                root.display()
            )
        });

    let mut sources = files(&root, &["cpp"]);
    sources.extend(files(&core, &["cpp"]));
    // cc names each object after its source's file name.
    for (i, a) in sources.iter().enumerate() {
        if sources[..i].iter().any(|b| b.file_name() == a.file_name()) {
            panic!("two sources are named like {}", a.display());
        }
    }
    for path in files(&root, &["cpp", "h"]) {
        println!("cargo:rerun-if-changed={}", path.display());
    }
    println!("cargo:rerun-if-changed={}", core.display());
    // cc reads these as NAME_<target>, NAME_<target with _>, HOST_NAME or
    // TARGET_NAME, and NAME.
    let target = env::var("TARGET").unwrap_or_default();
    for name in ["CXX", "CXXFLAGS", "AR", "CXXSTDLIB", "CRATE_CC_NO_DEFAULTS"] {
        for key in [
            format!("{}_{}", name, target),
            format!("{}_{}", name, target.replace('-', "_")),
            format!("HOST_{}", name),
            format!("TARGET_{}", name),
            name.to_string(),
        ] {
            println!("cargo:rerun-if-env-changed={}", key);
        }
    }
    println!("cargo:rerun-if-env-changed=VARNHOLD_JSON_INCLUDE");

    let json = env::var_os("VARNHOLD_JSON_INCLUDE")
        .filter(|v| !v.is_empty())
        .map(PathBuf::from);
    if let Some(dir) = &json {
        if !dir.join("nlohmann").join("json.hpp").is_file() {
            panic!(
                "VARNHOLD_JSON_INCLUDE names {}, which holds no nlohmann/json.hpp",
                dir.display()
            );
        }
    }
    let mut build = cc::Build::new();
    build
        .cpp(true)
        .flag("-std=c++17")
        .include(&core)
        .include(&root)
        .includes(&json);
    let version = env::var("CARGO_PKG_VERSION").unwrap_or_default();
    let mut library = build.clone();
    library
        .define("VARNHOLD_VERSION", format!("\"{}\"", version).as_str())
        .files(&sources);
    if let Err(e) = library.try_compile("varnhold_cli") {
        if misses_json(build) {
            panic!(
                "the varnhold command needs the JSON library nlohmann/json: install Debian's nlohmann-json3-dev (or your system's nlohmann-json), or name the folder that holds nlohmann/json.hpp in VARNHOLD_JSON_INCLUDE"
            );
        }
        panic!("{} The compiler's messages are above.", e);
    }
}

/// The files of a folder with these extensions, in name order.
fn files(dir: &Path, extensions: &[&str]) -> Vec<PathBuf> {
    let mut files: Vec<PathBuf> = fs::read_dir(dir)
        .unwrap_or_else(|e| panic!("reading {}: {}", dir.display(), e))
        .map(|entry| entry.expect("reading a source folder").path())
        .filter(|path| {
            let extension = path.extension().and_then(|x| x.to_str());
            extension.map_or(false, |x| extensions.contains(&x))
        })
        .collect();
    files.sort();
    files
}

/// True when the compiler, as configured, works but finds no
/// nlohmann/json.hpp.
fn misses_json(mut build: cc::Build) -> bool {
    let out = PathBuf::from(env::var_os("OUT_DIR").expect("run by cargo"));
    let probe = out.join("json-probe.cpp");
    let text = "#if __has_include(<nlohmann/json.hpp>)\njson_found\n#endif\n";
    fs::write(&probe, text).expect("writing into OUT_DIR");
    match build.cargo_metadata(false).file(&probe).try_expand() {
        Ok(expanded) => !String::from_utf8_lossy(&expanded).contains("json_found"),
        Err(_) => false,
    }
}
