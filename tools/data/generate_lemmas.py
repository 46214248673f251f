#!/usr/bin/env python3
"""Writes "en_lemmas.tsv" (an irregular English form, TAB, its base form) from WordNet's
exception lists (Debian's wordnet-base: noun.exc, verb.exc, adj.exc, adv.exc), through
torvik-lemmas, the format's writer. Regular inflections are left to the reader's rules.

Python 3 standard library only. Prints "name TAB value" statistics; exits non-zero with a message
on any failure.
"""

import argparse
import os
import sys

# The generators run from the source tree, which gets no bytecode caches.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from datasources import fail, run  # noqa: E402

TOOL = "generate_lemmas"
LISTS = ["noun.exc", "verb.exc", "adj.exc", "adv.exc"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wordnet-dir", required=True)
    parser.add_argument("--lemmas-tool", required=True)
    parser.add_argument("--out-dir", required=True)
    args = parser.parse_args()
    lists = [os.path.join(args.wordnet_dir, name) for name in LISTS]
    for path in lists:
        if not os.path.isfile(path):
            fail(TOOL, f"{path} is missing (install wordnet-base)")
    out = os.path.join(args.out_dir, "en_lemmas.tsv")
    result = run(TOOL, [args.lemmas_tool, "build", out] + lists)
    print(f"forms\t{result.split()[-1]}")


if __name__ == "__main__":
    main()
