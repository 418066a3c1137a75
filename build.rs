// Compiles the C++ core (every .cpp file of core/) into the static library
// that the proc macro links. Every crate that uses the macro runs this on
// its clean build, so it stays small and quick: the C++ compiler is run
// directly, on two translation units at once, and the sources include the C
// headers only, so no C++ runtime is linked. On Windows with MSVC the `cc`
// crate finds the compiler through the Visual Studio installation.
use std::env;
use std::fs;
use std::path::{Path, PathBuf};

fn main() {
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("run by cargo"));
    let out = PathBuf::from(env::var_os("OUT_DIR").expect("run by cargo"));
    let core = root.join("core");
    println!("cargo:rerun-if-changed=core");
    let units = write_units(&core, &out);
    build(&core, &out, &units);
}

/// Two translation units of about the same size, each including some of
/// the sources, so that two compilers share the work.
fn write_units(core: &Path, out: &Path) -> Vec<PathBuf> {
    let mut sources: Vec<(u64, String)> = fs::read_dir(core)
        .expect("reading core/")
        .filter_map(|entry| entry.ok())
        .filter(|entry| entry.path().extension().map_or(false, |x| x == "cpp"))
        .map(|entry| {
            let size = entry.metadata().map_or(0, |m| m.len());
            (size, entry.file_name().to_string_lossy().into_owned())
        })
        .collect();
    // Largest first, each to the unit that is smaller so far.
    sources.sort_by(|a, b| b.cmp(a));
    let mut units = [(0u64, String::new()), (0u64, String::new())];
    for (size, name) in sources {
        let unit = if units[0].0 <= units[1].0 { 0 } else { 1 };
        units[unit].0 += size;
        units[unit].1.push_str(&format!("#include \"{}\"\n", name));
    }
    let mut paths = Vec::new();
    for (i, (_, text)) in units.iter().enumerate() {
        if text.is_empty() {
            continue;
        }
        let path = out.join(format!("varnhold_core_{}.cpp", i));
        fs::write(&path, text).expect("writing a translation unit");
        paths.push(path);
    }
    paths
}

#[cfg(target_env = "msvc")]
fn build(core: &Path, _out: &Path, units: &[PathBuf]) {
    let mut build = cc::Build::new();
    build.cpp(true).files(units).include(core);
    if build.get_compiler().is_like_msvc() {
        // cl.exe and clang-cl
        build.flag("/std:c++17").flag("/GR-");
    } else {
        build.flag("-std=c++17").flag("-nostdinc++");
        build
            .flag("-fno-exceptions")
            .flag("-fno-rtti")
            .flag("-fno-lto");
    }
    build.compile("varnhold_core");
}

#[cfg(not(target_env = "msvc"))]
fn build(core: &Path, out: &Path, units: &[PathBuf]) {
    use std::process::Command;

    let target = env::var("TARGET").unwrap_or_default();
    let cxx = tool("CXX", &target, "c++");
    let flags = setting("CXXFLAGS", &target).unwrap_or_default();
    let mut compiles = Vec::new();
    for unit in units {
        let object = unit.with_extension("o");
        let mut command = Command::new(&cxx[0]);
        command.args(&cxx[1..]);
        command.args(["-std=c++17", "-nostdinc++", "-fno-exceptions", "-fno-rtti"]);
        // Proc macros are built at opt-level 0 unless the profile says
        // otherwise, and that also compiles fastest.
        command.arg(format!("-O{}", opt_level()));
        if !target.contains("windows") {
            command.args(["-fPIC", "-fvisibility=hidden"]);
        }
        command.arg("-I").arg(core);
        // The user's flags come after ours, so that they win, except that
        // the objects must hold machine code for rustc's linker: LTO would
        // leave only the compiler's intermediate form in them.
        command.args(flags.split_whitespace());
        command.arg("-fno-lto");
        command.arg("-c").arg(unit).arg("-o").arg(&object);
        compiles.push(command);
        // With one job from cargo, one compile at a time.
        if env::var("NUM_JOBS").ok().as_deref() == Some("1") {
            run_all(&mut compiles, &cxx[0], "CXX", "a C++17 compiler");
        }
    }
    run_all(&mut compiles, &cxx[0], "CXX", "a C++17 compiler");

    let library = out.join("libvarnhold_core.a");
    let _ = fs::remove_file(&library);
    let ar = tool("AR", &target, "ar");
    let mut command = Command::new(&ar[0]);
    command.args(&ar[1..]).arg("crs").arg(&library);
    command.args(units.iter().map(|u| u.with_extension("o")));
    run_all(
        &mut vec![command],
        &ar[0],
        "AR",
        "the archiver of the C++ tool chain",
    );
    println!("cargo:rustc-link-search=native={}", out.display());
    println!("cargo:rustc-link-lib=static=varnhold_core");
}

/// A setting by the names the `cc` crate reads: `NAME_<target>` (also with
/// underscores), `HOST_NAME`, then `NAME`.
#[cfg(not(target_env = "msvc"))]
fn setting(name: &str, target: &str) -> Option<String> {
    let keys = [
        format!("{}_{}", name, target),
        format!("{}_{}", name, target.replace('-', "_")),
        format!("HOST_{}", name),
        String::from(name),
    ];
    for key in keys.iter() {
        println!("cargo:rerun-if-env-changed={}", key);
        match env::var(key) {
            Ok(value) if !value.trim().is_empty() => return Some(value),
            _ => {}
        }
    }
    None
}

/// A tool and the arguments that its setting holds, as the `cc` crate reads
/// it: a path that exists is taken whole (it may hold spaces); otherwise the
/// words are the program and its first arguments, so that `ccache g++` runs
/// the wrapper and `g++ -m64` passes the flag. A compiler without a wrapper,
/// the default one too, goes through `RUSTC_WRAPPER` when that is sccache or
/// cachepot.
#[cfg(not(target_env = "msvc"))]
fn tool(name: &str, target: &str, default: &str) -> Vec<String> {
    let value = setting(name, target);
    if let Some(path) = value.as_ref().filter(|v| Path::new(v).exists()) {
        return vec![path.clone()];
    }
    let value = value.as_deref().unwrap_or(default);
    let mut words: Vec<String> = value.split_whitespace().map(String::from).collect();
    let stem = |word: &str| {
        Path::new(word)
            .file_stem()
            .map(|s| s.to_string_lossy().into_owned())
            .unwrap_or_default()
    };
    const WRAPPERS: [&str; 5] = ["ccache", "distcc", "sccache", "icecc", "cachepot"];
    if name == "CXX" && !WRAPPERS.contains(&stem(&words[0]).as_str()) {
        println!("cargo:rerun-if-env-changed=RUSTC_WRAPPER");
        if let Ok(wrapper) = env::var("RUSTC_WRAPPER") {
            if ["sccache", "cachepot"].contains(&stem(&wrapper).as_str()) {
                words.insert(0, wrapper);
            }
        }
    }
    words
}

#[cfg(not(target_env = "msvc"))]
fn opt_level() -> &'static str {
    match env::var("OPT_LEVEL").as_deref() {
        Ok("1") => "1",
        Ok("2") => "2",
        Ok("3") => "3",
        Ok("s") | Ok("z") => "s",
        _ => "0",
    }
}

/// Runs the commands at once and waits for all of them; then shows their
/// messages, in order, on this script's output (which cargo shows when the
/// build fails), and fails when one of them did.
#[cfg(not(target_env = "msvc"))]
fn run_all(commands: &mut Vec<std::process::Command>, program: &str, variable: &str, what: &str) {
    use std::io::Write;
    use std::process::Stdio;

    let children: Vec<_> = commands
        .drain(..)
        .map(|mut command| {
            command.stdout(Stdio::piped()).stderr(Stdio::piped());
            command.spawn().unwrap_or_else(|e| {
                panic!(
                    "varnhold needs {} to build: `{}` could not be run ({}); install one, or name it with the {} environment variable",
                    what, program, e, variable
                )
            })
        })
        .collect();
    let mut failed = None;
    for child in children {
        let output = child
            .wait_with_output()
            .unwrap_or_else(|e| panic!("waiting for `{}`: {}", program, e));
        let _ = std::io::stderr().write_all(&output.stdout);
        let _ = std::io::stderr().write_all(&output.stderr);
        if !output.status.success() && failed.is_none() {
            failed = Some(output.status);
        }
    }
    if let Some(status) = failed {
        panic!("`{}` failed ({}); its messages are above", program, status);
    }
}
