#!/usr/bin/env python3
""""--card-click-test" of TorvikIME on an Xvfb display of its own, with the loopback AI service
answering the look-ups the small dictionary does not know: posted clicks pick the words under
them and show known meanings at once; with "--real-mouse" XTest clicks travel through the X
server to the card and the pointer is put back; with "--drag" drags and a shift-click pick
phrases; "--real-mouse" with no display says so and fails.

Usage: card_click_test.py TorvikIME torvik-ai-loopback"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devmode_support  # noqa: E402
from devmode_support import check, finish, leaked  # noqa: E402

PROGRAM, LOOPBACK = sys.argv[1:3]
DICTIONARY = ("book\t/bʊk/\tv. 预订；n. 书\t\ntable\t/ˈteɪ.bəl/\tn. 桌子\t\n"
              "press\t/pres/\tv. 按\t\n")


def environment(folder, base, display):
    resources = os.path.join(folder, "resources")
    os.makedirs(resources, exist_ok=True)
    with open(os.path.join(resources, "en_dict.tsv"), "w", encoding="utf-8") as out:
        out.write(DICTIONARY)
    return devmode_support.environment(folder, resources, base, display)


def run(env, *arguments):
    done = subprocess.run([PROGRAM, "--card-click-test", *arguments], env=env,
                          capture_output=True, text=True, timeout=240)
    print("\n".join(done.stdout.splitlines()))
    check(not leaked(done.stdout + done.stderr), "the key was printed")
    return done.returncode, done.stdout.splitlines()


def clicks(lines):
    """The (x, picked word, unchanged, shown at once) of every click line."""
    found = []
    for line in lines:
        m = re.fullmatch(r"  点 x=(\d+) → 选中 (\S+?)(（没变）)?  立刻显示：(.+)", line)
        if m:
            found.append((int(m.group(1)), m.group(2), bool(m.group(3)), m.group(4)))
    return found


def check_clicks(lines, xs, what):
    headings = [line for line in lines if line.startswith("== ")]
    check(len(headings) == 2 and re.fullmatch(r"== 点英文译文 窗口 \d+ x \d+", headings[0]) and
          re.fullmatch(r"== 点英文原文 窗口 \d+ x \d+", headings[1]), f"{what}: headings {headings}")
    found = clicks(lines)
    check([x for x, *_ in found] == xs + xs, f"{what}: clicks at {[x for x, *_ in found]}")
    picked = {x: (word, shown) for x, word, _, shown in found[:len(xs)]}
    # The dictionary's words show their meaning at once; the others wait for the service.
    check(picked.get(95) == ("book", "v. 预订；n. 书"), f"{what}: x=95 gave {picked.get(95)}")
    check(picked.get(140) == ("table", "n. 桌子"), f"{what}: x=140 gave {picked.get(140)}")
    meanings = [line for line in lines if line.startswith("     释义：")]
    check(len(meanings) == len(found) and all(re.search(r"  用时 \d+\.\d 秒$", m) for m in meanings)
          and not any("12 秒还没回来" in m for m in meanings), f"{what}: meanings {meanings}")


def pointer(display):
    done = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True,
                          text=True, env=dict(os.environ, DISPLAY=display), check=True)
    values = dict(line.split("=") for line in done.stdout.split())
    return int(values["X"]), int(values["Y"])


def main():
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "requests.log")
        server = subprocess.Popen([LOOPBACK, "--log", log], stdout=subprocess.PIPE, text=True)
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 "1280x800x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as pipe:
            display = ":" + pipe.readline().strip().decode()
        try:
            base = f"http://127.0.0.1:{int(server.stdout.readline().split()[1])}"
            env = environment(folder, base, display)

            status, lines = run(env)
            check(status == 0, f"posted clicks ended with {status}")
            check_clicks(lines, [20, 95, 140, 240, 290, 60, 190], "posted clicks")

            if shutil.which("xdotool"):
                subprocess.run(["xdotool", "mousemove", "7", "9"], check=True,
                               env=dict(os.environ, DISPLAY=display))
            status, lines = run(env, "--real-mouse")
            check(status == 0 and lines[:1] == ["辅助功能权限： true"],
                  f"real clicks: {status} {lines[:1]}")
            check_clicks(lines, [95, 240, 140, 20, 190], "real clicks")
            if shutil.which("xdotool"):
                check(pointer(display) == (7, 9), f"the pointer was left at {pointer(display)}")

            status, lines = run(env, "--drag")
            check(status == 0, f"the drag test ended with {status}")
            gestures = [re.fullmatch(r"  (拖|⇧ 点) x=(\d+)→(\d+) → 选中「(.+)」", line)
                        for line in lines if not line.startswith("     ")]
            check(len(gestures) == 3 and all(gestures), f"gestures {lines}")
            if len(gestures) == 3 and all(gestures):
                check([g.group(1) for g in gestures] == ["拖", "拖", "⇧ 点"], f"gestures {lines}")
                check(all(len(g.group(4).split()) >= 2 for g in gestures),
                      f"a gesture picked no phrase: {[g.group(4) for g in gestures]}")
        finally:
            xvfb.terminate()
            xvfb.wait()
            server.terminate()
            server.wait()

        status, lines = run(environment(folder, "", None), "--real-mouse")
        check(status == 1 and lines == ["辅助功能权限： false",
                                        "没有能收 XTest 事件的 X 显示（DISPLAY），点不了真鼠标"],
              f"--real-mouse without a display: {status} {lines}")
    return finish("card click test")


if __name__ == "__main__":
    sys.exit(main())
