#!/usr/bin/env python3
"""Writes the text form of the system lexicon from open data and builds "lexicon.bin" with
torvik-lexicon.

Readings come from libime's dictionary dump ("word pin'yin cost" lines, the cost being the
log10 share of that reading for polyphonic characters); word frequencies come from jieba's
dict.txt. Words that jieba knows and libime does not are read from their characters when every
character has one dominant reading.

Idioms, sayings and colloquial words are added beyond those: jieba's entries tagged as idioms or
set phrases (i, l) however rarely it counts them, read the same way, and the CC-CEDICT entries
whose senses mark them as idioms, proverbs, sayings, colloquial or slang, with CC-CEDICT's own
reading when every syllable is one libime lists for its character. A saying written in halves
("一不做，二不休") gives each half of two or more characters and the whole without its comma.

Weight of an entry (1000 units per natural-log unit, as the engine adds them):
    1000 * ln(freq / total)           the word's corpus probability (jieba), or the floor
  + 1000 * ln(10) * cost              the share of this reading (libime; 0 for most words)
rounded half away from zero and clamped into the 16-bit signed range. A word jieba does not
count gets the floor frequency FLOOR_FREQ, half of the smallest count a word can have, so it
ranks below every counted word of the same reading share.

Python 3 standard library only. Exits non-zero with a message on any failure.
"""

import argparse
import math
import os
import re
import subprocess
import sys
import tempfile

FLOOR_FREQ = 0.5
# Characters with no other reading at or above this share have a dominant reading.
DOMINANT_OTHERS_BELOW = 0.10
# jieba-only words need at least this count: rarer ones are mostly names and fragments.
JIEBA_ONLY_MIN_FREQ = 10
INT16_MIN, INT16_MAX = -32768, 32767
# jieba's tags for idioms (i) and set phrases (l): kept whatever their count.
JIEBA_PHRASE_TAGS = ("i", "l")
# CC-CEDICT's sense labels for what people say rather than write.
CEDICT_SPOKEN = re.compile(
    r"\((?:idiom|proverb|saying|xiehouyu|coll\.|colloquial|slang|Internet slang)[),;]")
# Commas and the like that split a saying into halves, in CC-CEDICT's words and its readings.
CEDICT_PAUSE_CHARS = "，,、；;：:"


def fail(message):
    print(f"generate_lexicon: {message}", file=sys.stderr)
    sys.exit(1)


def load_syllables(syllables_cpp):
    """The engine's syllable table, read from its C++ source so there is one list only."""
    with open(syllables_cpp, encoding="utf-8") as f:
        text = f.read()
    block = re.search(r"kAll\(std::vector<std::string>\{(.*?)\}\);", text, re.S)
    if not block:
        fail(f"{syllables_cpp}: syllable table not found")
    syllables = re.findall(r'"([a-z]+)"', block.group(1))
    if len(syllables) != 419 or len(set(syllables)) != 419:
        fail(f"{syllables_cpp}: expected 419 distinct syllables, found {len(set(syllables))}")
    return set(syllables)


def normalise_syllable(s):
    """Spells a source syllable the engine's way: v for ü, lue/nue rather than lve/nve."""
    s = s.strip().lower().replace("ü", "v").replace("u:", "v")
    if s in ("lve", "nve"):
        s = s[0] + "ue"
    return s


def is_han(ch):
    cp = ord(ch)
    return (0x3400 <= cp <= 0x9FFF or 0x20000 <= cp <= 0x323AF or 0xF900 <= cp <= 0xFAFF)


def read_libime(path, valid, stats):
    """[(word, syllables tuple, log10 share)] in file order; entries with a syllable outside the
    table are dropped and counted."""
    entries = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            fields = line.split()
            if not fields:
                continue
            if len(fields) != 3:
                fail(f"{path}:{number}: expected 'word pin'yin cost'")
            word, reading, cost = fields
            try:
                cost = float(cost)
            except ValueError:
                fail(f"{path}:{number}: bad cost {cost!r}")
            if not math.isfinite(cost) or cost > 0:
                fail(f"{path}:{number}: cost {cost} is not a log10 share")
            syllables = tuple(normalise_syllable(s) for s in reading.split("'"))
            if not all(s in valid for s in syllables):
                stats["libime_bad_syllable"] += 1
                continue
            entries.append((word, syllables, cost))
    return entries


def read_jieba(path):
    """{word: count}, the total count and the words tagged as idioms or set phrases (first
    occurrence of a word wins)."""
    freq = {}
    phrases = set()
    total = 0
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            fields = line.split()
            if not fields:
                continue
            if len(fields) < 2:
                fail(f"{path}:{number}: expected 'word count [tag]'")
            try:
                count = int(fields[1])
            except ValueError:
                fail(f"{path}:{number}: bad count {fields[1]!r}")
            if count <= 0:
                continue
            total += count
            if fields[0] not in freq:
                freq[fields[0]] = count
                if len(fields) > 2 and fields[2] in JIEBA_PHRASE_TAGS:
                    phrases.add(fields[0])
    if total <= 0:
        fail(f"{path}: no counts")
    return freq, total, phrases


def dominant_readings(libime_entries):
    """{character: syllable} for characters whose other readings each hold under 10 %."""
    shares = {}
    for word, syllables, cost in libime_entries:
        if len(word) == 1 and len(syllables) == 1:
            by_reading = shares.setdefault(word, {})
            by_reading[syllables[0]] = max(by_reading.get(syllables[0], 0.0), 10.0**cost)
    dominant = {}
    for ch, by_reading in shares.items():
        best = max(by_reading, key=lambda s: (by_reading[s], s))
        if all(v < DOMINANT_OTHERS_BELOW for s, v in by_reading.items() if s != best):
            dominant[ch] = best
    return dominant


def to_weight(value, stats):
    """Rounds half away from zero and clamps into int16, counting clamps."""
    if not math.isfinite(value):
        fail(f"weight {value} is not finite")
    rounded = int(math.floor(abs(value) + 0.5)) * (1 if value >= 0 else -1)
    if rounded < INT16_MIN or rounded > INT16_MAX:
        stats["clamped"] += 1
        return max(INT16_MIN, min(INT16_MAX, rounded))
    return rounded


def character_readings(libime_entries):
    """{character: set of syllables} of every single-character entry."""
    readings = {}
    for word, syllables, _ in libime_entries:
        if len(word) == 1 and len(syllables) == 1:
            readings.setdefault(word, set()).add(syllables[0])
    return readings


def spoken_cedict(entries, valid, char_readings, stats):
    """[(word, syllables)] of CC-CEDICT's idioms, sayings and colloquial words whose reading is
    one syllable per character, each a reading libime lists for that character. A saying in
    halves gives each half of two or more characters and the whole without the pause."""
    # datasources builds on this module, so it is imported only once this one is loaded.
    from datasources import cedict_syllables

    found = []
    for entry in entries:
        if entry.proper or not any(CEDICT_SPOKEN.search(sense) for sense in entry.senses):
            continue
        words = [""]
        readings = [[]]
        for ch in entry.simplified:
            if ch in CEDICT_PAUSE_CHARS:
                words.append("")
            else:
                words[-1] += ch
        for token in entry.pinyin.split():
            if token in CEDICT_PAUSE_CHARS:
                readings.append([])
            else:
                readings[-1].append(token)
        if len(words) != len(readings) or not all(words):
            stats["cedict_unreadable"] += 1
            continue
        parts = []
        for word, reading in zip(words, readings):
            syllables = cedict_syllables(" ".join(reading), valid)
            if (not syllables or len(syllables) != len(word)
                    or not all(is_han(ch) for ch in word)
                    or not all(s in char_readings.get(ch, ()) for ch, s in zip(word, syllables))):
                parts = None
                break
            parts.append((word, syllables))
        if not parts:
            stats["cedict_unreadable"] += 1
            continue
        if len(parts) > 1:
            found += [part for part in parts if len(part[0]) >= 2]
        found.append(("".join(w for w, _ in parts), tuple(s for _, r in parts for s in r)))
    return found


def build_entries(libime_entries, jieba_freq, jieba_total, stats, jieba_phrases=frozenset(),
                  cedict_spoken=()):
    """{(word, syllables): weight}; a pair listed twice keeps its heavier weight."""
    log_total = math.log(jieba_total)
    floor = 1000.0 * (math.log(FLOOR_FREQ) - log_total)
    out = {}

    def put(word, syllables, weight):
        key = (word, syllables)
        if key in out:
            stats["duplicate"] += 1
            out[key] = max(out[key], weight)
        else:
            out[key] = weight

    for word, syllables, cost in libime_entries:
        count = jieba_freq.get(word)
        if count is None:
            stats["libime_floor"] += 1
            unigram = floor
        else:
            unigram = 1000.0 * (math.log(count) - log_total)
        put(word, syllables, to_weight(unigram + 1000.0 * math.log(10.0) * cost, stats))
    stats["from_libime"] = len(out)

    libime_words = {word for word, _, _ in libime_entries}
    dominant = dominant_readings(libime_entries)
    for word, count in jieba_freq.items():
        if word in libime_words or len(word) < 2 or not all(is_han(ch) for ch in word):
            continue
        if count < JIEBA_ONLY_MIN_FREQ and word not in jieba_phrases:
            stats["jieba_only_rare"] += 1
            continue
        if not all(ch in dominant for ch in word):
            stats["jieba_only_unreadable"] += 1
            continue
        syllables = tuple(dominant[ch] for ch in word)
        if len(syllables) > 255 or len("".join(syllables)) > 255 or len(word.encode()) > 255:
            stats["jieba_only_too_long"] += 1
            continue
        put(word, syllables, to_weight(1000.0 * (math.log(count) - log_total), stats))
        stats["from_jieba_only"] += 1

    known = {word for word, _ in out}
    for word, syllables in cedict_spoken:
        if (word in known or len(word) < 2 or len("".join(syllables)) > 255
                or len(word.encode()) > 255):
            continue
        known.add(word)
        count = jieba_freq.get(word)
        unigram = floor if count is None else 1000.0 * (math.log(count) - log_total)
        put(word, syllables, to_weight(unigram, stats))
        stats["from_cedict_spoken"] += 1
    return out, floor


def write_tsv(path, entries):
    # Stored order is the writer's (code, heaviest first); this order only makes the text
    # reproducible and readable.
    rows = sorted(entries.items(),
                  key=lambda kv: ("".join(kv[0][1]), -kv[1], kv[0][0].encode(), kv[0][1]))
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("# word\tsyllables\tweight\n")
        for (word, syllables), weight in rows:
            if "\t" in word or "\n" in word or "\r" in word:
                fail(f"word {word!r} holds a TAB or line break")
            f.write(f"{word}\t{' '.join(syllables)}\t{weight}\n")
    return len(rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--libime-dump", required=True, help="libime_pinyindict -d output")
    parser.add_argument("--jieba-dict", required=True, help="jieba's dict.txt")
    parser.add_argument("--cedict", help="cc-cedict's data/all.js: its idioms and sayings")
    parser.add_argument("--syllables", required=True, help="Pinyin/Syllables.cpp")
    parser.add_argument("--lexicon-tool", required=True, help="torvik-lexicon")
    parser.add_argument("--out", required=True, help="lexicon.bin to write")
    parser.add_argument("--tsv", help="keep the text form here as well")
    args = parser.parse_args()

    stats = {k: 0 for k in ("libime_bad_syllable", "libime_floor", "duplicate", "clamped",
                            "from_libime", "from_jieba_only", "jieba_only_rare",
                            "jieba_only_unreadable", "jieba_only_too_long",
                            "from_cedict_spoken", "cedict_unreadable")}
    valid = load_syllables(args.syllables)
    libime_entries = read_libime(args.libime_dump, valid, stats)
    jieba_freq, jieba_total, jieba_phrases = read_jieba(args.jieba_dict)
    spoken = []
    if args.cedict:
        from datasources import read_cedict

        spoken = spoken_cedict(read_cedict(args.cedict), valid,
                               character_readings(libime_entries), stats)
    entries, floor = build_entries(libime_entries, jieba_freq, jieba_total, stats, jieba_phrases,
                                   spoken)

    out_dir = os.path.dirname(os.path.abspath(args.out))
    with tempfile.TemporaryDirectory(dir=out_dir) as tmp:
        tsv = args.tsv or os.path.join(tmp, "lexicon.tsv")
        records = write_tsv(tsv, entries)
        result = subprocess.run([args.lexicon_tool, "build", tsv, args.out])
        if result.returncode != 0:
            fail(f"{args.lexicon_tool} build failed ({result.returncode})")

    stats["records"] = records
    stats["jieba_total"] = jieba_total
    stats["floor_weight"] = to_weight(floor, stats)
    for key in sorted(stats):
        print(f"{key}\t{stats[key]}")


if __name__ == "__main__":
    main()
