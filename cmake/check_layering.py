#!/usr/bin/env python3
"""Checks the include lines of the repository against its layers and module declarations.

Three rules, each line that breaks one printed as "file:line: reason", exit status 1 when any
does:

- the core (Packages/IMECore, tests included) includes nothing of the programs (MacIME, MacApp,
  MacShared, Frontend) and nothing of the desktop layers of Platform;
- each layer includes the headers of only the outside libraries it is allowed (LAYERS below):
  every library family that any layer uses is named in FAMILIES, and a layer's files include
  no family it does not list (its Tests and TestSupport folders may also use the test
  frameworks and what the layer lists for its tests); every folder of Platform and Packages
  that holds sources is a layer;
- a module's sources and headers include only headers of the module itself, of the modules it
  declares as dependencies, and of what those export in turn (their public dependencies).

The modules come from the manifest the build writes (modules.tsv: name, alias, folder, include
root, sources, private and public dependencies, tab-separated, lists comma-separated). A header
belongs to the module whose sources hold the .cpp of the same name beside it, else to the first
module declared in the nearest folder above it that declares one.
"""

import argparse
import os
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
CORE = Path("Packages/IMECore")
# Where the core must not reach: the programs, and the desktop layers of Platform.
FORBIDDEN_FOLDERS = ("MacIME/", "MacApp/", "MacShared/", "Frontend/", "AppKit/", "Accessibility/",
                     "Events/", "HotKey/", "InputMethodKit/", "ScreenCaptureKit/",
                     "Vision/")
# The outside libraries by header family: a family is known by how its include names begin.
FAMILIES = {
    "Qt": r"Qt[A-Za-z]*/|Q[A-Z][A-Za-z0-9]*$",
    "X11": r"X11/|xcb/",
    # The addon's framework, with the module headers it installs without a folder of their own.
    "fcitx5": r"fcitx[a-z-]*/|(dbus|testfrontend)_public\.h$",
    "GLib": r"(glib|glib-object|gio|gobject|gtk|gdk)[/.]",
    "D-Bus": r"dbus/",
    "AT-SPI": r"atspi/|at-spi",
    "libcurl": r"curl/",
    "OpenSSL": r"openssl/",
    "libsecret": r"libsecret/",
    "ICU": r"unicode/",
    "nlohmann-json": r"nlohmann/",
    "libuuid": r"uuid/",
    "SQLite": r"sqlite3\.h$",
    "libarchive": r"archive(_entry)?\.h$",
    "Tesseract": r"(tesseract|leptonica)/",
    "speech and sound": r"espeak-ng/|speech-dispatcher/|libspeechd\.h$|sndfile\.h$|pulse/",
    "fontconfig": r"fontconfig/",
    "libxml2": r"libxml/",
    "OpenMP": r"omp\.h$",
    "GoogleTest": r"(gtest|gmock)/",
    "cpp-httplib": r"httplib\.h$",
    "Google Benchmark": r"benchmark/",
}
FAMILY_PATTERNS = {name: re.compile(f"^({pattern})") for name, pattern in FAMILIES.items()}
TEST_FAMILIES = {"GoogleTest", "cpp-httplib"}
# Each layer (the first folder that matches a file's path) with the families its files may
# include, and those its Tests folders may include besides. Folders outside every layer (tools,
# bench, fuzz) are not checked.
LAYERS = [
    ("Packages/IMECore/", {"ICU", "nlohmann-json", "OpenSSL", "libuuid"}, set()),
    # Downloads are checked by their digest as the bytes arrive, so hashing is a service here.
    ("Platform/Foundation/", {"libcurl", "nlohmann-json", "OpenSSL"}, set()),
    ("Platform/Events/", {"X11"}, set()),
    ("Platform/Accessibility/", {"AT-SPI", "GLib"}, {"Qt", "D-Bus"}),
    # Installed applications are GIO's desktop entries.
    ("Platform/AppKit/", {"Qt", "GLib"}, set()),
    ("Platform/InputMethodKit/", {"Qt"}, set()),
    # The window list and window pixels of the X server, handed over as Qt images.
    ("Platform/ScreenCaptureKit/", {"X11", "Qt"}, set()),
    # Tesseract's threads are OpenMP's, whose pool the recognizer bounds.
    ("Platform/Vision/", {"Qt", "Tesseract", "OpenMP"}, set()),
    # Chords grabbed on the X server's root window, whose connection Qt's event loop watches.
    ("Platform/HotKey/", {"X11", "Qt"}, set()),
    # The desktop's Secret Service; libsecret speaks GLib.
    ("Platform/Security/", {"libsecret", "GLib"}, set()),
    # The local voice, the speech daemon, clip decoding and the sound server.
    ("Platform/AVFAudio/", {"speech and sound"}, set()),
    # Both programs are Qt programs; what they share about their bus speaks QtDBus.
    ("MacShared/", {"Qt", "OpenSSL", "nlohmann-json", "libarchive", "libsecret", "ICU", "SQLite"},
     set()),
    ("MacIME/", {"Qt", "ICU", "nlohmann-json", "fontconfig", "OpenSSL", "libsecret", "SQLite",
                 "libarchive", "Tesseract", "speech and sound", "D-Bus"}, set()),
    # Rendered answers are cleaned by an HTML parser before a web view shows them.
    ("MacApp/", {"Qt", "ICU", "nlohmann-json", "OpenSSL", "libsecret", "SQLite", "libarchive",
                 "libxml2"}, set()),
    ("Frontend/", {"fcitx5", "D-Bus"}, set()),
]
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}
# Folders whose every child folder with sources must be one of the layers above.
LAYERED_PARENTS = ("Platform", "Packages")


class Module:
    def __init__(self, fields):
        self.name, self.alias, folder, root, sources, deps, public = (fields + [""] * 7)[:7]
        self.folder = Path(folder).resolve()
        self.root = Path(root).resolve() if root else None
        self.sources = [(self.folder / s).resolve() for s in sources.split(",") if s]
        self.deps = [d for d in deps.split(",") if d]
        self.public = [d for d in public.split(",") if d]


def read_manifest(path):
    modules = []
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        if line.strip():
            modules.append(Module(line.split("\t")))
    return modules


def includes_of(path):
    try:
        text = path.read_text(encoding="utf-8", errors="replace")
    except OSError:
        return
    for number, line in enumerate(text.splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            yield number, match.group(1), match.group(2)


class Layout:
    def __init__(self, modules):
        self.modules = modules
        self.by_name = {}
        for m in modules:
            self.by_name[m.name] = m
            self.by_name[m.alias] = m
        self.by_source = {s: m for m in modules for s in m.sources}
        self.by_folder = {}
        for m in modules:
            self.by_folder.setdefault(m.folder, m)
        self.roots = sorted({m.root for m in modules if m.root})

    def owner(self, path):
        """The module a file belongs to; None outside every module."""
        path = path.resolve()
        if path in self.by_source:
            return self.by_source[path]
        twin = path.with_suffix(".cpp")
        if twin in self.by_source:
            return self.by_source[twin]
        for folder in path.parents:
            if folder in self.by_folder:
                return self.by_folder[folder]
        return None

    def resolve(self, including, name):
        """The file a quoted include names: beside the including file, else under a root."""
        beside = including.parent / name
        if beside.is_file():
            return beside.resolve()
        for root in self.roots:
            candidate = root / name
            if candidate.is_file():
                return candidate.resolve()
        return None

    def exported(self, module, seen=None):
        """A module and everything its public dependencies export, as module names."""
        seen = set() if seen is None else seen
        if module.name in seen:
            return seen
        seen.add(module.name)
        for dep in module.public:
            if dep in self.by_name:
                self.exported(self.by_name[dep], seen)
        return seen

    def allowed(self, module):
        names = {module.name}
        for dep in module.deps + module.public:
            if dep in self.by_name:
                names |= self.exported(self.by_name[dep])
        return names

    def files_of(self, module):
        """The module's sources and every header beside them that belongs to it."""
        files = set(module.sources)
        for folder in {s.parent for s in module.sources} | {module.folder}:
            for entry in folder.iterdir():
                if entry.suffix in {".h", ".hpp"} and self.owner(entry) is module:
                    files.add(entry.resolve())
        return sorted(files)


def core_faults(source_root):
    faults = []
    for path in sorted((source_root / CORE).rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        for number, kind, name in includes_of(path):
            if kind == '"' and name.startswith(FORBIDDEN_FOLDERS):
                faults.append(f"{path.relative_to(source_root)}:{number}: the core includes "
                              f'"{name}" of a program or desktop layer')
    return faults


def family_of(name):
    for family, pattern in FAMILY_PATTERNS.items():
        if pattern.match(name):
            return family
    return None


def unlayered_faults(source_root):
    """Folders of the platform layers and packages that hold sources but belong to no layer: a
    new layer must say which libraries it uses before its includes go unchecked."""
    faults = []
    prefixes = {prefix for prefix, _, _ in LAYERS}
    for parent in LAYERED_PARENTS:
        folder = source_root / parent
        if not folder.is_dir():
            continue
        for child in sorted(folder.iterdir()):
            if not child.is_dir() or f"{parent}/{child.name}/" in prefixes:
                continue
            if any(p.suffix in SOURCE_SUFFIXES for p in child.rglob("*") if p.is_file()):
                faults.append(f"{parent}/{child.name}: sources in no layer of the check")
    return faults


def library_faults(source_root):
    """Includes of an outside library family that the including file's layer is not allowed."""
    faults = []
    for prefix, allowed, tests_also in LAYERS:
        folder = source_root / prefix
        if not folder.is_dir():
            continue
        for path in sorted(folder.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            relative = path.relative_to(source_root)
            in_tests = "Tests" in relative.parts or "TestSupport" in relative.parts
            permitted = allowed | (TEST_FAMILIES | tests_also if in_tests else set())
            for number, kind, name in includes_of(path):
                family = family_of(name)
                if family is None or family in permitted:
                    continue
                # A quoted name that is a file of the repository is the module rule's business.
                if kind == '"' and (path.parent / name).is_file():
                    continue
                shown = f"<{name}>" if kind == "<" else f'"{name}"'
                faults.append(f"{relative}:{number}: {prefix.rstrip('/')} includes {shown} of "
                              f"{family}, which that layer may not use")
    return faults


def module_faults(layout, source_root):
    faults = []
    for module in layout.modules:
        allowed = layout.allowed(module)
        for path in layout.files_of(module):
            for number, kind, name in includes_of(path):
                if kind != '"':
                    continue
                target = layout.resolve(path, name)
                owner = layout.owner(target) if target else None
                if owner is None or owner.name in allowed:
                    continue
                shown = path.relative_to(source_root) if path.is_relative_to(source_root) else path
                faults.append(f'{shown}:{number}: {module.alias} includes "{name}" of '
                              f"{owner.alias}, which it does not declare as a dependency")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--source-root", required=True)
    args = parser.parse_args()
    source_root = Path(args.source_root).resolve()
    layout = Layout(read_manifest(args.manifest))
    if not layout.modules:
        print("no modules in the manifest", file=sys.stderr)
        return 1
    faults = (core_faults(source_root) + unlayered_faults(source_root) +
              library_faults(source_root) + module_faults(layout, source_root))
    for fault in faults:
        print(fault)
    print(f"{len(layout.modules)} modules read, {len(faults)} faults", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
