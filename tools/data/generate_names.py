#!/usr/bin/env python3
"""Writes "names.tsv" (name, TAB, syllables separated by spaces, TAB, score) from jieba's
person-name entries.

A name is a jieba entry tagged "nr" of 2 or 3 Han characters that begins with a CC-CEDICT
surname ("surname X", "two-character surname X") and that CC-CEDICT does not list as a common
word (an entry with lower-case pinyin: 明白, 文明 are tagged as names in jieba too) nor is a surname
followed by a form of address (王哥, 李总). Its reading
is the lexicon's heaviest reading of the whole name when the lexicon lists it; otherwise the
surname's CC-CEDICT reading followed by the dominant reading of each given-name character (every
other reading under 10 % in the lexicon); names with an undecidable character are dropped.

Score: 1000 * ln(count / count of the most frequent name), rounded half away from zero: 0 for
the most frequent name, -6000 for one about 400 times rarer. The engine places a name only above
its own minimum score, so the scale is relative to this table alone. Lines are ordered by score,
highest first, then by the name's bytes.

Python 3 standard library only. Prints "name TAB value" statistics; exits non-zero with a message
on any failure.
"""

import argparse
import math
import os
import sys

# The generators run from the source tree, which gets no bytecode caches.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from datasources import (fail, is_han, load_syllables, read_cedict, read_lexicon,  # noqa: E402
                         surnames)

TOOL = "generate_names"
DOMINANT_OTHERS_BELOW = 0.10
MIN_COUNT = 2
# A surname followed by one of these is a form of address (王哥, 李总), not a name.
ADDRESS_TERMS = frozenset("哥姐弟妹叔婶姨舅爷奶伯嫂兄婆公妈爸总董局处科老氏家府某君")


def parse_jieba_names(text, source="dict.txt"):
    """[(name, count)] of the entries tagged "nr", in file order, first occurrence winning."""
    names = {}
    for number, line in enumerate(text.split("\n"), 1):
        fields = line.split()
        if not fields:
            continue
        if len(fields) < 2:
            fail(TOOL, f"{source}:{number}: expected 'word count [tag]'")
        try:
            count = int(fields[1])
        except ValueError:
            fail(TOOL, f"{source}:{number}: bad count {fields[1]!r}")
        if len(fields) >= 3 and fields[2] == "nr":
            names.setdefault(fields[0], count)
    return list(names.items())


def dominant_readings(shares):
    """{character: syllable} for characters whose other readings each hold under 10 %."""
    dominant = {}
    for ch, by_reading in shares.items():
        best = max(by_reading, key=lambda s: (by_reading[s], s))
        if all(v < DOMINANT_OTHERS_BELOW for s, v in by_reading.items() if s != best):
            dominant[ch] = best
    return dominant


def split_surname(name, surname_readings):
    """(surname, given name) with a two-character surname tried first, or None."""
    if len(name) == 3 and name[:2] in surname_readings:
        return name[:2], name[2:]
    if name[:1] in surname_readings:
        return name[:1], name[1:]
    return None


def name_reading(name, lexicon, surname_readings, dominant):
    """The syllables of a name, or None when a character's reading cannot be decided."""
    listed = lexicon.reading(name)
    if listed and len(listed) == len(name):
        return tuple(listed)
    surname, given = split_surname(name, surname_readings)
    syllables = list(surname_readings[surname])
    for ch in given:
        if ch not in dominant:
            return None
        syllables.append(dominant[ch])
    return tuple(syllables)


def score(count, top):
    value = 1000.0 * math.log(count / top)
    rounded = int(math.floor(abs(value) + 0.5))
    return rounded if value >= 0 else -rounded


def build_lines(jieba_names, common_words, surname_readings, lexicon, stats):
    """The table's lines (without LF), best first."""
    dominant = dominant_readings(lexicon.reading_shares())
    kept = []
    for name, count in jieba_names:
        if not 2 <= len(name) <= 3 or not all(is_han(c) for c in name):
            stats["not_2_or_3_han"] += 1
            continue
        if count < MIN_COUNT:
            stats["rare"] += 1
            continue
        if split_surname(name, surname_readings) is None:
            stats["no_surname"] += 1
            continue
        if name in common_words:
            stats["common_word"] += 1
            continue
        if split_surname(name, surname_readings)[1] in ADDRESS_TERMS:
            stats["form_of_address"] += 1
            continue
        syllables = name_reading(name, lexicon, surname_readings, dominant)
        if syllables is None:
            stats["undecided_reading"] += 1
            continue
        kept.append((name, syllables, count))
    if not kept:
        return []
    top = max(count for _, _, count in kept)
    rows = [(score(count, top), name, syllables) for name, syllables, count in kept]
    rows.sort(key=lambda r: (-r[0], r[1].encode("utf-8")))
    return [f"{name}\t{' '.join(syllables)}\t{value}" for value, name, syllables in rows]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--jieba-dict", required=True, help="jieba's dict.txt")
    parser.add_argument("--cedict", required=True, help="cc-cedict's data/all.js")
    parser.add_argument("--lexicon", required=True, help="the generated lexicon.bin")
    parser.add_argument("--lexicon-tool", required=True, help="torvik-lexicon")
    parser.add_argument("--syllables", required=True, help="Pinyin/Syllables.cpp")
    parser.add_argument("--out-dir", required=True)
    args = parser.parse_args()

    stats = {k: 0 for k in ("not_2_or_3_han", "rare", "no_surname", "common_word",
                            "form_of_address", "undecided_reading")}
    valid = load_syllables(args.syllables)
    entries = read_cedict(args.cedict)
    surname_readings = surnames(entries, valid)
    common_words = {e.simplified for e in entries if not e.proper}
    lexicon = read_lexicon(args.lexicon_tool, args.lexicon)
    with open(args.jieba_dict, encoding="utf-8") as f:
        jieba_names = parse_jieba_names(f.read(), args.jieba_dict)
    lines = build_lines(jieba_names, common_words, surname_readings, lexicon, stats)
    if not lines:
        fail(TOOL, "no names")
    with open(os.path.join(args.out_dir, "names.tsv"), "w", encoding="utf-8",
              newline="\n") as f:
        f.write("# name\tsyllables\tscore: 1000 * ln(count / most frequent name's count)\n")
        f.write("".join(line + "\n" for line in lines))
    stats["surnames"] = len(surname_readings)
    stats["jieba_names"] = len(jieba_names)
    stats["names"] = len(lines)
    for key in sorted(stats):
        print(f"{key}\t{stats[key]}")


if __name__ == "__main__":
    main()
