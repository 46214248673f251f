#!/usr/bin/env python3
"""Conversion quality and per-key latency on the evaluation sets, this engine beside fcitx5's
libime and sunpinyin, in one run.

Every program reads the sets' pinyin lines on standard input and answers, per line,
`pinyin<TAB>top candidate<TAB>µs whole line<TAB>µs per key, comma-separated` (torvik-typing,
torvik-libime-runner and torvik-sunpinyin-runner, built in bench/). They run one after the other,
never together, so none disturbs another's timings.

Figures:
- character accuracy: 1 - (edit distance between top candidate and reference, summed over the
  clauses) / (reference characters), characters being code points (the sets are all Han);
- clause accuracy: the share of clauses whose top candidate is exactly the reference;
- per-key median and p95 (nearest rank) over every keystroke of every clause, in µs; the same for
  the whole-line refresh.

Each set gets its own table. A set whose first comment line holds the token `[grouped]` names a
group in its third field (`group/detail`); its table adds each group's accuracy.

Usage:
  evaluate.py [--build-dir BUILD] [--set SET.tsv ...] [--limit N] [--failures N] [--tsv OUT]
              [--cpu-time] [--jobs N] [--ours-only]
Without --set it reads devset.tsv and, when it exists, everyday.tsv beside this script.
With --cpu-time every program times with its thread's CPU clock instead of the wall clock: use it
on a machine that other work keeps busy, and say so with the figures.
With --failures N it lists, per set, N clauses that this engine gets wrong, those both references
get right first; --tsv writes every clause with every engine's answer.
"""

import argparse
import os
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))


GROUPED = "[grouped]"


class ClauseSet:
    """One set file's clauses: `items` as (pinyin, reference) and, when the set is grouped,
    `groups` with each clause's group name (None otherwise)."""

    def __init__(self, path, items, groups):
        self.path = path
        self.items = items
        self.groups = groups


def read_set(path, limit):
    items, groups = [], []
    grouped = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("#"):
                if grouped is None:
                    grouped = GROUPED in line.split()
                continue
            if not line:
                continue
            fields = line.split("\t")
            if len(fields) < 2:
                sys.exit(f"{path}: malformed line {line!r}")
            items.append((fields[0], fields[1]))
            groups.append(fields[2].split("/")[0] if len(fields) > 2 else "")
            if limit and len(items) == limit:
                break
    return ClauseSet(path, items, groups if grouped else None)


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


ENGINES = [
    # (table name, --tsv column, program in bench/, what to install when it is missing)
    ("TorvikIME", "ours", "torvik-typing", None),
    ("libime (fcitx5)", "libime", "torvik-libime-runner", "libimepinyin-dev"),
    ("sunpinyin", "sunpinyin", "torvik-sunpinyin-runner", "libsunpinyin-dev and sunpinyin-data"),
]


def table_rows(clause_set, answers):
    """[(row name, figures, with latency)] for one set: each engine over the whole set, then each
    group's accuracy engine by engine. `answers` maps an engine's table name to its answers in the
    set's order; engines that did not run are absent."""
    rows = [(name, figures(clause_set.items, answers[name]), True)
            for name, *_ in ENGINES if name in answers]
    for group in dict.fromkeys(clause_set.groups or []):
        picked = [i for i, g in enumerate(clause_set.groups) if g == group]
        items = [clause_set.items[i] for i in picked]
        for name, *_ in ENGINES:
            if name in answers:
                shares = figures(items, [answers[name][i] for i in picked])
                rows.append((f"{name} · {group}", shares, False))
    return rows


def print_table(rows):
    header = ("engine", "char acc", "clause acc", "key p50", "key p95", "line p50", "line p95")
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    for name, f, with_latency in rows:
        cells = [name, f"{100 * f['char']:.2f} %", f"{100 * f['clause']:.1f} %"]
        latency = [f"{f[k]} µs" for k in ("key50", "key95", "line50", "line95")]
        print("| " + " | ".join(cells + (latency if with_latency else [""] * 4)) + " |")


def shown(path):
    """The set's path as the heading names it: relative to the working folder when inside it."""
    relative = os.path.relpath(path)
    return path if relative.startswith("..") else relative


def default_sets():
    sets = [os.path.join(HERE, "devset.tsv")]
    everyday = os.path.join(HERE, "everyday.tsv")
    return sets + [everyday] if os.path.isfile(everyday) else sets


def print_failures(clause_set, answers, count):
    """Up to `count` clauses this engine gets wrong, those more references get right first, then
    the farthest from the reference."""
    wrong = []
    for i, (pinyin, ref) in enumerate(clause_set.items):
        top = answers["TorvikIME"][i][0]
        if top == ref:
            continue
        others = [answers[name][i][0] if name in answers else "" for name, *_ in ENGINES[1:]]
        missed = sum(other != ref for other in others)
        wrong.append((missed, -edit_distance(top, ref), pinyin, top, others, ref))
    wrong.sort(key=lambda w: w[:2])
    columns = ["pinyin"] + [column for _, column, *_ in ENGINES] + ["reference"]
    print(f"\n{os.path.basename(clause_set.path)}: " + " | ".join(columns))
    for _, _, pinyin, top, others, ref in wrong[:count]:
        print(" | ".join([pinyin, top] + others + [ref]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build-dir", default=os.path.join(HERE, "..", "..", "build"))
    parser.add_argument("--set", action="append", dest="sets", metavar="SET",
                        help="a set file; may be given more than once")
    parser.add_argument("--resources", help="resource folder for torvik-typing")
    parser.add_argument("--limit", type=int, default=0, help="only the first N clauses of a set")
    parser.add_argument("--failures", type=int, default=0, help="list N of our failures per set")
    parser.add_argument("--tsv", help="write every clause with every engine's answer here")
    parser.add_argument("--cpu-time", action="store_true", help="time with thread CPU clocks")
    parser.add_argument("--jobs", type=int, default=1,
                        help="run each engine as this many programs at once (use with --cpu-time)")
    parser.add_argument("--ours-only", "--no-libime", action="store_true", dest="ours_only",
                        help="run this engine only, without the references")
    args = parser.parse_args()

    for path in args.sets or []:
        if not os.path.isfile(path):
            sys.exit(f"no set {path}")
    sets = [read_set(path, args.limit) for path in args.sets or default_sets()]
    clock = ["--cpu-time"] if args.cpu_time else []
    commands = {}
    for name, _, program, package in ENGINES:
        path = os.path.join(args.build_dir, "bench", program)
        if package is None:
            if not os.access(path, os.X_OK):
                sys.exit(f"no {path}: build the target {program}")
            resources = ["--resources", args.resources] if args.resources else []
            commands[name] = [path] + resources + clock
        elif args.ours_only:
            pass
        elif os.access(path, os.X_OK):
            commands[name] = [path] + clock
        else:
            print(f"no {path}: {name} not compared (install {package})", file=sys.stderr)

    # Every engine takes all the sets in one run, then its answers are cut back into the sets.
    everything = [item for clause_set in sets for item in clause_set.items]
    answers = [{} for _ in sets]
    for name, command in commands.items():
        found = run_engine(command, everything, args.jobs)
        start = 0
        for k, clause_set in enumerate(sets):
            answers[k][name] = found[start : start + len(clause_set.items)]
            start += len(clause_set.items)

    timing = "thread CPU" if args.cpu_time else "wall-clock"
    for k, clause_set in enumerate(sets):
        keys = sum(len(p) for p, _ in clause_set.items)
        if k > 0:
            print()
        size = f"{len(clause_set.items)} clauses, {keys} keys"
        print(f"{shown(clause_set.path)}: {size}; {timing} µs")
        print_table(table_rows(clause_set, answers[k]))

    if args.tsv:
        several = len(sets) > 1
        with open(args.tsv, "w", encoding="utf-8") as f:
            columns = ["pinyin", "reference"] + [column for _, column, *_ in ENGINES]
            f.write("\t".join((["set"] if several else []) + columns) + "\n")
            for clause_set, found in zip(sets, answers):
                name = os.path.basename(clause_set.path)
                for i, (pinyin, ref) in enumerate(clause_set.items):
                    tops = [found[e][i][0] if e in found else "" for e, *_ in ENGINES]
                    f.write("\t".join(([name] if several else []) + [pinyin, ref] + tops) + "\n")

    if args.failures:
        for clause_set, found in zip(sets, answers):
            print_failures(clause_set, found, args.failures)


if __name__ == "__main__":
    main()
