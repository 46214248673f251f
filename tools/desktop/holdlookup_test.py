#!/usr/bin/python3
"""End-to-end: hold-to-look-up on a headless desktop (torvik_desktop.py) over a window of known
text, with no AI address set and a dictionary of a few words.

  holdlookup_test.py --prefix PREFIX --textwindow PATH --lexicon-tool PATH --page PNG
                     [--screenshot FILE] [--compositor] [--keep DIR]

- Alt held with the pointer over "password" on the page: the screen around the pointer is
  recognised and the word is underlined in the accent colour (screenshot); a click on it opens the
  popup below it with the dictionary's meaning (screenshot); letting go of Alt closes the overlay
  and leaves the popup; a click elsewhere closes the popup.
- Alt held over an empty part of the screen: the recognition finds nothing, no popup opens, and
  after letting go nothing is left over the page (the overlay takes the pointer without a grab,
  so nothing else can be left held), and the next hold over the page works. Escape while Alt is
  held closes the overlay.

Exits 0 when every case passes, 1 when one fails."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bar_test import SmallDesktop, make_resources  # noqa: E402
from torvik_desktop import Attempts, DesktopError, in_private_bus, wait_until  # noqa: E402

PAGE_AT = (100, 120)
# "password" on the page (settings-page.png): its middle, in the page's pixels.
WORD_AT = (112, 104)
OVERLAY_TITLE = "^torvik-hold-lookup$"
POPUP_TITLE = "^torvik-word-popup$"
MEANING = "n. 密码；口令"
DICTIONARY = f"password\t/ˈpɑːswɜːd/\t{MEANING}\t\nnumber\t/ˈnʌmbə/\tn. 数字\t\n"
ACCENT = (33, 168, 110)


def window(desktop, title):
    try:
        ids = desktop.xdotool("search", "--onlyvisible", "--name", title).split()
    except DesktopError:
        return None
    return ids[0] if ids else None


def geometry(desktop, win):
    out = desktop.xdotool("getwindowgeometry", win)
    x, y = out.split("Position: ")[1].split(" ")[0].split(",")
    width, height = out.split("Geometry: ")[1].strip().split("x")
    return int(x), int(y), int(width), int(height)


def accent_pixels(desktop, x, y, width, height):
    """How many pixels of the screen's rectangle are near the accent colour."""
    raw = subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                          "-depth", "8", "rgb:-"], env=desktop.env, check=True, timeout=30,
                         capture_output=True).stdout
    near = 0
    for i in range(0, len(raw) - 2, 3):
        if all(abs(raw[i + k] - ACCENT[k]) < 24 for k in range(3)):
            near += 1
    return near


def recognitions(desktop):
    return [line for line in desktop.log_lines() if "取词: 认出" in line]


def hold_over(desktop, point, before):
    """Alt held with the pointer at `point`; waits for a recognition after the `before` first."""
    desktop.xdotool("mousemove", str(point[0]), str(point[1]))
    desktop.xdotool("keydown", "alt")
    wait_until(lambda: window(desktop, OVERLAY_TITLE), 10, "the overlay")
    wait_until(lambda: len(recognitions(desktop)) > before, 60, "a recognition")
    return recognitions(desktop)[before]


def run_lookup(desktop, page, screenshot):
    viewer = subprocess.Popen(["display", "-title", "settings page", "-geometry",
                               f"+{PAGE_AT[0]}+{PAGE_AT[1]}", page], env=desktop.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desktop.processes.append(viewer)
    wait_until(lambda: window(desktop, "^settings page$"), 15, "the page on screen")
    time.sleep(0.5)
    word = (PAGE_AT[0] + WORD_AT[0], PAGE_AT[1] + WORD_AT[1])
    line = hold_over(desktop, word, 0)
    if "认出 0 个词" in line:
        raise DesktopError(f"nothing recognised around the word: {line}")
    # The underline runs under the word, 1 point below its box.
    wait_until(lambda: accent_pixels(desktop, word[0] - 40, word[1], 80, 16) >= 40, 10,
               "the underline under the word")
    desktop.screenshot(screenshot, settle=2.0)
    print(f"Alt held over the word: {line.split('取词: ')[1]}; underlined (screenshot {screenshot})")

    desktop.xdotool("click", "1")
    popup = wait_until(lambda: window(desktop, POPUP_TITLE), 10, "the popup")
    px, py, pw, ph = geometry(desktop, popup)
    if not (py > word[1] and px <= word[0] + 40):
        raise DesktopError(f"the popup is not below the word: {px},{py} {pw}x{ph}")
    popup_shot = screenshot.replace(".png", "-popup.png")
    desktop.screenshot(popup_shot, settle=2.0)
    if not desktop.log_has("取词: 选了 1 个词"):
        raise DesktopError("the click picked no single word")
    print(f"a click on it: the popup below it at {px},{py} {pw}x{ph} (screenshot {popup_shot})")

    desktop.xdotool("keyup", "alt")
    wait_until(lambda: window(desktop, OVERLAY_TITLE) is None, 10, "the overlay closed")
    if not window(desktop, POPUP_TITLE):
        raise DesktopError("letting go of Alt closed the popup too")
    desktop.xdotool("mousemove", "1000", "700", "click", "1")
    wait_until(lambda: window(desktop, POPUP_TITLE) is None, 10, "the popup closed by a click")
    print("Alt let go: the overlay closed, the popup stayed; a click elsewhere closed it")


def run_nothing_then_again(desktop):
    before = len(recognitions(desktop))
    line = hold_over(desktop, (1100, 720), before)
    if "认出 0 个词" not in line:
        raise DesktopError(f"words found on an empty screen: {line}")
    desktop.xdotool("click", "1")
    time.sleep(0.5)
    if window(desktop, POPUP_TITLE):
        raise DesktopError("a click over nothing opened the popup")
    desktop.xdotool("keyup", "alt")
    wait_until(lambda: window(desktop, OVERLAY_TITLE) is None, 10, "the overlay closed")
    # Nothing is left over the page or holding the pointer: a click reaches the page's viewer,
    # which answers a left click with a window of its own.
    before_click = set(desktop.xdotool("search", "--onlyvisible", "--name", ".").split())
    desktop.xdotool("mousemove", str(PAGE_AT[0] + 560), str(PAGE_AT[1] + 240), "click", "1")
    opened = wait_until(
        lambda: set(desktop.xdotool("search", "--onlyvisible", "--name", ".").split()) -
        before_click, 10, "the viewer's answer to a click on the page")
    print(f"over nothing: {line.split('取词: ')[1]}, no popup; afterwards a click reached the "
          f"page (its viewer opened window {sorted(opened)[0]})")

    # Escape while Alt is held closes the overlay.
    word = (PAGE_AT[0] + WORD_AT[0], PAGE_AT[1] + WORD_AT[1])
    line = hold_over(desktop, word, len(recognitions(desktop)))
    if "认出 0 个词" in line:
        raise DesktopError(f"the next hold over the page found nothing: {line}")
    desktop.xdotool("key", "Escape")
    wait_until(lambda: window(desktop, OVERLAY_TITLE) is None, 10, "the overlay closed by Esc")
    desktop.xdotool("keyup", "alt")
    print("the next hold over the page works; Escape closed it while Alt was held")


def main():
    parser = argparse.ArgumentParser()
    for name in ("--prefix", "--textwindow", "--lexicon-tool", "--page"):
        parser.add_argument(name, required=True)
    parser.add_argument("--screenshot", default="hold-lookup.png")
    parser.add_argument("--compositor", action="store_true",
                        help="run a compositor (xcompmgr): the marks' window is translucent")
    parser.add_argument("--keep", help="run in this folder and keep it (logs, reports)")
    args = parser.parse_args()
    in_private_bus([os.path.abspath(__file__), *sys.argv[1:]])
    attempt = Attempts("holdlookup")
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="torvik-hold-")
    try:
        resources = make_resources(args.prefix, folder, args.lexicon_tool)
        with open(os.path.join(resources, "en_dict.tsv"), "w", encoding="utf-8") as file:
            file.write(DICTIONARY)
        settings = {"uiLanguage": "zh-Hans", "holdLookupKey": "option"}
        with SmallDesktop(args.prefix, args.textwindow, folder=args.keep, resources=resources,
                          settings=settings) as desktop:
            desktop.wait_for_program()
            if args.compositor:
                compositor = subprocess.Popen(["xcompmgr"], env=desktop.env,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                desktop.processes.append(compositor)
                time.sleep(1.0)
            page = os.path.abspath(args.page)
            attempt("Alt held over a word: underline, popup with its meaning, release",
                    lambda: run_lookup(desktop, page, os.path.abspath(args.screenshot)))
            attempt("Alt held over nothing, then over the page again, Escape",
                    lambda: run_nothing_then_again(desktop))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if attempt.failures else 0


if __name__ == "__main__":
    sys.exit(main())
