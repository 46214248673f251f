#!/usr/bin/env python3
"""Builds the everyday development set: sayings and spoken dialogue, beside the manual-page set.

Two halves, each from one source that no resource generator reads:
- sayings: the entries of Debian's fortunes-zh attributed 《谚语》 (proverbs), cut at their
  punctuation into clauses;
- dialogue: what the characters say in six Wesnoth campaigns (the `message=` strings of their
  scenario files), in the campaigns' own Simplified Chinese catalogs, cut the same way.

Clauses are checked with build_devset.py's two independent readings (libime's dictionary and the
engine's lexicon): a clause stays only when both know every character, agree on the whole reading,
and neither finds a doubtful word. From what stays, each half takes its clauses in the order of
the SHA-256 of their text, with at most a few per saying or per scenario file, so the set is the
same on every machine with the same packages.

Usage:
  build_everyday.py --lexicon-tool BUILD/tools/lexicon/torvik-lexicon \
                    --lexicon BUILD/RealResources/lexicon.bin --wesnoth ROOT [--fortunes FILE]

ROOT is a folder the campaign packages were unpacked into (`dpkg-deb -x PACKAGE.deb ROOT`), or
`/` when they are installed. Writes `pinyin<TAB>clause<TAB>group/origin`, where group is "saying"
or "dialogue".
"""

import argparse
import collections
import gettext
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import build_devset  # noqa: E402

FORTUNES = "/usr/share/games/fortunes/chinese"
PROVERB_ATTRIBUTION = "--《谚语》"
WESNOTH = "usr/share/games/wesnoth/1.16"
# Campaign folder -> catalog (text domain) suffix.
CAMPAIGNS = {
    "Heir_To_The_Throne": "httt",
    "The_South_Guard": "tsg",
    "Sceptre_of_Fire": "sof",
    "Northern_Rebirth": "nr",
    "Liberty": "l",
    "Legend_of_Wesmere": "low",
}

SAYINGS = 400
DIALOGUE = 600
PER_SAYING = 2
PER_SCENARIO = 8

# English words, to tell the game's invented names from its ordinary ones (wamerican).
WORD_LIST = "/usr/share/dict/american-english"

ANSI = re.compile(r"\x1b\[[0-9;]*m")
# A translatable message: `message= _ "text"`, where WML writes a quote inside a string as "".
MESSAGE = re.compile(r'\bmessage\s*=\s*_\s*"((?:[^"]|"")*)"', re.S)
# A catalog entry that is one capitalised word: a character's or a place's name when English
# has no such word.
NAME = re.compile(r"^[A-Z][a-z'’-]+$")


def proverbs(path):
    """The text of every entry attributed to the proverbs, attribution line dropped."""
    text = ANSI.sub("", open(path, encoding="utf-8").read())
    for entry in text.split("\n%\n"):
        lines = [line.strip() for line in entry.strip().split("\n")]
        if lines and lines[-1] == PROVERB_ATTRIBUTION:
            yield "".join(lines[:-1])


def catalogs(root):
    """{campaign folder: {English: Chinese}} of the campaigns' catalogs."""
    found = {}
    for folder, domain in sorted(CAMPAIGNS.items()):
        path = os.path.join(root, WESNOTH, "locale/zh_CN/LC_MESSAGES", f"wesnoth-{domain}.mo")
        with open(path, "rb") as f:
            found[folder] = gettext.GNUTranslations(f)._catalog
    return found


def invented_names(catalogs, english):
    """The Chinese of every one-word entry that English does not know (德法多 for Delfador):
    names no dictionary can hold, so a clause with one measures nothing."""
    names = set()
    for catalog in catalogs.values():
        for source, translated in catalog.items():
            if (isinstance(source, str) and NAME.match(source)
                    and source.lower() not in english and len(translated) >= 2
                    and all(build_devset.is_han(c) for c in translated)):
                names.add(translated)
    return names


def speech(root, catalogs):
    """(translated message, campaign/scenario file) for every line a character says."""
    base = os.path.join(root, WESNOTH)
    for folder, domain in sorted(CAMPAIGNS.items()):
        catalog = catalogs[folder]
        scenarios = os.path.join(base, "data/campaigns", folder, "scenarios")
        for dirpath, _, names in sorted(os.walk(scenarios)):
            for name in sorted(names):
                if not name.endswith(".cfg"):
                    continue
                path = os.path.join(dirpath, name)
                text = open(path, encoding="utf-8").read()
                for message in MESSAGE.findall(text):
                    translated = catalog.get(message.replace('""', '"'))
                    if translated:
                        yield translated, f"{domain}/{name[:-4]}"


def cut(text):
    return list(build_devset.clauses(" ".join(text.split())))


class Checker:
    def __init__(self, libime, lexicon):
        self.libime, self.lexicon = libime, lexicon
        self.counts = collections.Counter()

    def reading(self, clause):
        """The agreed pinyin of a clause, or None (counted by reason)."""
        return build_devset.agreed_reading(self.libime, self.lexicon, clause, self.counts)


def gather(pairs, checker, seen, names=()):
    """(clause, origin, pinyin) for each new clause of (text, origin) pairs that reads safely and
    holds none of `names`."""
    kept = []
    for text, origin in pairs:
        for clause in cut(text):
            if clause in seen:
                continue
            seen.add(clause)
            checker.counts["clauses"] += 1
            if any(name in clause for name in names):
                checker.counts["invented name"] += 1
                continue
            pinyin = checker.reading(clause)
            if pinyin is not None:
                kept.append((clause, origin, pinyin))
    return kept


def build(args):
    with tempfile.TemporaryDirectory() as workdir:
        libime = build_devset.libime_readings(workdir)
    checker = Checker(libime, build_devset.lexicon_readings(args.lexicon_tool, args.lexicon))

    seen = set()
    sayings = gather(
        ((text, f"fortunes-zh/{k}") for k, text in enumerate(proverbs(args.fortunes))),
        checker,
        seen,
    )
    with open(WORD_LIST, encoding="utf-8") as f:
        english = {line.strip().lower() for line in f}
    wesnoth = catalogs(args.wesnoth)
    dialogue = gather(speech(args.wesnoth, wesnoth), checker, seen,
                      invented_names(wesnoth, english))
    chosen = [("saying", item) for item in build_devset.draw(sayings, SAYINGS, PER_SAYING)]
    chosen += [("dialogue", item) for item in build_devset.draw(dialogue, DIALOGUE, PER_SCENARIO)]

    with open(args.out, "w", encoding="utf-8") as f:
        f.write("# pinyin\tclause\tgroup/origin (fortunes-zh, wesnoth; see README.md) [grouped]\n")
        for group, (clause, origin, pinyin) in sorted(
            chosen, key=lambda c: (c[0] != "saying", c[1][1], c[1][0])
        ):
            f.write(f"{pinyin}\t{clause}\t{group}/{origin}\n")

    for key in ("clauses", "invented name", "unknown character", "sources disagree",
                "doubtful reading", "too long to type"):
        print(f"{key}: {checker.counts[key]}", file=sys.stderr)
    print(
        f"agreed: {len(sayings)} saying and {len(dialogue)} dialogue clauses; written: "
        f"{sum(g == 'saying' for g, _ in chosen)} and {sum(g == 'dialogue' for g, _ in chosen)}",
        file=sys.stderr,
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--lexicon-tool", required=True)
    parser.add_argument("--lexicon", required=True)
    parser.add_argument("--wesnoth", required=True, help="where the campaign packages unpack")
    parser.add_argument("--fortunes", default=FORTUNES)
    parser.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "everyday.tsv"))
    build(parser.parse_args())


if __name__ == "__main__":
    main()
