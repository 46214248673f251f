"""Typing a line letter by letter gives at every keystroke the candidates a fresh query of that
prefix gives with every cache emptied: torvik-typing --check-reuse over the first clauses of the
development set on the generated data. Exit 77 (skipped) without the data.

Usage: typing_reuse_smoke.py TORVIK_TYPING RESOURCE_DIR DEVSET [LINES]
"""

import os
import subprocess
import sys


def check(program, resources, devset, count):
    if not os.path.isfile(os.path.join(resources, "lexicon.bin")):
        print(f"skipped: no generated data in {resources} (run `ninja real-resources`)")
        return 77
    with open(devset, encoding="utf-8") as f:
        rows = [line.split("\t")[0] for line in f if line.strip() and not line.startswith("#")]
    # Short and long clauses, and a few inputs that are not whole syllables.
    lines = rows[:count] + ["zhognguo", "nihaoa", "xianzai", "zhongguoren", "wom"]
    run = subprocess.run(
        [program, "--resources", resources, "--check-reuse"],
        input="".join(f"{line}\n" for line in lines),
        capture_output=True,
        text=True,
        timeout=1200,
    )
    if run.returncode not in (0, 3):
        print(f"torvik-typing exited {run.returncode}: {run.stderr}")
        return 1
    answers = run.stdout.splitlines()
    if len(answers) != len(lines):
        print(f"expected {len(lines)} lines, got {len(answers)}: {run.stdout!r}")
        return 1
    differing = [a for a in answers if not a.endswith("\tsame")]
    for a in differing:
        print(f"keystrokes whose candidates differ from a fresh query: {a}")
    print(f"{len(lines) - len(differing)} lines the same, {len(differing)} differ")
    return 1 if differing or run.returncode != 0 else 0


if __name__ == "__main__":
    if len(sys.argv) not in (4, 5):
        print(__doc__)
        sys.exit(2)
    count = int(sys.argv[4]) if len(sys.argv) == 5 else 20
    sys.exit(check(sys.argv[1], sys.argv[2], sys.argv[3], count))
