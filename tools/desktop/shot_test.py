#!/usr/bin/python3
"""End-to-end: the input method's own screenshot translation on a headless desktop
(torvik_desktop.py) with the AI service on a loopback port (torvik-ai-loopback), which streams a
numbered translation of the page it is shown.

  shot_test.py --prefix PREFIX --textwindow PATH --lexicon-tool PATH --ai-loopback PATH
               --page PNG [--screenshot FILE] [--keep DIR]

- A window shows a settings page with known English text. Super+Alt+T (through xdotool) brings
  up the region pick over a frozen screen; a drag with xdotool over the page picks it.
- The whole-image window opens over the picked region and shows the page repainted with the
  streamed translation (screenshot); the request holds the page's numbered English blocks.
- Space shows the original and Space again the translation (screenshots differ and come back);
  on the original a click on "Account" shows the word popup below it with the dictionary's
  meaning (screenshot), a drag over a line of six words shows that phrase translated through the
  service, and Space hides the popup;
  复制 puts the picture on the clipboard; 保存 twice writes two files into ~/Downloads, the second
  under its own name; Esc closes the window.
- Esc during a second pick cancels it: no window, no request.
- The screenshot ball at its first place: a click starts the pick; the window opens and the ball
  comes back.

Exits 0 when every case passes, 1 when one fails."""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bar_test import SmallDesktop, make_resources  # noqa: E402
from card_test import Relay  # noqa: E402
from torvik_desktop import Attempts, DesktopError, in_private_bus, wait_until  # noqa: E402

REPLY = "[1] 账户设置\n[2] 密码至少要有八个字符和一个数字。\n[3] 保存更改\n"
PAGE_AT = (100, 120)
PAGE_SIZE = (640, 300)
PICK_TITLE = "^torvik-region-pick$"
WINDOW_TITLE = "^整图翻译$"
POPUP_TITLE = "^torvik-word-popup$"
# The dictionary the look-up answers from, so that the popup's meaning needs no model.
DICTIONARY = "account\t/əˈkaʊnt/\t账户；账号\tn. 账目\n"
# Where words of the page lie, in its own pixels: "Account" of the title, and the line
# "Your password must contain at least" from its first letter to its last.
ACCOUNT_AT = (262, 41)
LINE_FROM, LINE_TO = (42, 103), (305, 103)
BALL_TITLE = "^torvik-screenshot-ball$"


def window(desktop, title):
    try:
        ids = desktop.xdotool("search", "--onlyvisible", "--name", title).split()
    except DesktopError:
        return None
    return ids[0] if ids else None


def screen_digest(desktop, x, y, width, height):
    shot = subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                           "-depth", "8", "rgb:-"], env=desktop.env, check=True, timeout=30,
                          capture_output=True).stdout
    return hashlib.sha256(shot).hexdigest()


def pick_page(desktop, hot_key=True):
    """Super+Alt+T (unless the pick is already up), then a drag over the page from its top-left
    to its bottom-right corner."""
    if hot_key:
        desktop.xdotool("key", "super+alt+t")
    wait_until(lambda: window(desktop, PICK_TITLE), 10, "the region pick")
    x, y = PAGE_AT
    desktop.xdotool("mousemove", str(x), str(y))
    desktop.xdotool("mousedown", "1")
    desktop.xdotool("mousemove", str(x + PAGE_SIZE[0] // 2), str(y + PAGE_SIZE[1] // 2))
    desktop.xdotool("mousemove", str(x + PAGE_SIZE[0]), str(y + PAGE_SIZE[1]))
    desktop.xdotool("mouseup", "1")


def geometry(desktop, win):
    out = desktop.xdotool("getwindowgeometry", win)
    x, y = out.split("Position: ")[1].split(" ")[0].split(",")
    w, h = out.split("Geometry: ")[1].split()[0].split("x")
    return int(x), int(y), int(w), int(h)


def run_popup(desktop, relay, screenshot, translated_digest):
    """On the original: a click on a word, then a drag over a line; Space back to the
    translation hides the popup."""
    x, y = PAGE_AT
    area = (x, y, PAGE_SIZE[0], PAGE_SIZE[1])
    win = window(desktop, WINDOW_TITLE)
    desktop.xdotool("windowfocus", "--sync", win)
    desktop.xdotool("key", "space")
    wait_until(lambda: screen_digest(desktop, *area) != translated_digest, 10,
               "the original for picking")
    word_x, word_y = x + ACCOUNT_AT[0], y + ACCOUNT_AT[1]
    desktop.xdotool("mousemove", str(word_x), str(word_y), "click", "1")
    popup = wait_until(lambda: window(desktop, POPUP_TITLE), 10, "the word popup")
    px, py, pw, ph = geometry(desktop, popup)
    # Below the word (its box ends a few points under the pointer), 6 points apart, from its
    # left edge: the title's "Account" starts at about 230 on the page.
    if not (word_y < py < word_y + 40 and x + 200 < px < word_x):
        raise DesktopError(f"the popup is not below the word: {px},{py} {pw}x{ph}")
    desktop.screenshot(screenshot.replace(".png", "-word.png"), settle=2.0)
    print(f"a click on Account: the popup below it at {px},{py} {pw}x{ph} "
          f"(screenshot {screenshot.replace('.png', '-word.png')})")

    before = len(relay.requests())
    desktop.xdotool("mousemove", str(x + LINE_FROM[0]), str(y + LINE_FROM[1]))
    desktop.xdotool("mousedown", "1")
    for k in range(1, 9):
        step_x = x + LINE_FROM[0] + k * (LINE_TO[0] - LINE_FROM[0]) // 8
        desktop.xdotool("mousemove", str(step_x), str(y + LINE_FROM[1]))
    desktop.xdotool("mouseup", "1")
    wait_until(lambda: len(relay.requests()) > before, 15, "the phrase's translation request")
    request = relay.requests()[-1]
    if "Your password must contain at least" not in request:
        raise DesktopError(f"the phrase request lacks the line: {request[:400]}")
    time.sleep(1.5)  # three pieces 0.15 s apart, then the popup settles
    desktop.screenshot(screenshot.replace(".png", "-phrase.png"), settle=2.0)
    print("a drag over six words: the phrase translated through the service "
          f"(screenshot {screenshot.replace('.png', '-phrase.png')})")

    desktop.xdotool("windowfocus", "--sync", win)
    desktop.xdotool("key", "space")
    wait_until(lambda: window(desktop, POPUP_TITLE) is None, 10, "the popup hidden by Space")
    wait_until(lambda: screen_digest(desktop, *area) == translated_digest, 10,
               "the translation after Space")
    print("Space: the translation again, the popup hidden")


def run_shot(desktop, relay, page, screenshot):
    os.makedirs(os.path.join(desktop.env["HOME"], "Downloads"), exist_ok=True)
    viewer = subprocess.Popen(["display", "-title", "settings page", "-geometry",
                               f"+{PAGE_AT[0]}+{PAGE_AT[1]}", page], env=desktop.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desktop.processes.append(viewer)
    wait_until(lambda: window(desktop, "^settings page$"), 15, "the page on screen")
    time.sleep(0.5)
    pick_page(desktop)
    wait_until(lambda: window(desktop, WINDOW_TITLE), 15, "the whole-image window")
    wait_until(lambda: relay.requests(), 60, "the translation request")
    request = relay.requests()[-1]
    for line in ("[1] Account settings", "[3] Save changes"):
        if line not in request:
            raise DesktopError(f"the request lacks {line!r}: {request[:400]}")
    print("Super+Alt+T and a drag: the window opened; the request numbers the page's blocks")
    # The image area lies under the 32-point bar, over the picked region.
    x, y = PAGE_AT
    area = (x, y, PAGE_SIZE[0], PAGE_SIZE[1])
    original = screen_digest(desktop, *area)  # the window may still show the original

    def translated():
        return screen_digest(desktop, *area) != original
    wait_until(translated, 30, "the translated picture")
    time.sleep(1.0)  # the final repaint follows the partial ones
    desktop.screenshot(screenshot, settle=3.0)
    shown = screen_digest(desktop, *area)
    print(f"the window shows the repainted page (screenshot {screenshot})")

    win = window(desktop, WINDOW_TITLE)
    desktop.xdotool("windowfocus", "--sync", win)
    desktop.xdotool("key", "space")
    wait_until(lambda: screen_digest(desktop, *area) != shown, 10, "the original after Space")
    desktop.screenshot(screenshot.replace(".png", "-original.png"), settle=2.0)
    desktop.xdotool("key", "space")
    wait_until(lambda: screen_digest(desktop, *area) == shown, 10, "the translation again")
    print("Space: the original, Space again: the translation")
    run_popup(desktop, relay, screenshot, shown)

    # 复制 and 保存 in the bar: the buttons sit at its right end (原图, 复制, 保存, 关闭), 42
    # points apart in the Chinese interface.
    bar_y = y - 16
    width = int(desktop.xdotool("getwindowgeometry", win).split("Geometry: ")[1].split("x")[0])
    save_x = x + width - 66
    copy_x = save_x - 42
    desktop.xdotool("mousemove", str(copy_x), str(bar_y), "click", "1")
    def clipboard_has_image():
        targets = subprocess.run(["xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"],
                                 env=desktop.env, capture_output=True, text=True, timeout=10)
        return "image/png" in targets.stdout
    wait_until(clipboard_has_image, 10, "the translated picture on the clipboard")
    downloads = os.path.join(desktop.env["HOME"], "Downloads")
    desktop.xdotool("mousemove", str(save_x), str(bar_y), "click", "1")
    desktop.xdotool("mousemove", str(save_x), str(bar_y), "click", "1")
    def saved():
        names = sorted(os.listdir(downloads))
        return names if len(names) == 2 else None
    names = wait_until(saved, 10, "two saved pictures")
    if not names or not all(n.startswith("整图翻译-") and n.endswith(".png") for n in names):
        raise DesktopError(f"unexpected saved files: {names}")
    print(f"复制: the picture is on the clipboard; 保存 twice: {names}")
    win = window(desktop, WINDOW_TITLE)
    desktop.xdotool("windowfocus", "--sync", win)
    desktop.xdotool("key", "Escape")
    wait_until(lambda: window(desktop, WINDOW_TITLE) is None, 10, "the window closed by Esc")
    print("Esc: the window closed")

    before = len(relay.requests())
    desktop.xdotool("key", "super+alt+t")
    wait_until(lambda: window(desktop, PICK_TITLE), 10, "the second region pick")
    desktop.xdotool("key", "Escape")
    wait_until(lambda: window(desktop, PICK_TITLE) is None, 10, "the pick cancelled by Esc")
    time.sleep(1.0)
    if window(desktop, WINDOW_TITLE) or len(relay.requests()) != before:
        raise DesktopError("a cancelled pick opened the window or sent a request")
    print("Esc in the pick: nothing opened, nothing sent")

    # The ball: at its first place (20 points from the right edge, its top 220 below the top), a
    # click on it starts the same pick, and it is hidden while the pick is up.
    ball = window(desktop, BALL_TITLE)
    if not ball:
        raise DesktopError("no screenshot ball on screen")
    geometry = desktop.xdotool("getwindowgeometry", ball)
    if "Position: 1220,220" not in geometry:
        raise DesktopError(f"the ball is not at its first place: {geometry}")
    desktop.xdotool("mousemove", "1240", "240", "click", "1")
    wait_until(lambda: window(desktop, PICK_TITLE), 10, "the pick from the ball")
    pick_page(desktop, hot_key=False)
    wait_until(lambda: window(desktop, WINDOW_TITLE), 15, "the window from the ball")
    wait_until(lambda: len(relay.requests()) == before + 1, 60, "the ball's request")
    wait_until(lambda: window(desktop, BALL_TITLE), 10, "the ball back after the pick")
    print("the ball: a click starts the pick, the window opens, the ball comes back")


def main():
    parser = argparse.ArgumentParser()
    for name in ("--prefix", "--textwindow", "--lexicon-tool", "--ai-loopback", "--page"):
        parser.add_argument(name, required=True)
    parser.add_argument("--screenshot", default="image-window.png")
    parser.add_argument("--keep", help="run in this folder and keep it (logs, reports)")
    args = parser.parse_args()
    in_private_bus([os.path.abspath(__file__), *sys.argv[1:]])
    attempt = Attempts("shot")
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="torvik-shot-")
    relay = Relay(args.ai_loopback, folder, translation=REPLY)
    try:
        resources = make_resources(args.prefix, folder, args.lexicon_tool)
        with open(os.path.join(resources, "en_dict.tsv"), "w", encoding="utf-8") as file:
            file.write(DICTIONARY)
        settings = {"cloudBaseURL": relay.url, "uiLanguage": "zh-Hans"}
        with SmallDesktop(args.prefix, args.textwindow, folder=args.keep, resources=resources,
                          settings=settings) as desktop:
            desktop.wait_for_program()
            attempt("hot key, pick, streamed window, Space, copy, save, Esc, ball",
                    lambda: run_shot(desktop, relay, os.path.abspath(args.page),
                                     os.path.abspath(args.screenshot)))
    finally:
        relay.close()
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if attempt.failures else 0


if __name__ == "__main__":
    sys.exit(main())
