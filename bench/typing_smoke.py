"""Smoke test of torvik-typing on the generated data: two lines in, two lines out, each in the
program's format with the expected top candidate. Exit 77 (skipped) without the data.

Usage: typing_smoke.py TORVIK_TYPING RESOURCE_DIR
"""

import os
import subprocess
import sys

EXPECTED = [("nihao", "你好"), ("zhongguo", "中国")]


def check(program, resources):
    if not os.path.isfile(os.path.join(resources, "lexicon.bin")):
        print(f"skipped: no generated data in {resources} (run `ninja real-resources`)")
        return 77
    stdin = "".join(f"{pinyin}\n" for pinyin, _ in EXPECTED)
    run = subprocess.run([program], input=stdin, capture_output=True, text=True, timeout=300)
    if run.returncode != 0:
        print(f"torvik-typing exited {run.returncode}: {run.stderr}")
        return 1
    lines = run.stdout.split("\n")
    if lines[-1] != "" or len(lines) != len(EXPECTED) + 1:
        print(f"expected {len(EXPECTED)} lines ending in a line break, got {run.stdout!r}")
        return 1
    failures = 0
    for line, (pinyin, top) in zip(lines, EXPECTED):
        fields = line.split("\t")
        ok = (
            len(fields) == 4
            and fields[0] == pinyin
            and fields[1] == top
            and fields[2].isdigit()
            and len(fields[3].split(",")) == len(pinyin)
            and all(t.isdigit() for t in fields[3].split(","))
        )
        if not ok:
            print(f"{pinyin}: expected {top} with {len(pinyin)} per-key times, got {line!r}")
            failures += 1
    print(f"{len(EXPECTED) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(check(sys.argv[1], sys.argv[2]))
