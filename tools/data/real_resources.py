#!/usr/bin/env python3
"""Generates the real resource files into an output folder, reusing a cached result while the
inputs are unchanged.

The cache key of "lexicon.bin" is a SHA-256 over the source packages' versions, the contents
of the source data files, the generator scripts, the sample checks and the sources of the
lexicon writer and reader. A result is generated once per key into
<cache-dir>/lexicon/<key>/ (built in a temporary folder there and renamed into place, so a
broken run leaves nothing behind) and copied into the output folder; when the output folder
already holds the result of the same key, nothing is done.

Python 3 standard library only. Exits non-zero with a message on any failure.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# Raise to force every cache to regenerate when the recipe changes outside the hashed files.
RECIPE_VERSION = "1"

PACKAGES = ["libime-bin", "libime-data", "python3-jieba"]
DEFAULTS = {
    "libime_pinyindict": "/usr/bin/libime_pinyindict",
    "sc_dict": "/usr/share/libime/sc.dict",
    "jieba_dict": "/usr/lib/python3/dist-packages/jieba/dict.txt",
}
SYLLABLES = "Packages/IMECore/Sources/IMECore/Pinyin/Syllables.cpp"
# Sources, relative to the source root, whose change can change the generated lexicon.
CODE_INPUTS = [
    "tools/data/generate_lexicon.py",
    "tools/data/real_resources.py",
    "tools/data/lexicon-checks.tsv",
    SYLLABLES,
    "tools/lexicon/LexiconWriter.cpp",
    "tools/lexicon/LexiconWriter.h",
    "tools/lexicon/main.cpp",
    "Packages/IMECore/Sources/IMECore/Lexicon/Lexicon.cpp",
    "Packages/IMECore/Sources/IMECore/Lexicon/Lexicon.h",
    "Packages/IMECore/Sources/IMECore/Lexicon/T9LexiconIndex.cpp",
    "Packages/IMECore/Sources/IMECore/Lexicon/T9LexiconIndex.h",
]
LICENCES = "DATA-LICENCES.txt"
KEY_LINE = "cache key: "


def fail(message):
    print(f"real-resources: {message}", file=sys.stderr)
    sys.exit(1)


def sha256_file(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def package_versions():
    versions = {}
    for package in PACKAGES:
        result = subprocess.run(["dpkg-query", "-W", "-f=${Status}\t${Version}", package],
                                capture_output=True, text=True)
        status, _, version = result.stdout.partition("\t")
        if result.returncode != 0 or "install ok installed" not in status:
            fail(f"package {package} is not installed (run tools/data/deps.sh)")
        versions[package] = version
    return versions


def cache_key(versions, data_files, source_root):
    """The key and the lines that make it up (kept in the provenance file)."""
    lines = [f"recipe {RECIPE_VERSION}"]
    lines += [f"package {p} {v}" for p, v in versions.items()]
    lines += [f"data {path} sha256:{sha256_file(path)}" for path in data_files]
    for rel in CODE_INPUTS:
        path = os.path.join(source_root, rel)
        if not os.path.isfile(path):
            fail(f"{path}: missing")
        lines.append(f"code {rel} sha256:{sha256_file(path)}")
    key = hashlib.sha256("\n".join(lines).encode()).hexdigest()
    return key, lines


def copy_atomically(source, target):
    folder = os.path.dirname(target)
    fd, tmp = tempfile.mkstemp(prefix=".tmp-", dir=folder)
    os.close(fd)
    try:
        shutil.copyfile(source, tmp)
        os.chmod(tmp, 0o644)
        os.replace(tmp, target)
    except BaseException:
        os.unlink(tmp)
        raise


def recorded_key(source_txt):
    try:
        with open(source_txt, encoding="utf-8") as f:
            for line in f:
                if line.startswith(KEY_LINE):
                    return line[len(KEY_LINE):].strip()
    except OSError:
        return None
    return None


def generate(args, paths, versions, key, key_lines, entry):
    """Builds the lexicon and its provenance into the cache entry `entry`."""
    parent = os.path.dirname(entry)
    os.makedirs(parent, exist_ok=True)
    started = time.monotonic()
    tmp = tempfile.mkdtemp(prefix=".build-", dir=parent)
    try:
        dump = os.path.join(tmp, "sc.txt")
        dumped = subprocess.run([paths["libime_pinyindict"], "-d", paths["sc_dict"], dump],
                                stdout=subprocess.DEVNULL)
        if dumped.returncode != 0:
            fail(f"{paths['libime_pinyindict']} -d {paths['sc_dict']} failed")
        lexicon = os.path.join(tmp, "lexicon.bin")
        result = subprocess.run(
            [sys.executable, os.path.join(HERE, "generate_lexicon.py"), "--libime-dump", dump,
             "--jieba-dict", paths["jieba_dict"], "--syllables",
             os.path.join(args.source_root, SYLLABLES),
             "--lexicon-tool", args.lexicon_tool, "--out", lexicon],
            capture_output=True, text=True)
        sys.stderr.write(result.stderr)
        if result.returncode != 0:
            fail("generate_lexicon.py failed")
        stats = result.stdout
        check = subprocess.run(
            [args.check_tool, lexicon, os.path.join(HERE, "lexicon-checks.tsv")],
            capture_output=True, text=True)
        sys.stdout.write(check.stdout)
        sys.stderr.write(check.stderr)
        if check.returncode != 0:
            fail("the generated lexicon failed its sample checks")
        os.unlink(dump)

        with open(os.path.join(tmp, "lexicon.bin.source.txt"), "w", encoding="utf-8") as f:
            f.write("lexicon.bin: the system lexicon, generated by tools/data/generate_lexicon.py\n")
            f.write("with torvik-lexicon from open data in these Debian packages:\n")
            for package, version in versions.items():
                f.write(f"  {package} {version}\n")
            f.write("Readings: libime's dictionary (libime-data sc.dict, dumped by libime-bin's\n"
                    "libime_pinyindict). Word frequencies: jieba's dict.txt (python3-jieba).\n"
                    "Weight: 1000 * ln(jieba count / jieba total) + 1000 * ln(reading share),\n"
                    "clamped into int16; words jieba does not count get the floor count 0.5.\n"
                    "jieba words libime does not list (count >= 10, every character with one\n"
                    "dominant reading) are read from their characters.\n")
            f.write(f"Licences: see {LICENCES} beside this file.\n\n")
            f.write("Generator statistics:\n")
            f.write("".join(f"  {line}\n" for line in stats.splitlines()))
            f.write("\nInputs:\n")
            f.write("".join(f"  {line}\n" for line in key_lines))
            f.write(f"{KEY_LINE}{key}\n")
        os.chmod(tmp, 0o755)
        if os.path.isdir(entry):
            shutil.rmtree(entry)
        os.rename(tmp, entry)
    except BaseException:
        shutil.rmtree(tmp, ignore_errors=True)
        raise
    print(f"real-resources: generated lexicon.bin in {time.monotonic() - started:.1f} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-root", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--cache-dir", required=True)
    parser.add_argument("--lexicon-tool", required=True)
    parser.add_argument("--check-tool", required=True)
    for name, default in DEFAULTS.items():
        parser.add_argument("--" + name.replace("_", "-"), default=default)
    args = parser.parse_args()
    paths = {name: getattr(args, name) for name in DEFAULTS}
    for name, path in paths.items():
        if not os.path.isfile(path):
            fail(f"{path}: missing (run tools/data/deps.sh)")

    versions = package_versions()
    key, key_lines = cache_key(versions, [paths["sc_dict"], paths["jieba_dict"]],
                               args.source_root)
    os.makedirs(args.out_dir, exist_ok=True)
    licences = os.path.join(args.out_dir, LICENCES)
    if not os.path.isfile(licences) or sha256_file(licences) != sha256_file(
            os.path.join(HERE, LICENCES)):
        copy_atomically(os.path.join(HERE, LICENCES), licences)

    out_bin = os.path.join(args.out_dir, "lexicon.bin")
    out_source = os.path.join(args.out_dir, "lexicon.bin.source.txt")
    if os.path.isfile(out_bin) and recorded_key(out_source) == key:
        print("real-resources: lexicon.bin is up to date")
        return

    entry = os.path.join(args.cache_dir, "lexicon", key)
    if (os.path.isfile(os.path.join(entry, "lexicon.bin"))
            and recorded_key(os.path.join(entry, "lexicon.bin.source.txt")) == key):
        print(f"real-resources: lexicon.bin from the cache ({entry})")
    else:
        generate(args, paths, versions, key, key_lines, entry)
    # The provenance goes last: it carries the key that marks the output complete.
    copy_atomically(os.path.join(entry, "lexicon.bin"), out_bin)
    copy_atomically(os.path.join(entry, "lexicon.bin.source.txt"), out_source)


if __name__ == "__main__":
    main()
