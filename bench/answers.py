#!/usr/bin/env python3
"""Every keystroke's answer, dumped and compared: the check that a change to the engine leaves
what users see identical.

torvik-answers (built in bench/) types each clause of the evaluation sets letter by letter in full
pinyin, double pinyin, nine-key and Wubi, each also with one slipped key, and prints every
keystroke's full candidate list (text, length, score, comment, syllables, kind), the preedit, the
best score and the nine-key syllable strip. This script runs it over the sets and

  dump OUT        writes the answers to OUT (gzip-compressed when OUT ends in .gz);
  compare A B     compares two dumps (or two digests) keystroke by keystroke, lists the first
                  that differ and exits 1 when any does;
  digest OUT      writes one line per keystroke, `mode<TAB>typed<TAB>hash of its answer`, under a
                  first line that names the resource data the answers came from;
  check DIGEST    answers the clauses again and compares them with a digest (exit 1 when any
                  keystroke differs; 77, "skipped", when the build's resource data is not the data
                  the digest was recorded with, since other data gives other answers).

Usage:
  answers.py dump OUT [--build-dir BUILD] [--set SET.tsv ...] [--limit N] [--jobs N]
  answers.py compare A B [--show N]
  answers.py digest OUT [--build-dir BUILD] [--limit N]
  answers.py check DIGEST [--build-dir BUILD] [--limit N]
Without --set the sets are devset.tsv and everyday.tsv in devset/ beside this script; --limit N
takes the first N clauses of each. Lines are independent (every cache is emptied before each
input), so --jobs N runs N programs side by side over slices without changing any answer.
"""

import argparse
import gzip
import hashlib
import os
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_SETS = [os.path.join(HERE, "devset", name) for name in ("devset.tsv", "everyday.tsv")]
# Files that no answer reads.
NOT_ANSWERING = ("word_audio.pack", "DATA-LICENCES.txt")
SKIPPED = 77


def read_clauses(paths, limit):
    clauses = []
    for path in paths:
        taken = 0
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if not line or line.startswith("#"):
                    continue
                fields = line.split("\t")
                clauses.append(f"{fields[0]}\t{fields[1] if len(fields) > 1 else ''}")
                taken += 1
                if limit and taken == limit:
                    break
    return clauses


def run_answers(build_dir, clauses, jobs, reduce):
    """[reduce(dump text of a slice)] over `jobs` slices of `clauses`, in their order; the
    programs run side by side, each slice reduced as soon as it is answered."""
    program = os.path.join(build_dir, "bench", "torvik-answers")
    command = [program, "--slips", "--resources", os.path.join(build_dir, "RealResources")]
    size = max(1, -(-len(clauses) // max(1, jobs)))
    slices = [clauses[i : i + size] for i in range(0, len(clauses), size)]
    outputs = [None] * len(slices)

    def talk(k):
        process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        out, err = process.communicate("".join(c + "\n" for c in slices[k]))
        if process.returncode != 0:
            outputs[k] = RuntimeError(f"{program} exited {process.returncode}: {err.strip()}")
        else:
            outputs[k] = reduce(out)

    threads = [threading.Thread(target=talk, args=(k,)) for k in range(len(slices))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for out in outputs:
        if isinstance(out, Exception):
            sys.exit(str(out))
    return outputs


def keystrokes(text):
    """[(header, answer lines)] of a dump: each header line with the lines after it."""
    blocks = []
    for line in text.split("\n"):
        if line.startswith("@"):
            blocks.append((line, []))
        elif line and blocks:
            blocks[-1][1].append(line)
    return blocks


def open_text(path, mode):
    if path.endswith(".gz"):
        return gzip.open(path, mode + "t", encoding="utf-8")
    return open(path, mode, encoding="utf-8")


def data_identity(build_dir):
    """A hash over the names and bytes of the resource files the answers come from."""
    folder = os.path.join(build_dir, "RealResources")
    digest = hashlib.sha256()
    for name in sorted(os.listdir(folder)):
        if name in NOT_ANSWERING or name.endswith(".source.txt"):
            continue
        digest.update(name.encode() + b"\0")
        with open(os.path.join(folder, name), "rb") as f:
            for chunk in iter(lambda: f.read(1 << 20), b""):
                digest.update(chunk)
    return digest.hexdigest()


def digest_lines(text):
    lines = []
    for header, answer in keystrokes(text):
        _, mode, typed = header.split("\t")[:3]
        block = "\n".join([header] + answer).encode()
        lines.append(f"{mode}\t{typed}\t{hashlib.sha256(block).hexdigest()[:20]}")
    return lines


def read_digest(path):
    """A digest's keystroke lines, without its data line."""
    with open(path, encoding="utf-8") as f:
        return [line for line in f.read().split("\n")[1:] if line]


def compare_blocks(a, b, show, name_a, name_b):
    """Prints the first `show` differing keystrokes; the number that differ."""
    differing = 0
    if len(a) != len(b):
        print(f"{name_a}: {len(a)} keystrokes, {name_b}: {len(b)}")
        differing += abs(len(a) - len(b))
    for (ha, la), (hb, lb) in zip(a, b):
        if ha == hb and la == lb:
            continue
        differing += 1
        if differing <= show:
            print(f"differs at {ha!r} / {hb!r}")
            for k, (x, y) in enumerate(zip(la + [""] * len(lb), lb + [""] * len(la))):
                if x != y:
                    print(f"  line {k + 1}: {x!r}\n       vs: {y!r}")
                    break
    return differing


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("action", choices=["dump", "compare", "digest", "check"])
    parser.add_argument("paths", nargs="+")
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--set", action="append", dest="sets")
    parser.add_argument("--limit", type=int, default=0)
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--show", type=int, default=10)
    args = parser.parse_args()
    sets = args.sets or DEFAULT_SETS

    if args.action == "compare":
        if len(args.paths) != 2:
            sys.exit("compare needs two dumps")
        with open_text(args.paths[0], "r") as f:
            a = keystrokes(f.read())
        with open_text(args.paths[1], "r") as f:
            b = keystrokes(f.read())
        if not a and not b:
            # Digests: one keystroke a line after the data line.
            a, b = ([(line, []) for line in read_digest(p)] for p in args.paths)
        differing = compare_blocks(a, b, args.show, *args.paths)
        print(f"{len(a)} keystrokes, {differing} differ")
        return 1 if differing else 0

    clauses = read_clauses(sets, args.limit)
    if args.action == "dump":
        texts = run_answers(args.build_dir, clauses, args.jobs, lambda text: text)
        with open_text(args.paths[0], "w") as f:
            f.writelines(texts)
        count = sum(len(keystrokes(text)) for text in texts)
        print(f"{count} keystrokes written to {args.paths[0]}")
        return 0

    identity = "# data " + data_identity(args.build_dir)
    lines = [line for part in run_answers(args.build_dir, clauses, args.jobs, digest_lines)
             for line in part]
    if args.action == "digest":
        with open(args.paths[0], "w", encoding="utf-8") as f:
            f.write("\n".join([identity] + lines) + "\n")
        print(f"{len(lines)} keystrokes digested into {args.paths[0]}")
        return 0

    with open(args.paths[0], encoding="utf-8") as f:
        first = f.readline().rstrip("\n")
    if first != identity:
        print("skipped: the resource data differs from the data the digest was recorded with; "
              "record it again with `answers.py digest` on unchanged engine code")
        return SKIPPED
    recorded = read_digest(args.paths[0])
    differing = [(r, n) for r, n in zip(recorded, lines) if r != n]
    if len(recorded) != len(lines):
        print(f"{len(recorded)} keystrokes recorded, {len(lines)} answered")
    for r, n in differing[: args.show]:
        print(f"recorded {r}\nanswered {n}")
    print(f"{len(lines)} keystrokes, {len(differing)} differ")
    return 1 if differing or len(recorded) != len(lines) else 0


if __name__ == "__main__":
    sys.exit(main())
