"""Smoke test of a typing program: a few lines in, as many lines out, each in the shared format
`pinyin<TAB>top<TAB>µs whole line<TAB>µs per key`.

torvik-typing on the generated data must give the expected top candidates; exit 77 (skipped)
without the data. A reference runner (--reference: the libime or sunpinyin runner over its
packaged data) must answer each line with Han text.

Usage: typing_smoke.py TORVIK_TYPING RESOURCE_DIR
       typing_smoke.py --reference RUNNER
"""

import os
import re
import subprocess
import sys

EXPECTED = [("nihao", "你好"), ("zhongguo", "中国")]
REFERENCE_LINES = ["nihao", "jintiantianqibucuo", "woxiangchifan"]
HAN = re.compile("[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\U00020000-\U0003134f]+")


def check(command, cases):
    """`cases`: (pinyin, expected top or None for any Han text). 0 when every answer fits."""
    stdin = "".join(f"{pinyin}\n" for pinyin, _ in cases)
    run = subprocess.run(command, input=stdin, capture_output=True, text=True, timeout=300)
    if run.returncode != 0:
        print(f"{command[0]} exited {run.returncode}: {run.stderr}")
        return 1
    lines = run.stdout.split("\n")
    if lines[-1] != "" or len(lines) != len(cases) + 1:
        print(f"expected {len(cases)} lines ending in a line break, got {run.stdout!r}")
        return 1
    failures = 0
    for line, (pinyin, top) in zip(lines, cases):
        fields = line.split("\t")
        ok = (
            len(fields) == 4
            and fields[0] == pinyin
            and (fields[1] == top if top else HAN.fullmatch(fields[1]) is not None)
            and fields[2].isdigit()
            and len(fields[3].split(",")) == len(pinyin)
            and all(t.isdigit() for t in fields[3].split(","))
        )
        if not ok:
            wanted = top or "Han text"
            print(f"{pinyin}: expected {wanted} with {len(pinyin)} per-key times, got {line!r}")
            failures += 1
    print(f"{len(cases) - failures} passed, {failures} failed")
    return 1 if failures else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--reference":
        return check([argv[2]], [(pinyin, None) for pinyin in REFERENCE_LINES])
    if len(argv) == 3:
        program, resources = argv[1:]
        if not os.path.isfile(os.path.join(resources, "lexicon.bin")):
            print(f"skipped: no generated data in {resources} (run `ninja real-resources`)")
            return 77
        return check([program], EXPECTED)
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
