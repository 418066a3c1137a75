// The files and packages that the command acts on: manifests read and
// chosen as the macro reads and chooses them, found as cargo finds them, and
// the members of a workspace as `cargo metadata` lists them.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <fnmatch.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli.h"
#include "json.h"

extern char** environ;

namespace varnhold::cli {

namespace {

// Reads the whole file; the error number when that fails. A named pipe that
// nobody writes reads as empty instead of waiting, as a manifest does.
int read_all(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno == EAGAIN) {
      break;
    } else if (errno != EINTR) {
      const int code = errno;
      ::close(fd);
      return code;
    }
  }
  ::close(fd);
  return 0;
}

// The 1-based line of the first byte that is not part of exact UTF-8 (no
// overlong forms, no surrogates, nothing above U+10FFFF), or 0 when there
// is none: the macro takes a manifest only as UTF-8.
std::size_t invalid_utf8_line(std::string_view s) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < s.size();) {
    const auto byte = [&](std::size_t k) {
      return static_cast<unsigned char>(s[k]);
    };
    const unsigned char c = byte(i);
    if (c < 0x80) {
      line += c == '\n';
      ++i;
      continue;
    }
    std::size_t n = 0;                      // bytes after the first
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return line;
    }
    if (s.size() - i <= n) return line;
    if (byte(i + 1) < low || byte(i + 1) > high) return line;
    for (std::size_t k = 2; k <= n; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return line;
    }
    i += n + 1;
  }
  return 0;
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string join(const std::string& dir, const std::string& name) {
  if (name.empty() || name[0] == '/') return name;
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string current_dir() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

// The path with symbolic links resolved, or as it is when that fails.
std::string real_path(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string out = real;
  std::free(real);
  return out;
}

// ---------------------------------------------------------- cargo metadata

struct Output {
  bool ok = false;
  std::string text;  // standard output, or the error
};

// Runs cargo (the one that CARGO names, as cargo sets it for its
// subcommands) with `flags` (--locked, --frozen, --offline) and gives its
// standard output; its messages go to ours.
Output cargo_metadata(const std::string& manifest,
                      const std::vector<std::string>& flags) {
  Output result;
  const char* named = std::getenv("CARGO");
  const std::string cargo = named && *named ? named : "cargo";
  std::vector<std::string> args = {
      cargo, "metadata",        "--no-deps", "--format-version",
      "1",   "--manifest-path", manifest};
  args.insert(args.end(), flags.begin(), flags.end());
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    result.text = std::string("can't run cargo: ") + std::strerror(errno);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, cargo.c_str(), &actions, nullptr,
                                   argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    result.text = "can't run `" + cargo + "`, which lists the members of " +
                  "the workspace: " + std::strerror(spawned) +
                  (named && *named ? " (it is the program that CARGO names)"
                                   : " (name cargo in CARGO)");
    return result;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
    if (n > 0) {
      result.text.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    result.text = "`" + cargo + " metadata` could not list the packages of " +
                  display_path(manifest) + "; its messages are above";
    return result;
  }
  result.ok = true;
  return result;
}

// What tells a workspace and a package apart.
struct Kind {
  bool workspace = false;
  bool package = false;
  bool default_members = false;  // [workspace] sets `default-members`
};

void note_header(void* context, Text table, size_t, bool) {
  Kind& kind = *static_cast<Kind*>(context);
  kind.workspace =
      kind.workspace || table == "workspace" || table.starts_with("workspace.");
  kind.package =
      kind.package || table == "package" || table.starts_with("package.");
}

void note_key(void* context, Text table, Text key, Text, size_t, bool) {
  Kind& kind = *static_cast<Kind*>(context);
  kind.default_members = kind.default_members ||
                         (table == "workspace" && key == "default-members");
}

Kind manifest_kind(const std::string& text) {
  Kind kind;
  ScanObserver observer;
  observer.context = &kind;
  observer.header = note_header;
  observer.key = note_key;
  scan_manifest(text_of(text), &observer);
  return kind;
}

Selected fail(int status, std::string message) {
  Selected s;
  s.status = status;
  s.error = std::move(message);
  return s;
}

// The packages of the workspace that `manifest` belongs to, by the flags.
Selected from_workspace(const Selection& selection, const std::string& manifest,
                        const Kind& kind) {
  Output out = cargo_metadata(manifest, selection.cargo_flags);
  if (!out.ok) return fail(1, out.text);
  Selected selected;
  try {
    const nlohmann::json doc = nlohmann::json::parse(out.text);
    std::map<std::string, Package> by_id;
    for (const nlohmann::json& p : doc.at("packages")) {
      Package package;
      package.name = p.at("name").get<std::string>();
      package.manifest = p.at("manifest_path").get<std::string>();
      package.readme_known = true;
      const nlohmann::json& readme = p.value("readme", nlohmann::json());
      if (readme.is_string()) {
        package.readme =
            join(parent_dir(package.manifest), readme.get<std::string>());
      }
      by_id[p.at("id").get<std::string>()] = std::move(package);
    }
    auto members = [&](const char* key) {
      std::vector<Package> list;
      for (const nlohmann::json& id : doc.at(key)) {
        auto found = by_id.find(id.get<std::string>());
        if (found != by_id.end()) list.push_back(found->second);
      }
      return list;
    };
    const std::vector<Package> all = members("workspace_members");
    if (selection.workspace) {
      // --exclude takes names and glob patterns, as cargo's does.
      std::vector<bool> matched(selection.exclude.size(), false);
      for (const Package& p : all) {
        bool excluded = false;
        for (std::size_t i = 0; i < selection.exclude.size(); ++i) {
          if (::fnmatch(selection.exclude[i].c_str(), p.name.c_str(), 0) == 0) {
            matched[i] = true;
            excluded = true;
          }
        }
        if (!excluded) selected.packages.push_back(p);
      }
      for (std::size_t i = 0; i < selection.exclude.size(); ++i) {
        if (!matched[i]) {
          selected.unmatched_excludes.push_back(selection.exclude[i]);
        }
      }
    } else if (!selection.packages.empty()) {
      for (const Package& p : all) {
        for (const std::string& name : selection.packages) {
          if (p.name == name) {
            selected.packages.push_back(p);
            break;
          }
        }
      }
      for (const std::string& name : selection.packages) {
        bool found = false;
        for (const Package& p : all) found = found || p.name == name;
        if (found) continue;
        std::string names;
        for (const Package& p : all) {
          names += (names.empty() ? "`" : ", `") + p.name + "`";
        }
        std::string message = "package `" + name;
        message += "` is not a member of the workspace at ";
        message += display_path(doc.at("workspace_root").get<std::string>());
        message += " (its members: " + names + ")";
        return fail(2, std::move(message));
      }
    } else {
      const std::string root =
          join(doc.at("workspace_root").get<std::string>(), "Cargo.toml");
      const std::string here = real_path(manifest);
      if (here == real_path(root)) {
        // Cargo's rule at the root: the default members, which are every
        // member of a virtual manifest unless it names some.
        if (doc.contains("workspace_default_members")) {
          selected.packages = members("workspace_default_members");
        } else if (!kind.package) {
          selected.packages = all;
        }
      }
      if (selected.packages.empty()) {
        for (const Package& p : all) {
          if (real_path(p.manifest) == here) selected.packages.push_back(p);
        }
      }
    }
  } catch (const nlohmann::json::exception& e) {
    return fail(1, std::string("can't read what `cargo metadata` printed: ") +
                       e.what());
  }
  if (selected.packages.empty() && !selection.exclude.empty()) {
    return fail(
        1, display_path(manifest) + ": --exclude leaves no package to act on");
  }
  if (selected.packages.empty()) {
    return fail(1, display_path(manifest) + ": no package to act on");
  }
  selected.ok = true;
  return selected;
}

}  // namespace

// ------------------------------------------------------------------- files

FileText read_manifest_file(const std::string& path) {
  FileText file = read_plain_file(path);
  if (!file.ok) return file;
  if (const std::size_t line = invalid_utf8_line(file.text); line != 0) {
    file.ok = false;
    file.text = "can't read " + display_path(path) + ": line " +
                std::to_string(line) + " is not valid UTF-8";
  }
  return file;
}

FileText read_plain_file(const std::string& path) {
  FileText file;
  const int code = read_all(path, file.text);
  if (code != 0) {
    file.text = "can't read " + display_path(path) + ": " + std::strerror(code);
  } else {
    file.ok = true;
  }
  return file;
}

Manifest load_manifest(const std::string& cargo_toml) {
  Manifest m;
  m.path = cargo_toml;
  FileText file = read_manifest_file(cargo_toml);
  m.ok = file.ok;
  m.text = std::move(file.text);
  if (!m.ok || base_name(cargo_toml) != "Cargo.toml" ||
      choose_manifest(text_of(m.text), nullptr) != ManifestChoice::ReadOrig) {
    return m;
  }
  const std::string orig_path = cargo_toml + ".orig";
  FileText orig = read_manifest_file(orig_path);
  if (orig.ok) {
    const Text orig_text = text_of(orig.text);
    if (choose_manifest(text_of(m.text), &orig_text) == ManifestChoice::Orig) {
      m.path = orig_path;
      m.text = std::move(orig.text);
    }
  }
  return m;
}

std::string absolute_path(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string rest = path;
  while (rest.rfind("./", 0) == 0) rest.erase(0, 2);
  if (rest.empty() || rest == ".") return current_dir();
  return join(current_dir(), rest);
}

std::string display_path(const std::string& path) {
  const std::string cwd = current_dir();
  if (path.size() > cwd.size() + 1 && path.compare(0, cwd.size(), cwd) == 0 &&
      path[cwd.size()] == '/') {
    return path.substr(cwd.size() + 1);
  }
  return path;
}

std::string parent_dir(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool is_directory(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 &&
         !S_ISDIR(st.st_mode);
}

// --------------------------------------------------------------- packages

Selected select_packages(const Selection& selection) {
  // The manifest: the one named, else the nearest Cargo.toml from here up.
  std::string manifest;
  if (!selection.manifest_path.empty()) {
    const std::string named = absolute_path(selection.manifest_path);
    const bool named_file = base_name(named) == "Cargo.toml" ||
                            (is_file(named) && !is_directory(named));
    manifest = named_file ? named : join(named, "Cargo.toml");
  } else {
    const std::string cwd = current_dir();
    for (std::string dir = cwd;; dir = parent_dir(dir)) {
      if (is_file(join(dir, "Cargo.toml"))) {
        manifest = join(dir, "Cargo.toml");
        break;
      }
      if (dir == "/" || dir == ".") break;
    }
    if (manifest.empty()) {
      return fail(1, "could not find `Cargo.toml` in `" + cwd +
                         "` or any parent directory");
    }
  }

  Kind kind;
  if (selection.packages.empty() && !selection.workspace) {
    FileText file = read_manifest_file(manifest);
    if (file.ok) kind = manifest_kind(file.text);
    // Cargo's rule without --package or --workspace: the package of the
    // manifest, unless it is a workspace root without one (a virtual
    // manifest: every member) or one that names its default members.
    if (!kind.workspace || (kind.package && !kind.default_members)) {
      // One package, read the way the macro reads it; its errors are
      // reported when it is loaded.
      Selected selected;
      selected.ok = true;
      selected.packages.push_back(Package{{}, manifest, false, {}});
      return selected;
    }
  } else if (base_name(manifest) == "Cargo.toml") {
    FileText file = read_manifest_file(manifest);
    if (file.ok) kind = manifest_kind(file.text);
  }
  return from_workspace(selection, manifest, kind);
}

}  // namespace varnhold::cli
