#!/usr/bin/env python3
"""TorvikIME --latency-test on the real data: exit status 0 and exactly the two report lines, whose
new-road figures add up (quick result + bar = appearance - key return, within rounding).

Usage: latency_smoke.py TorvikIME RealResources
Exits 77 (skipped) when the real data has not been made."""

import os
import re
import subprocess
import sys
import tempfile

PROGRAM, RESOURCES = sys.argv[1:3]
NUMBER = r"(\d+\.\d+)"
NEW_ROAD = re.compile(
    "^新路径 每键平均：按键返回前 " + NUMBER + r"ms（最慢 " + NUMBER + r"ms）· 快结果 " + NUMBER +
    r"ms \+ 候选窗 " + NUMBER + r"ms = 候选出现 " + NUMBER + r"ms（最慢 " + NUMBER +
    r"ms）· 停顿后补重排 " + NUMBER + "ms$")
OLD_ROAD = re.compile(
    "^旧路径（按键里全算完才返回）每键平均：引擎 " + NUMBER + "ms  释义 " + NUMBER + "ms  候选窗 " +
    NUMBER + r"ms  \(停顿纠错 " + NUMBER + r"ms\)  最慢一键 " + NUMBER + "ms$")


def main():
    if not os.path.exists(os.path.join(RESOURCES, "lexicon.bin")):
        print("no real data in", RESOURCES, "- skipped")
        return 77
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TORVIK_RESOURCES=RESOURCES,
                   HOME=folder, XDG_CONFIG_HOME=os.path.join(folder, "config"),
                   XDG_DATA_HOME=os.path.join(folder, "data"),
                   XDG_CACHE_HOME=os.path.join(folder, "cache"))
        run = subprocess.run([PROGRAM, "--latency-test"], env=env, capture_output=True,
                             text=True, timeout=240)
        sys.stdout.write(run.stdout)
        sys.stderr.write(run.stderr)
        failures = []
        if run.returncode != 0:
            failures.append(f"exit status {run.returncode}")
        lines = run.stdout.splitlines()
        if len(lines) != 2:
            failures.append(f"{len(lines)} lines instead of 2")
        new = NEW_ROAD.match(lines[0]) if lines else None
        old = OLD_ROAD.match(lines[1]) if len(lines) > 1 else None
        if not new:
            failures.append("the new road's line does not match")
        if not old:
            failures.append("the old road's line does not match")
        if new:
            key, _, quick, bar, appearance, _, _ = map(float, new.groups())
            if abs(quick + bar - (appearance - key)) > 0.16:
                failures.append("quick result + bar differs from appearance - key return")
        if os.path.exists(os.path.join(folder, "data", "Torvik", "analytics.json")):
            failures.append("a developer mode wrote the statistics")
        for failure in failures:
            print("FAIL:", failure)
        return 1 if failures else 0


sys.exit(main())
