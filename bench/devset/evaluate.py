#!/usr/bin/env python3
"""Conversion quality and per-key latency on the development set, this engine beside fcitx5's
libime, in one run.

Both programs read the set's pinyin lines on standard input and answer, per line,
`pinyin<TAB>top candidate<TAB>µs whole line<TAB>µs per key, comma-separated` (torvik-typing and
torvik-libime-runner, built in bench/). They run one after the other, never together, so neither
disturbs the other's timings.

Figures:
- character accuracy: 1 - (edit distance between top candidate and reference, summed over the
  clauses) / (reference characters), characters being code points (the set is all Han);
- clause accuracy: the share of clauses whose top candidate is exactly the reference;
- per-key median and p95 (nearest rank) over every keystroke of every clause, in µs; the same for
  the whole-line refresh.

Usage:
  evaluate.py [--build-dir BUILD] [--set devset.tsv] [--limit N] [--failures N] [--tsv OUT]
              [--cpu-time] [--jobs N] [--no-libime]
With --cpu-time both programs time with their thread's CPU clock instead of the wall clock: use it
on a machine that other work keeps busy, and say so with the figures.
With --failures N it lists N clauses that this engine gets wrong, those libime gets right first;
--tsv writes every clause with both answers.
"""

import argparse
import os
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))


def read_set(path, limit):
    items = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) < 2:
                sys.exit(f"{path}: malformed line {line!r}")
            items.append((fields[0], fields[1]))
            if limit and len(items) == limit:
                break
    return items


def run_engine(command, items, jobs=1):
    """[(top, whole-line µs, [per-key µs])] in the set's order; exits on any protocol fault.
    With jobs > 1 the set is cut into that many runs of the program at once (each line still
    starts from a fresh session, so the answers are the same; only wall-clock timings suffer)."""
    size = -(-len(items) // max(1, jobs)) if items else 1
    chunks = [items[i : i + size] for i in range(0, len(items), size)]
    processes = [
        subprocess.Popen(
            command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            text=True)
        for _ in chunks
    ]
    # Feed every program before reading any, so they work side by side.
    outputs = [None] * len(chunks)

    def talk(k):
        stdin = "".join(f"{pinyin}\n" for pinyin, _ in chunks[k])
        outputs[k] = processes[k].communicate(stdin)

    threads = [threading.Thread(target=talk, args=(k,)) for k in range(len(chunks))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    answers = []
    for k, chunk in enumerate(chunks):
        if processes[k].returncode != 0:
            sys.exit(f"{command[0]} exited {processes[k].returncode}: {outputs[k][1].strip()}")
        answers += parse_answers(command, outputs[k][0], chunk)
    return answers


def parse_answers(command, stdout, items):
    lines = stdout.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if len(lines) != len(items):
        sys.exit(f"{command[0]}: {len(lines)} answers for {len(items)} lines")
    answers = []
    for line, (pinyin, _) in zip(lines, items):
        fields = line.split("\t")
        if len(fields) != 4 or fields[0] != pinyin:
            sys.exit(f"{command[0]}: unexpected answer {line!r} for {pinyin}")
        keys = [int(t) for t in fields[3].split(",")] if fields[3] else []
        answers.append((fields[1], int(fields[2]), keys))
    return answers


def edit_distance(a, b):
    previous = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        current = [i]
        for j, cb in enumerate(b, 1):
            current.append(min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (ca != cb)))
        previous = current
    return previous[-1]


def percentile(values, p):
    """Nearest-rank percentile; 0 for no values."""
    if not values:
        return 0
    ordered = sorted(values)
    rank = max(1, -(-len(ordered) * p // 100))
    return ordered[int(rank) - 1]


def figures(items, answers):
    chars = sum(len(ref) for _, ref in items)
    edits = sum(edit_distance(top, ref) for (_, ref), (top, _, _) in zip(items, answers))
    exact = sum(top == ref for (_, ref), (top, _, _) in zip(items, answers))
    keys = [t for _, _, per_key in answers for t in per_key]
    lines = [whole for _, whole, _ in answers]
    return {
        "char": max(0.0, 1 - edits / chars) if chars else 0.0,
        "clause": exact / len(items) if items else 0.0,
        "key50": percentile(keys, 50),
        "key95": percentile(keys, 95),
        "line50": percentile(lines, 50),
        "line95": percentile(lines, 95),
    }


def print_table(rows):
    header = ("engine", "char acc", "clause acc", "key p50", "key p95", "line p50", "line p95")
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    for name, f in rows:
        print(
            f"| {name} | {100 * f['char']:.2f} % | {100 * f['clause']:.1f} % | "
            f"{f['key50']} µs | {f['key95']} µs | {f['line50']} µs | {f['line95']} µs |"
        )


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build-dir", default=os.path.join(HERE, "..", "..", "build"))
    parser.add_argument("--set", default=os.path.join(HERE, "devset.tsv"))
    parser.add_argument("--resources", help="resource folder for torvik-typing")
    parser.add_argument("--limit", type=int, default=0, help="only the first N clauses")
    parser.add_argument("--failures", type=int, default=0, help="list N of our failures")
    parser.add_argument("--tsv", help="write every clause with both answers here")
    parser.add_argument("--cpu-time", action="store_true", help="time with thread CPU clocks")
    parser.add_argument("--jobs", type=int, default=1,
                        help="run each engine as this many programs at once (use with --cpu-time)")
    parser.add_argument("--no-libime", action="store_true", help="run this engine only")
    args = parser.parse_args()

    items = read_set(args.set, args.limit)
    typing = os.path.join(args.build_dir, "bench", "torvik-typing")
    runner = os.path.join(args.build_dir, "bench", "torvik-libime-runner")
    if not os.access(typing, os.X_OK):
        sys.exit(f"no {typing}: build the target torvik-typing")
    clock = ["--cpu-time"] if args.cpu_time else []
    command = [typing] + (["--resources", args.resources] if args.resources else []) + clock

    ours = run_engine(command, items, args.jobs)
    rows = [("TorvikIME", figures(items, ours))]
    theirs = None
    if args.no_libime:
        pass
    elif os.access(runner, os.X_OK):
        theirs = run_engine([runner] + clock, items, args.jobs)
        rows.append(("libime (fcitx5)", figures(items, theirs)))
    else:
        print(f"no {runner}: libime not compared (install libimepinyin-dev)", file=sys.stderr)

    keys = sum(len(p) for p, _ in items)
    timing = "thread CPU" if args.cpu_time else "wall-clock"
    print(f"{len(items)} clauses, {keys} keys; {timing} µs")
    print_table(rows)

    if args.tsv:
        with open(args.tsv, "w", encoding="utf-8") as f:
            f.write("pinyin\treference\tours\tlibime\n")
            for i, (pinyin, ref) in enumerate(items):
                other = theirs[i][0] if theirs else ""
                f.write(f"{pinyin}\t{ref}\t{ours[i][0]}\t{other}\n")

    if args.failures:
        wrong = []
        for i, (pinyin, ref) in enumerate(items):
            if ours[i][0] == ref:
                continue
            top = ours[i][0]
            other = theirs[i][0] if theirs else ""
            wrong.append((other != ref, edit_distance(top, ref), pinyin, top, other, ref))
        wrong.sort(key=lambda w: (w[0], -w[1]))
        print("\npinyin | ours | libime | reference")
        for _, _, pinyin, top, other, ref in wrong[: args.failures]:
            print(f"{pinyin} | {top} | {other} | {ref}")


if __name__ == "__main__":
    main()
