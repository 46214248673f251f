#!/usr/bin/env python3
"""Writes "follow.tsv" (word, TAB, the words that often follow it separated by spaces, most
likely first) from libime's prediction table, dumped by libime_prediction -d as lines
"word|next score" (score: log10 of the pair's probability).

The followers of a word are ordered by score, highest first, pairs of equal score in dump order.
The table is sorted by the word's bytes with torvik-tables, the format's writer.

Python 3 standard library only. Prints "name TAB value" statistics; exits non-zero with a message
on any failure.
"""

import argparse
import math
import os
import sys
import tempfile

# The generators run from the source tree, which gets no bytecode caches.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from datasources import fail, run  # noqa: E402

TOOL = "generate_follow"


def usable_word(word):
    return bool(word) and not any(c.isspace() or c == "|" or ord(c) < 0x20 for c in word)


def parse_pairs(text, stats, source="prediction dump"):
    """{word: [(score, next)]} in dump order; malformed pairs fail, unusable words are counted
    and dropped."""
    pairs = {}
    for number, line in enumerate(text.split("\n"), 1):
        line = line.rstrip("\r")
        if not line:
            continue
        pair, sep, score = line.rpartition(" ")
        words = pair.split("|")
        if not sep or len(words) != 2:
            fail(TOOL, f"{source}:{number}: expected 'word|next score'")
        try:
            value = float(score)
        except ValueError:
            fail(TOOL, f"{source}:{number}: bad score {score!r}")
        if not math.isfinite(value):
            fail(TOOL, f"{source}:{number}: score {score} is not finite")
        word, follower = words
        if not usable_word(word) or not usable_word(follower):
            stats["unusable_word"] += 1
            continue
        followers = pairs.setdefault(word, [])
        if any(f == follower for _, f in followers):
            stats["duplicate"] += 1
            continue
        followers.append((value, follower))
        stats["pairs"] += 1
    return pairs


def table_lines(pairs):
    """One line per word (without its LF), followers by descending score; Python's sort is
    stable, so equal scores keep the dump order."""
    lines = []
    for word, followers in pairs.items():
        ordered = sorted(followers, key=lambda sf: -sf[0])
        lines.append(f"{word}\t{' '.join(f for _, f in ordered)}")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--prediction-tool", required=True, help="libime_prediction")
    parser.add_argument("--prediction", required=True, help="libime's zh_CN.lm.predict")
    parser.add_argument("--tables-tool", required=True, help="torvik-tables")
    parser.add_argument("--out-dir", required=True)
    args = parser.parse_args()

    stats = {k: 0 for k in ("pairs", "unusable_word", "duplicate")}
    with tempfile.TemporaryDirectory(dir=args.out_dir) as tmp:
        dump = os.path.join(tmp, "pairs.txt")
        run(TOOL, [args.prediction_tool, "-d", args.prediction, dump])
        with open(dump, encoding="utf-8") as f:
            pairs = parse_pairs(f.read(), stats, dump)
        if not pairs:
            fail(TOOL, f"{args.prediction}: no pairs")
        unsorted = os.path.join(tmp, "follow-unsorted.tsv")
        with open(unsorted, "w", encoding="utf-8", newline="\n") as f:
            f.write("".join(line + "\n" for line in table_lines(pairs)))
        run(TOOL, [args.tables_tool, "sort", "follow", unsorted,
                   os.path.join(args.out_dir, "follow.tsv")])
    stats["words"] = len(pairs)
    for key in sorted(stats):
        print(f"{key}\t{stats[key]}")


if __name__ == "__main__":
    main()
