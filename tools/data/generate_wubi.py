#!/usr/bin/env python3
"""Writes the text form of the Wubi 86 table from rime's wubi86.dict.yaml and builds
"wubi86.bin" with torvik-wubi.

The dictionary's body lines are "text TAB code [TAB weight [TAB stem]]" after a YAML header that
ends with a line "...". Codes starting with "z" (the table's wildcard key) and codes longer than
four letters are dropped; the weights are the dictionary's own frequencies, kept as they stand
(only their order matters to the engine). The writer derives the reverse table (each character's
longest code) itself.

Python 3 standard library only. Prints "name TAB value" statistics; exits non-zero with a message
on any failure.
"""

import argparse
import math
import os
import re
import sys
import tempfile

# The generators run from the source tree, which gets no bytecode caches.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from datasources import fail, run  # noqa: E402

TOOL = "generate_wubi"
MAX_CODE = 4
_CODE = re.compile(r"^[a-z]+$")


def parse_weight(text):
    """A weight as an integer: decimal fractions (a few rows carry them) rounded half away from
    zero; None when the text is not a finite number."""
    try:
        return int(text)
    except ValueError:
        pass
    try:
        value = float(text)
    except ValueError:
        return None
    if not math.isfinite(value) or abs(value) >= 2.0**62:
        return None
    rounded = int(math.floor(abs(value) + 0.5))
    return rounded if value >= 0 else -rounded


def parse_dict(text, stats, source="wubi86.dict.yaml"):
    """{(code, text): weight} from the dictionary text, the heaviest of repeated pairs kept, in
    first-seen order."""
    lines = text.split("\n")
    try:
        body = lines.index("...") + 1
    except ValueError:
        fail(TOOL, f"{source}: no end of the YAML header ('...')")
    rows = {}
    for number, line in enumerate(lines[body:], body + 1):
        line = line.rstrip("\r")
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) < 2 or not fields[0] or not fields[1]:
            fail(TOOL, f"{source}:{number}: expected text TAB code")
        word, code = fields[0], fields[1]
        weight = 0
        if len(fields) >= 3 and fields[2]:
            weight = parse_weight(fields[2])
            if weight is None:
                fail(TOOL, f"{source}:{number}: bad weight {fields[2]!r}")
        stats["read"] += 1
        if not _CODE.match(code):
            fail(TOOL, f"{source}:{number}: code {code!r} is not lower-case letters")
        if code.startswith("z"):
            stats["dropped_z_code"] += 1
            continue
        if len(code) > MAX_CODE:
            stats["dropped_long_code"] += 1
            continue
        if any(c in word for c in "\t\r\n"):
            fail(TOOL, f"{source}:{number}: text holds a control character")
        key = (code, word)
        if key in rows:
            stats["duplicate"] += 1
            rows[key] = max(rows[key], weight)
        else:
            rows[key] = weight
    return rows


def text_form(rows):
    out = ["# code\ttext\tweight"]
    out += [f"{code}\t{word}\t{weight}" for (code, word), weight in rows.items()]
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wubi-dict", required=True, help="rime's wubi86.dict.yaml")
    parser.add_argument("--wubi-tool", required=True, help="torvik-wubi")
    parser.add_argument("--out-dir", required=True)
    args = parser.parse_args()

    stats = {k: 0 for k in ("read", "dropped_z_code", "dropped_long_code", "duplicate")}
    with open(args.wubi_dict, encoding="utf-8") as f:
        rows = parse_dict(f.read(), stats, args.wubi_dict)
    if not rows:
        fail(TOOL, f"{args.wubi_dict}: no entries")
    with tempfile.TemporaryDirectory(dir=args.out_dir) as tmp:
        tsv = os.path.join(tmp, "wubi86.tsv")
        with open(tsv, "w", encoding="utf-8", newline="\n") as f:
            f.write(text_form(rows))
        run(TOOL, [args.wubi_tool, "build", tsv, os.path.join(args.out_dir, "wubi86.bin")])
    stats["rows"] = len(rows)
    for key in sorted(stats):
        print(f"{key}\t{stats[key]}")


if __name__ == "__main__":
    main()
