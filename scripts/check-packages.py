#!/usr/bin/env python3
"""Fails when the build or the test command uses a file from a Debian package that
scripts/packages.txt neither lists nor pulls in.

    check-packages.py [--list FILE] [BUILD_DIR]

Looks at what CMake found in BUILD_DIR (the files in its cache that the generated build
uses, every file below /usr that the configure step read, the .pc files of the pkg-config
modules that it links), at the programs that the scripts and tests run by name and at the
files that Tarvik loads at run time; asks dpkg which package owns each; and requires every
one of those packages to be listed, a dependency or recommendation of a listed one (apt
installs recommendations here), or part of every Debian system (Essential or Priority
required).
"""

import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Programs that the scripts, the tests and the benchmarks start by name. Add a program here
# when a script or a test starts to run one.
PROGRAMS = [
    "python3", "Xvfb", "openbox", "trayer", "xdotool", "xdpyinfo", "xwininfo", "xprop",
    "ss", "ip", "unshare", "setsid", "minisign", "sqlite3", "rsvg-convert",
    "desktop-file-validate", "appstreamcli", "cpack", "dpkg-deb", "dpkg-shlibdeps", "xcompmgr", "clang++",
    "localedef", "pulseaudio", "pactl", "chromium",
]

# Files that Tarvik loads at run time, which no build step names: Qt's SQLite driver (saved
# logins), the Chinese glyphs, Qt's own Chinese texts.
RUNTIME_FILES = [
    "/usr/lib/*/qt5/plugins/sqldrivers/libqsqlite.so",
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/usr/share/qt5/translations/qtbase_zh_CN.qm",
]


def read_list(path):
    with open(path, encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip() and not line.lstrip().startswith("#")]


def read_cache(build_dir):
    entries = {}
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^([^#/][^:=]*):([A-Z]+)=(.*)$", line.rstrip("\n"))
            if m:
                entries[m.group(1)] = (m.group(2), m.group(3))
    return entries


def generated_build_text(build_dir):
    """The commands, flags and tests of the generated build: what it really uses."""
    names = {"link.txt", "flags.make", "build.make", "build.ninja", "CTestTestfile.cmake"}
    parts = []
    for folder, dirs, files in os.walk(build_dir):
        dirs[:] = [d for d in dirs if not d.startswith(("_CPack", "Testing"))]
        for name in files:
            if name in names:
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    parts.append(f.read())
    return "\n".join(parts)


def files_from_cache(entries, build_text):
    # The cache keeps what earlier configure runs found, too: a file counts only when the
    # generated build refers to it.
    return [value for name, (kind, value) in entries.items()
            if kind == "FILEPATH" and value.startswith("/") and value in build_text]


def config_files_from_cache(entries):
    """The *Config.cmake files in the cache's config folders, for a build folder that was
    configured without the file API query."""
    files = []
    for name, (kind, value) in entries.items():
        if kind == "PATH" and name.endswith("_DIR") and os.path.isdir(value):
            files += glob.glob(os.path.join(value, "*Config.cmake"))
            files += glob.glob(os.path.join(value, "*-config.cmake"))
    return files


def files_read_by_configure(build_dir):
    """The files outside the source and build trees that the last configure step read, from
    CMake's file API (scripts/common.sh asks for it before configuring); None without it."""
    replies = glob.glob(os.path.join(build_dir, ".cmake/api/v1/reply/cmakeFiles-v1-*.json"))
    if not replies:
        return None
    with open(max(replies, key=os.path.getmtime), encoding="utf-8") as f:
        inputs = json.load(f).get("inputs", [])
    return [entry["path"] for entry in inputs if entry.get("isExternal") and os.path.isabs(entry["path"])]


def pkg_config_files(entries, build_text):
    """The .pc files of the pkg-config modules whose libraries the generated build links."""
    files = []
    for name, (kind, module) in entries.items():
        if not name.endswith("_MODULE_NAME") or not module:
            continue
        lib_prefix = "pkgcfg_lib_" + name[:-len("_MODULE_NAME")] + "_"
        if not any(k.startswith(lib_prefix) and kind == "FILEPATH" and value in build_text
                   for k, (kind, value) in entries.items()):
            continue
        out = subprocess.run(["pkg-config", "--variable=pcfiledir", module],
                             capture_output=True, text=True)
        if out.returncode == 0 and out.stdout.strip():
            files.append(os.path.join(out.stdout.strip(), module + ".pc"))
    return files


def program_files(missing):
    # Looked up where Debian puts them: a PATH of the developer's own (pyenv, /usr/local)
    # may find another copy first, but a fresh machine has only these.
    system_path = "/usr/sbin:/usr/bin:/sbin:/bin"
    files = []
    for program in PROGRAMS:
        path = shutil.which(program, path=system_path)
        if path:
            files.append(path)
        else:
            missing.append(f"the program {program} is not installed (add the package that has it)")
    return files


def runtime_files(missing):
    files = []
    for pattern in RUNTIME_FILES:
        found = glob.glob(pattern)
        if found:
            files += found
        else:
            missing.append(f"{pattern} is not installed (add the package that has it)")
    return files


def path_variants(path):
    """The names under which dpkg may know a file: as given, with links resolved, and
    without the /usr of the merged /usr (dpkg still records /lib, /bin, /sbin)."""
    variants = []
    for p in (os.path.normpath(path), os.path.realpath(path)):
        for q in (p, re.sub(r"^/usr(?=/(lib|lib64|bin|sbin)/)", "", p)):
            if q not in variants:
                variants.append(q)
    return variants


def owners(paths):
    """Maps each path to the packages that own it (first variant that dpkg knows)."""
    variants = {p: path_variants(p) for p in paths}
    queried = sorted({v for vs in variants.values() for v in vs})
    out = subprocess.run(["dpkg-query", "-S", *queried], capture_output=True, text=True)
    owned = {}
    for line in out.stdout.splitlines():
        if line.startswith("diversion by"):
            continue
        packages, sep, path = line.partition(": ")
        if sep:
            owned.setdefault(path, set()).update(p.split(":")[0] for p in packages.split(", "))
    result = {}
    for path, vs in variants.items():
        for v in vs:
            if v in owned:
                result[path] = owned[v]
                break
    return result


def installed_packages():
    fmt = "${Package}\\t${db:Status-Abbrev}\\t${Essential}\\t${Priority}\\t${Provides}\\t" \
          "${Pre-Depends}, ${Depends}, ${Recommends}\\n"
    out = subprocess.run(["dpkg-query", "-W", "-f", fmt], capture_output=True, text=True, check=True)
    packages, providers = {}, {}
    for line in out.stdout.splitlines():
        name, status, essential, priority, provides, depends = line.split("\t")
        if not status.startswith("ii"):
            continue
        names = set()
        for group in depends.split(","):
            for alternative in group.split("|"):
                dep = alternative.strip().split(" ")[0].split(":")[0]
                if dep:
                    names.add(dep)
        packages[name] = (essential == "yes" or priority == "required", names)
        for provided in provides.split(","):
            provided = provided.strip().split(" ")[0]
            if provided:
                providers.setdefault(provided, set()).add(name)
    return packages, providers


def closure(roots, packages, providers):
    seen, todo = set(), list(roots)
    while todo:
        name = todo.pop()
        for candidate in {name} | providers.get(name, set()):
            if candidate in packages and candidate not in seen:
                seen.add(candidate)
                todo.extend(packages[candidate][1])
    return seen


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--list", default=os.path.join(ROOT, "scripts/packages.txt"))
    parser.add_argument("build_dir", nargs="?", default=os.path.join(ROOT, "build"))
    args = parser.parse_args()

    problems = []
    entries = read_cache(args.build_dir)
    read_by_configure = files_read_by_configure(args.build_dir)
    if read_by_configure is None:
        read_by_configure = config_files_from_cache(entries)
    build_text = generated_build_text(args.build_dir)
    used = files_from_cache(entries, build_text) + read_by_configure \
        + pkg_config_files(entries, build_text) + program_files(problems) + runtime_files(problems)
    used = sorted({f for f in used if f.startswith("/usr/") and os.path.exists(f)})

    packages, providers = installed_packages()
    listed = read_list(args.list)
    base = [name for name, (is_base, _) in packages.items() if is_base]
    pulled_in = closure(listed + base, packages, providers)

    owned = owners(used)
    missing = {}
    for path in used:
        if path not in owned:
            problems.append(f"{path} comes from no Debian package")
        elif not owned[path] & pulled_in:
            missing.setdefault(", ".join(sorted(owned[path])), []).append(path)
    for package, paths in sorted(missing.items()):
        more = f" and {len(paths) - 3} more" if len(paths) > 3 else ""
        problems.append(f"missing package {package}: {', '.join(paths[:3])}{more}")

    if problems:
        shown = os.path.relpath(args.list, ROOT)
        if shown.startswith(".."):
            shown = args.list
        print(f"{shown} is not complete:", file=sys.stderr)
        for problem in problems:
            print(f"  {problem}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
