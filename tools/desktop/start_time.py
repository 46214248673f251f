#!/usr/bin/python3
"""Measures how soon after fcitx5 starts TorvikIME can convert: on a fresh desktop (a new HOME,
fcitx5 started anew, a user who types English by default), a field opens, TorvikIME is switched
on with Control+space, and `nihao` with Space is typed at once and again until it commits 你好.
Prints, per run, the seconds from fcitx5's start to that commit and how many tries went in raw.

  start_time.py --prefix PREFIX --textwindow PATH [--client qt|gtk] [--runs N]

A developer's measurement, not a test: it passes whatever the times are."""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from torvik_desktop import (SKIPPED, SWITCHED_PROFILE, Desktop,  # noqa: E402
                            has_generated_data, in_private_bus, wait_until)


def first_chinese_commit(prefix, textwindow, client):
    with Desktop(prefix, textwindow, profile=SWITCHED_PROFILE) as desktop:
        field = desktop.open_field(client, composing=False)
        wait_until(lambda: desktop.focused_input_method() == "keyboard-us", 10,
                   "the field's input context in fcitx5")
        field.key("ctrl+space")
        raw = 0
        while True:
            before = field.text()
            field.type("nihao")
            field.key("space")
            text = wait_until(lambda before=before: (t := field.text()) != before
                              and not field.preedit() and t, 30, "the typed word")
            if text.endswith("你好"):
                return time.monotonic() - desktop.fcitx_started, raw
            raw += 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--textwindow", required=True)
    parser.add_argument("--client", choices=("qt", "gtk"), default="qt")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if not has_generated_data(args.prefix):
        return SKIPPED
    in_private_bus([os.path.abspath(__file__), *sys.argv[1:]])
    seconds = []
    for run in range(args.runs):
        elapsed, raw = first_chinese_commit(args.prefix, args.textwindow, args.client)
        seconds.append(elapsed)
        print(f"run {run + 1}: 你好 {elapsed:.2f} s after fcitx5 started, "
              f"{raw} tries went in raw", flush=True)
    print(f"median {statistics.median(seconds):.2f} s, min {min(seconds):.2f} s, "
          f"max {max(seconds):.2f} s over {len(seconds)} runs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
