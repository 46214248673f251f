#!/usr/bin/env python3
"""Writes "emoji.tsv" (word, TAB, emojis separated by spaces, best first) from rime's emoji
tables and CLDR's Chinese emoji annotations.

Sources, in the order their emojis are offered for a word:
  1. rime-data-emoji's opencc/emoji_word.txt, then opencc/emoji_category.txt: lines
     "key TAB key emoji emoji ...", keys in traditional characters, converted to simplified with
     OpenCC's t2s configuration (keys that meet after conversion merge their lists);
  2. CLDR annotations/zh.xml: the emoji whose spoken name ("tts") is the word, then those
     listing the word among their keywords, in the Unicode emoji order of emoji-test.txt.
Every emoji is written in its fully-qualified form from emoji-test.txt (rime's tables carry
stray or missing variation selectors); tokens that are no emoji there (the key repeated, newer
emoji) are dropped, as are components such as skin-tone swatches. At most MAX_PER_WORD emojis
are kept per word; lines are ordered by the key's UTF-8 bytes (the reader needs no order).

Python 3 standard library only. Prints "name TAB value" statistics; exits non-zero with a message
on any failure.
"""

import argparse
import os
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

# The generators run from the source tree, which gets no bytecode caches.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from datasources import fail, run  # noqa: E402

TOOL = "generate_emoji"
MAX_PER_WORD = 10
VS16 = "\ufe0f"


def bare(sequence):
    """The sequence without emoji variation selectors: the key that matches every qualification
    of one emoji."""
    return sequence.replace(VS16, "")


def parse_emoji_test(text, source="emoji-test.txt"):
    """(fully-qualified emoji by bare form, Unicode order of each fully-qualified emoji) from
    emoji-test.txt. Components are left out."""
    qualified = {}
    order = {}
    for number, line in enumerate(text.split("\n"), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        points, sep, status = line.partition(";")
        status = status.strip()
        if not sep or not status:
            fail(TOOL, f"{source}:{number}: expected code points ; status")
        try:
            sequence = "".join(chr(int(p, 16)) for p in points.split())
        except ValueError:
            fail(TOOL, f"{source}:{number}: bad code point")
        if status != "fully-qualified":
            continue
        qualified.setdefault(bare(sequence), sequence)
        order.setdefault(sequence, len(order))
    if not qualified:
        fail(TOOL, f"{source}: no fully-qualified emoji")
    return qualified, order


def parse_rime_table(text, source):
    """[(key, [tokens])] of an opencc text table ("key TAB candidates separated by spaces")."""
    rows = []
    for number, line in enumerate(text.split("\n"), 1):
        line = line.rstrip("\r")
        if not line:
            continue
        key, sep, rest = line.partition("\t")
        if not sep or not key:
            fail(TOOL, f"{source}:{number}: expected key TAB candidates")
        rows.append((key, rest.split(" ")))
    return rows


def parse_cldr(text, source="zh.xml"):
    """(names, keywords): {bare emoji: spoken name} and [(bare emoji, [keywords])] in file
    order."""
    try:
        root = ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        fail(TOOL, f"{source}: {error}")
    names = {}
    keywords = []
    for node in root.iter("annotation"):
        cp = node.get("cp")
        value = (node.text or "").strip()
        if not cp or not value:
            continue
        if node.get("type") == "tts":
            names[bare(cp)] = value
        else:
            keywords.append((bare(cp), [k.strip() for k in value.split("|") if k.strip()]))
    return names, keywords


def usable_key(key):
    return bool(key) and not any(c.isspace() or ord(c) < 0x20 for c in key)


class Table:
    """Word to emoji lists in insertion order, duplicates dropped."""

    def __init__(self, qualified, stats):
        self.qualified = qualified
        self.stats = stats
        self.lists = {}

    def add(self, key, token):
        if not usable_key(key):
            self.stats["skipped_key"] += 1
            return
        emoji = self.qualified.get(bare(token))
        if emoji is None:
            self.stats["dropped_token"] += 1
            return
        entries = self.lists.setdefault(key, [])
        if emoji not in entries:
            entries.append(emoji)

    def text(self):
        lines = []
        for key in sorted(self.lists, key=lambda k: k.encode("utf-8")):
            entries = self.lists[key][:MAX_PER_WORD]
            if entries:
                lines.append(f"{key}\t{' '.join(entries)}\n")
        return "".join(lines)


def to_simplified(opencc, keys):
    """The keys converted by OpenCC's t2s configuration, one process for all of them."""
    if any("\n" in k or "\r" in k for k in keys):
        fail(TOOL, "a key holds a line break")
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "keys.txt")
        target = os.path.join(tmp, "simplified.txt")
        with open(source, "w", encoding="utf-8", newline="\n") as f:
            f.write("".join(k + "\n" for k in keys))
        run(TOOL, [opencc, "-c", "t2s.json", "-i", source, "-o", target])
        with open(target, encoding="utf-8") as f:
            converted = f.read().split("\n")
    if converted and converted[-1] == "":
        converted.pop()
    if len(converted) != len(keys):
        fail(TOOL, f"opencc returned {len(converted)} lines for {len(keys)} keys")
    return converted


def build(rime_tables, simplified_keys, cldr_names, cldr_keywords, qualified, order, stats):
    """The text of "emoji.tsv". `rime_tables` is [(key, tokens)] in source order and
    `simplified_keys` its keys converted, one for one."""
    table = Table(qualified, stats)
    for (key, tokens), simple in zip(rime_tables, simplified_keys):
        for token in tokens:
            if token and token != key:
                table.add(simple, token)
    stats["rime_words"] = len(table.lists)

    by_name = {}
    for emoji, name in cldr_names.items():
        by_name.setdefault(name, []).append(emoji)
    by_keyword = {}
    for emoji, words in cldr_keywords:
        for word in words:
            by_keyword.setdefault(word, []).append(emoji)
    rank = {bare(e): i for e, i in order.items()}

    def in_order(emojis):
        known = [e for e in emojis if e in rank]
        return sorted(known, key=lambda e: rank[e])

    for word in sorted(set(by_name) | set(by_keyword)):
        for emoji in in_order(by_name.get(word, [])) + in_order(by_keyword.get(word, [])):
            table.add(word, emoji)
    stats["words"] = len(table.lists)
    return table.text()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--emoji-word", required=True, help="rime's opencc/emoji_word.txt")
    parser.add_argument("--emoji-category", required=True,
                        help="rime's opencc/emoji_category.txt")
    parser.add_argument("--cldr-zh", required=True, help="CLDR annotations/zh.xml")
    parser.add_argument("--emoji-test", required=True, help="Unicode emoji-test.txt")
    parser.add_argument("--opencc", required=True, help="the opencc command")
    parser.add_argument("--out-dir", required=True)
    args = parser.parse_args()

    stats = {k: 0 for k in ("skipped_key", "dropped_token")}

    def read(path):
        with open(path, encoding="utf-8") as f:
            return f.read()

    qualified, order = parse_emoji_test(read(args.emoji_test), args.emoji_test)
    rime = (parse_rime_table(read(args.emoji_word), args.emoji_word)
            + parse_rime_table(read(args.emoji_category), args.emoji_category))
    simplified = to_simplified(args.opencc, [key for key, _ in rime])
    names, keywords = parse_cldr(read(args.cldr_zh), args.cldr_zh)
    text = build(rime, simplified, names, keywords, qualified, order, stats)
    with open(os.path.join(args.out_dir, "emoji.tsv"), "w", encoding="utf-8",
              newline="\n") as f:
        f.write(text)
    stats["bytes"] = len(text.encode("utf-8"))
    for key in sorted(stats):
        print(f"{key}\t{stats[key]}")


if __name__ == "__main__":
    main()
