#!/usr/bin/env python3
"""Writes "builtin_cloud_floor.tsv": weights for the lexicon's words that the word n-gram table
("bigram.bin", from sunpinyin's 2009-era model) has no unigram for but libime's newer language
model knows (微信, 朋友圈, 抖音 ...).

The engine reads a word's weight from this table in place of the corpus unigram that
"bigram.bin" lacks, and compares it with that table's unigrams, so the weights are put on the
same scale, 1000 * ln P: libime's log10 probability of the word alone (torvik-cloud-floor, which
links libime) times 1000 * ln 10, plus one offset, the median over the multi-character words that
both models know of (bigram unigram - libime value). Rounded half away from zero and clamped into
the table's int16 range.

One line per reading that the lexicon lists for the word: word TAB syllables written together TAB
weight (mode "cap", left implicit). A reading's weight adds the reading's log share among the
word's readings in the lexicon (1000 * ln, 0 for a word with one reading), so the word's own
weight, the largest of its lines, is that of its main reading. Lines are sorted by weight, heaviest
first, then by word and reading bytes.

Words that "bigram.bin" does know get lines only for their minor readings (a share under one
half): the engine caps a reading's corpus unigram at its line, and the unigram counts every
reading of the word, so without the cap 和 read huo scores as the conjunction 和 (he) and beats 或.
Such a line is the unigram plus the reading's log share.

Python 3 standard library only. Prints "name TAB value" statistics; exits non-zero with a message
on any failure.
"""

import argparse
import math
import os
import statistics
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from datasources import fail, is_han, read_lexicon  # noqa: E402

TOOL = "generate_cloud_floor"
FILE = "builtin_cloud_floor.tsv"
LN10 = math.log(10.0)
INT16_MIN, INT16_MAX = -32768, 32767
# Fewer words known to both models than this cannot place the scale reliably.
MIN_CALIBRATION_WORDS = 1000


def round_half_away(value):
    return int(math.floor(abs(value) + 0.5)) * (1 if value >= 0 else -1)


def score_words(tool, model, bigram, words):
    """{word: (libime ln-scale value or None, bigram unigram or None)} through the tool."""
    result = subprocess.run([tool, model, bigram], input="".join(w + "\n" for w in words),
                            capture_output=True, text=True)
    if result.returncode != 0:
        sys.stderr.write(result.stderr)
        fail(TOOL, f"{os.path.basename(tool)} failed ({result.returncode})")
    scores = {}
    for number, line in enumerate(result.stdout.split("\n"), 1):
        if not line:
            continue
        fields = line.split("\t")
        if len(fields) != 3:
            fail(TOOL, f"torvik-cloud-floor output line {number}: expected three fields")
        try:
            libime = float(fields[1]) * 1000.0 * LN10 if fields[1] else None
            unigram = int(fields[2]) if fields[2] else None
        except ValueError:
            fail(TOOL, f"torvik-cloud-floor output line {number}: bad number")
        scores[fields[0]] = (libime, unigram)
    if len(scores) != len(words):
        fail(TOOL, f"torvik-cloud-floor scored {len(scores)} of {len(words)} words")
    return scores


def reading_shares(readings):
    """{code: 1000 * ln share} over one word's (code, lexicon weight) readings."""
    top = max(w for _, w in readings)
    total = sum(math.exp((w - top) / 1000.0) for _, w in readings)
    return {code: (w - top) - 1000.0 * math.log(total) for code, w in readings}


# A reading whose share is below this (1000 * ln 1/2) is capped: the corpus unigram belongs to the
# word's main reading.
MINOR_READING_SHARE = -693


def minor_reading_caps(word, unigram, lexicon, stats):
    """Lines capping the minor readings of a word that bigram.bin knows. The unigram counts every
    reading of the word, so without a cap 和 read huo would score as the conjunction 和 (he) does
    and beat 或 (huo); capped, a reading gets the unigram plus its log share in the lexicon."""
    readings = {}
    for syllables, w in lexicon.by_word[word]:
        code = "".join(syllables)
        readings[code] = max(w, readings.get(code, w))
    if len(readings) < 2:
        return []
    shares = reading_shares(list(readings.items()))
    lines = []
    for code in sorted(readings):
        if shares[code] >= MINOR_READING_SHARE:
            continue
        value = max(INT16_MIN, round_half_away(unigram + shares[code]))
        lines.append((word, code, value))
        stats["minor_reading_caps"] += 1
    return lines


def floor_lines(lexicon, scores, stats):
    """The table's lines, (word, code, weight), and the calibration offset."""
    gaps = [unigram - libime for word, (libime, unigram) in scores.items()
            if libime is not None and unigram is not None and len(word) >= 2]
    if len(gaps) < MIN_CALIBRATION_WORDS:
        fail(TOOL, f"only {len(gaps)} words known to both models: not enough to calibrate")
    offset = statistics.median(gaps)
    quartiles = statistics.quantiles(gaps, n=4)
    stats.update(calibration_words=len(gaps), offset=round(offset),
                 offset_lower_quartile=round(quartiles[0]),
                 offset_upper_quartile=round(quartiles[2]))

    # For the record: how the lexicon's own weights (jieba's counts) sit against the same scale.
    lexicon_gaps = [lexicon.weight(word) - unigram for word, (_, unigram) in scores.items()
                    if unigram is not None and len(word) >= 2]
    stats["lexicon_minus_bigram_median"] = round(statistics.median(lexicon_gaps))

    lines = []
    for word, (libime, unigram) in scores.items():
        if unigram is not None:
            stats["known_to_bigram"] += 1
            lines += minor_reading_caps(word, unigram, lexicon, stats)
            continue
        if libime is None:
            stats["unknown_to_both"] += 1
            continue
        weight = libime + offset
        readings = {}
        for syllables, w in lexicon.by_word[word]:
            code = "".join(syllables)
            readings[code] = max(w, readings.get(code, w))
        shares = reading_shares(list(readings.items()))
        stats["words"] += 1
        for code in sorted(readings):
            value = round_half_away(weight + shares[code])
            if value < INT16_MIN or value > INT16_MAX:
                stats["clamped"] += 1
                value = min(INT16_MAX, max(INT16_MIN, value))
            lines.append((word, code, value))
    lines.sort(key=lambda line: (-line[2], line[0].encode(), line[1].encode()))
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--floor-tool", default="", help="torvik-cloud-floor")
    parser.add_argument("--language-model", required=True, help="libime's zh_CN.lm")
    parser.add_argument("--bigram", required=True, help="the generated bigram.bin")
    parser.add_argument("--lexicon", required=True)
    parser.add_argument("--lexicon-tool", required=True)
    parser.add_argument("--out-dir", required=True)
    args = parser.parse_args()
    if not args.floor_tool or not os.path.isfile(args.floor_tool):
        fail(TOOL, "torvik-cloud-floor was not built: install libimecore-dev "
                   "(bash scripts/deps.sh data) and configure the build again")

    lexicon = read_lexicon(args.lexicon_tool, args.lexicon)
    words = [w for w in lexicon.by_word if all(is_han(c) for c in w)]
    stats = {k: 0 for k in ("known_to_bigram", "unknown_to_both", "words", "clamped",
                            "minor_reading_caps")}
    stats["lexicon_words"] = len(words)
    scores = score_words(args.floor_tool, args.language_model, args.bigram, words)
    lines = floor_lines(lexicon, scores, stats)
    stats["lines"] = len(lines)

    path = os.path.join(args.out_dir, FILE)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("# word\treading\tweight (1000 * ln P, the scale of bigram.bin's unigrams)\n")
        f.write("".join(f"{w}\t{code}\t{value}\n" for w, code, value in lines))
    for key in sorted(stats):
        print(f"{key}\t{stats[key]}")


if __name__ == "__main__":
    main()
