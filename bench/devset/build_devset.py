#!/usr/bin/env python3
"""Builds the development set from the Chinese manual pages of Debian's manpages-zh.

Clauses are runs of 4 to 20 Han characters between punctuation marks in the running text of the
simplified-Chinese pages, of at most 64 pinyin letters (what one composition holds). Each clause
is read twice, independently: once with libime's system dictionary (dumped by
`libime_pinyindict -d`) and once with the engine's generated lexicon (dumped by
`torvik-lexicon dump`). Both readings segment the clause into the fewest dictionary words and
take each word's dominant reading. A clause stays only when both sources know every character,
agree on the whole reading, and neither sees a word whose runner-up reading is common enough to
make the dominant one doubtful. From what stays, at most a few clauses per page are drawn in a
fixed hash order, so the set is the same on every machine with the same packages.

Usage:
  build_devset.py --lexicon-tool BUILD/tools/lexicon/torvik-lexicon \
                  --lexicon BUILD/RealResources/lexicon.bin [--out devset.tsv] [--size 1000]

Needs manpages-zh and libime-bin (libime_pinyindict) with libime-data. Writes the set as TSV:
`pinyin<TAB>clause<TAB>page`, pinyin joined without separators ("v" for ü).
"""

import argparse
import collections
import gzip
import hashlib
import math
import os
import re
import subprocess
import sys
import tempfile

MAN_ROOT = "/usr/share/man/zh_CN"
SC_DICT = "/usr/share/libime/sc.dict"
# Pages under a licence other than the package's GFDL-1.2+ (see its copyright file): left out so
# the whole set carries one licence.
OTHER_LICENCE_PAGES = {"man1/kill.1", "man6/intro.6", "man7/epoll.7"}

MIN_CHARS = 4
MAX_CHARS = 20
PER_PAGE = 4
# The most letters one composition holds; a longer clause cannot be typed in one go.
MAX_LETTERS = 64
# A runner-up reading at or above this share of its word's readings makes the word doubtful:
# 行 (hang 8 %) and 长 (zhang 40 %) are doubtful, 了 (liao 1 %) and 的 (di 0.03 %) are not.
DOUBTFUL_SHARE = 0.05

PUNCTUATION = set(
    "，。；：！？、（）“”‘’《》〈〉「」『』【】〔〕…—～·．,.;:!?()[]{}<>\"'`|/\\=+*&^%$#@~"
)


def is_han(c):
    o = ord(c)
    return (
        0x4E00 <= o <= 0x9FFF
        or 0x3400 <= o <= 0x4DBF
        or 0x20000 <= o <= 0x2FA1F
        or 0xF900 <= o <= 0xFAFF
    )


# ---- Reading the pages -------------------------------------------------------------------------

ESCAPES = [
    (re.compile(r"\\f(\[[^\]]*\]|\(..|.)"), ""),  # font changes
    (re.compile(r"\\s[+-]?\d+"), ""),  # size changes
    (re.compile(r"\\\*(\[[^\]]*\]|\(..|.)"), "?"),  # defined strings
    (re.compile(r"\\\((..)"), "?"),  # special characters
    (re.compile(r"\\\[[^\]]*\]"), "?"),
    (re.compile(r"\\[&/,|^c%]"), ""),  # zero-width escapes
    (re.compile(r"\\-"), "-"),
    (re.compile(r"\\e"), "\\\\"),
    (re.compile(r"\\ "), " "),
    (re.compile(r"\\."), "?"),
]


def page_paragraphs(text):
    """The running text of a roff page, as paragraphs. Request lines end a paragraph and their
    own text is dropped (headings, option names); wrapped lines join without a space between Han
    characters, with one otherwise."""
    paragraph = ""
    for line in text.split("\n"):
        if line.startswith(".") or line.startswith("'"):
            if paragraph:
                yield paragraph
            paragraph = ""
            continue
        for pattern, replacement in ESCAPES:
            line = pattern.sub(replacement, line)
        line = line.strip()
        if not line:
            if paragraph:
                yield paragraph
            paragraph = ""
            continue
        if paragraph and not (is_han(paragraph[-1]) and is_han(line[0])):
            paragraph += " "
        paragraph += line
    if paragraph:
        yield paragraph


def clauses(paragraph):
    """Runs between punctuation marks that are wholly Han after trimming spaces."""
    run = []
    for c in paragraph + "。":
        if c in PUNCTUATION:
            clause = "".join(run).strip()
            run = []
            if MIN_CHARS <= len(clause) <= MAX_CHARS and all(is_han(x) for x in clause):
                yield clause
        else:
            run.append(c)


def read_page(path):
    raw = gzip.open(path, "rb").read()
    for encoding in ("utf-8", "gb18030"):
        try:
            return raw.decode(encoding)
        except UnicodeDecodeError:
            continue
    return None


def man_clauses():
    """(clause, page) for every clause of every page, pages in name order."""
    for section in sorted(os.listdir(MAN_ROOT)):
        folder = os.path.join(MAN_ROOT, section)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".gz"):
                continue
            page = f"{section}/{name[:-3]}"
            if page in OTHER_LICENCE_PAGES:
                continue
            text = read_page(os.path.join(folder, name))
            if text is None:
                continue
            for paragraph in page_paragraphs(text):
                for clause in clauses(paragraph):
                    yield clause, page


# ---- The two reading sources -------------------------------------------------------------------


def normalise(syllable):
    return {"lve": "lue", "nve": "nue"}.get(syllable, syllable)


class Readings:
    """word -> {reading tuple: natural-log weight}; the dominant reading and whether it is
    doubtful, and a fewest-words segmentation."""

    def __init__(self):
        self.words = collections.defaultdict(dict)
        self.longest = 1

    def add(self, word, syllables, log_weight):
        if len(syllables) != len(word):
            return  # erhua and other readings that do not map one syllable per character
        reading = tuple(normalise(s) for s in syllables)
        old = self.words[word].get(reading)
        if old is None or log_weight > old:
            self.words[word][reading] = log_weight
        self.longest = max(self.longest, len(word))

    def dominant(self, word):
        """(reading, doubtful) of a known word."""
        ranked = sorted(self.words[word].items(), key=lambda kv: (-kv[1], kv[0]))
        best = ranked[0]
        doubtful = len(ranked) > 1 and ranked[1][1] - best[1] >= math.log(DOUBTFUL_SHARE)
        return best[0], doubtful

    def read(self, clause):
        """The clause's reading through the fewest dictionary words (ties: the heavier dominant
        readings), with whether any word's reading is doubtful; None when a character is
        unknown."""
        n = len(clause)
        best = [None] * (n + 1)  # (words, -weight, reading, doubtful)
        best[0] = (0, 0.0, (), False)
        for end in range(1, n + 1):
            for start in range(max(0, end - self.longest), end):
                if best[start] is None:
                    continue
                word = clause[start:end]
                if word not in self.words:
                    continue
                reading, doubtful = self.dominant(word)
                weight = self.words[word][reading]
                count, cost, before, doubt = best[start]
                option = (count + 1, cost - weight, before + reading, doubt or doubtful)
                if best[end] is None or option[:2] < best[end][:2]:
                    best[end] = option
        if best[n] is None:
            return None
        return best[n][2], best[n][3]


def libime_readings(workdir):
    dump = os.path.join(workdir, "sc.txt")
    subprocess.run(["libime_pinyindict", "-d", SC_DICT, dump], check=True)
    readings = Readings()
    with open(dump, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) != 3:
                continue
            word, pinyin, cost = parts
            # The cost is the log10 share of this reading among the word's readings.
            readings.add(word, pinyin.split("'"), float(cost) * math.log(10))
    return readings


def lexicon_readings(tool, lexicon):
    text = subprocess.run(
        [tool, "dump", lexicon], check=True, capture_output=True, text=True
    ).stdout
    readings = Readings()
    for line in text.split("\n"):
        if not line or line.startswith("#"):
            continue
        parts = line.split("\t")
        if len(parts) != 3:
            continue
        word, syllables, weight = parts
        readings.add(word, syllables.split(" "), int(weight) / 1000.0)
    return readings


def draw(candidates, size, per_origin):
    """`size` items of (clause, origin, ...) in the order of their clauses' hashes, at most
    per_origin per origin: a fixed draw that no source's own order can bias."""

    def order(item):
        return hashlib.sha256(item[0].encode("utf-8")).hexdigest()

    taken = collections.Counter()
    chosen = []
    for item in sorted(candidates, key=order):
        if taken[item[1]] >= per_origin:
            continue
        taken[item[1]] += 1
        chosen.append(item)
        if len(chosen) == size:
            break
    return chosen


def agreed_reading(libime, lexicon, clause, counts):
    """The clause's pinyin when both sources know every character, agree on the reading, find no
    doubtful word and it fits one composition; None otherwise, counting the reason."""
    a = libime.read(clause)
    b = lexicon.read(clause)
    if a is None or b is None:
        counts["unknown character"] += 1
    elif a[0] != b[0]:
        counts["sources disagree"] += 1
    elif a[1] or b[1]:
        counts["doubtful reading"] += 1
    elif len("".join(a[0])) > MAX_LETTERS:
        counts["too long to type"] += 1
    else:
        return "".join(a[0])
    return None


# ---- The set -----------------------------------------------------------------------------------


def build(args):
    with tempfile.TemporaryDirectory() as workdir:
        libime = libime_readings(workdir)
    lexicon = lexicon_readings(args.lexicon_tool, args.lexicon)

    seen = set()
    counts = collections.Counter()
    kept = []
    for clause, page in man_clauses():
        if clause in seen:
            continue
        seen.add(clause)
        counts["clauses"] += 1
        pinyin = agreed_reading(libime, lexicon, clause, counts)
        if pinyin is not None:
            kept.append((clause, page, pinyin))

    chosen = draw(kept, args.size, PER_PAGE)

    with open(args.out, "w", encoding="utf-8") as f:
        f.write("# pinyin\tclause\tpage (manpages-zh, zh_CN; see README.md)\n")
        for clause, page, pinyin in sorted(chosen, key=lambda item: (item[1], item[0])):
            f.write(f"{pinyin}\t{clause}\t{page}\n")

    for key in (
        "clauses",
        "unknown character",
        "sources disagree",
        "doubtful reading",
        "too long to type",
    ):
        print(f"{key}: {counts[key]}", file=sys.stderr)
    print(
        f"agreed: {len(kept)}; written: {len(chosen)} from {len(per_page)} pages",
        file=sys.stderr,
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--lexicon-tool", required=True)
    parser.add_argument("--lexicon", required=True)
    parser.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "devset.tsv"))
    parser.add_argument("--size", type=int, default=1000)
    build(parser.parse_args())


if __name__ == "__main__":
    main()
