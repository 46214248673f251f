"""Running Chinese text from the HTML manuals of Debian's documentation packages.

The character tables are otherwise learned from text drawn from a word model, which knows which
words follow which but has never seen a sentence a person wrote. The translated manuals are the
only sizeable body of real modern written Chinese that Debian ships, and they carry the technical
vocabulary and usage the sampled text lacks (指定, 参数, 它 for a program), so their text is
mixed into the character corpus (generate_ngram.py).

Python 3 standard library only.
"""

import argparse
import html
import os
import re
import sys

# Scripts and styles hold code, not text; comments may hold anything.
_NOT_TEXT = re.compile(r"<(script|style)\b.*?</\1\s*>|<!--.*?-->", re.S | re.I)
# Every tag ends a line: block boundaries must, and the few clauses an inline tag (<b>, <a>)
# splits cost little next to telling block tags from inline ones.
_TAG = re.compile(r"<[^>]*>")
_HAN = re.compile(r"[\u3400-\u9fff]")

# A line with fewer Han characters is a label, a menu path or a code fragment.
MIN_HAN = 2


def html_lines(markup):
    """The text lines of one HTML page: tags and entities resolved, whitespace trimmed, lines
    with fewer than MIN_HAN Han characters left out."""
    text = html.unescape(_TAG.sub("\n", _NOT_TEXT.sub(" ", markup)))
    lines = []
    for line in text.split("\n"):
        line = " ".join(line.split())
        if len(_HAN.findall(line)) >= MIN_HAN:
            lines.append(line)
    return lines


def documentation_text(root):
    """Every distinct text line of the HTML pages under `root`, in the order of their sorted
    paths. Manuals repeat their navigation and notes on every page; keeping each line once lets
    the text count as written, not as laid out. Files that are not UTF-8 are skipped."""
    seen = set()
    lines = []
    for folder, dirs, names in os.walk(root):
        dirs.sort()
        for name in sorted(names):
            if not name.endswith((".html", ".htm")):
                continue
            path = os.path.join(folder, name)
            if os.path.islink(path):
                continue
            try:
                with open(path, encoding="utf-8") as f:
                    markup = f.read()
            except (OSError, UnicodeDecodeError):
                continue
            for line in html_lines(markup):
                if line not in seen:
                    seen.add(line)
                    lines.append(line)
    return lines


def han_count(lines):
    return sum(len(_HAN.findall(line)) for line in lines)


def main():
    parser = argparse.ArgumentParser(description="Prints the distinct text lines of the HTML "
                                                 "manuals under a folder, one a line.")
    parser.add_argument("folder")
    args = parser.parse_args()
    sys.stdout.writelines(line + "\n" for line in documentation_text(args.folder))


if __name__ == "__main__":
    main()
