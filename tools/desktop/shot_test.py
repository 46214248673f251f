#!/usr/bin/python3
"""End-to-end: the input method's own screenshot translation on a headless desktop
(torvik_desktop.py) with the AI service on a loopback port (torvik-ai-loopback), which streams a
numbered translation of the page it is shown.

  shot_test.py --prefix PREFIX --textwindow PATH --lexicon-tool PATH --ai-loopback PATH
               --page PNG [--screenshot FILE] [--keep DIR]

- A window shows a settings page with known English text. Super+Alt+T (through xdotool) brings
  up the region pick over a frozen screen; a drag with xdotool over the page picks it; the
  region's recognised text is translated in the translate card under the pointer (screenshot;
  the request carries the page's text).
- The screenshot ball at its first place: a click starts the same pick; the whole-image window
  opens over the picked region and shows the page repainted with the streamed translation
  (screenshot); the request holds the page's numbered English blocks; the ball comes back.
- Space shows the original and Space again the translation (screenshots differ and come back);
  on the original a click on "Account" shows the word popup below it with the dictionary's
  meaning (screenshot), a drag over a line of six words shows that phrase translated through the
  service, and Space hides the popup;
  复制 puts the picture on the clipboard; 保存 twice writes two files into ~/Downloads, the second
  under its own name; Esc closes the window.
- Esc during a pick cancels it: no card, no window, no request.
- A capture file another tool saves into ~/Pictures/Screenshots brings up the screenshot bar at
  the pointer (screenshot); 翻译 opens the card with the file's text translated, 提取文字 the card
  with its text, 整图翻译 the whole-image window, 问 AI the companion app's Ask window.
- With the ball switched off, Super+Alt+T while a card lies over another program's window: the
  pick's frozen screen shows that window where the card was.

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
from ask_test import zefra_pids  # noqa: E402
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
CARD_TITLE = "^torvik-translate-card$"
BAR_TITLE = "^torvik-screenshot-bar$"
ASK_TITLE = "^Zefra$"
# The bar's buttons' centres as fractions of its width in the Chinese interface: 翻译, 整图翻译,
# 提取文字, 总结, 问 AI, the cross.
BAR_BUTTONS = {"translate": 0.146, "image": 0.32, "extract": 0.53, "summary": 0.706,
               "ask": 0.845, "close": 0.953}
# The watch stays quiet for 3 s after an own capture.
OWN_CAPTURE_QUIET = 3.5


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


def close_card(desktop):
    card = window(desktop, CARD_TITLE)
    if card:
        desktop.xdotool("mousemove", "20", "780", "click", "1")
        wait_until(lambda: window(desktop, CARD_TITLE) is None, 10, "the card closed")


def region_to_card(desktop, relay, screenshot):
    before = len(relay.requests())
    pick_page(desktop)
    wait_until(lambda: window(desktop, CARD_TITLE), 15, "the translate card")
    wait_until(lambda: len(relay.requests()) > before, 60, "the card's translation request")
    request = relay.requests()[-1]
    for words in ("Account settings", "Save changes"):
        if words not in request:
            raise DesktopError(f"the card's request lacks {words!r}: {request[:400]}")
    if window(desktop, WINDOW_TITLE):
        raise DesktopError("the hot key opened the whole-image window")
    time.sleep(1.0)
    desktop.screenshot(screenshot.replace(".png", "-card.png"), settle=2.0)
    # Under the pointer, where the drag ended.
    x, y, _w, _h = geometry(desktop, window(desktop, CARD_TITLE))
    end = (PAGE_AT[0] + PAGE_SIZE[0], PAGE_AT[1] + PAGE_SIZE[1])
    if abs(x - end[0]) > 40 and y < end[1] - 400:
        raise DesktopError(f"the card is not at the pointer: {x},{y}")
    print("Super+Alt+T and a drag: the region's text translated in the card at the pointer")
    close_card(desktop)


def whole_image_window(desktop, relay, screenshot):
    os.makedirs(os.path.join(desktop.env["HOME"], "Downloads"), exist_ok=True)
    # The ball: at its first place (20 points from the right edge, its top 220 below the top), a
    # click on it starts the pick, and it is hidden while the pick is up.
    ball = window(desktop, BALL_TITLE)
    if not ball:
        raise DesktopError("no screenshot ball on screen")
    geometry_text = desktop.xdotool("getwindowgeometry", ball)
    if "Position: 1220,220" not in geometry_text:
        raise DesktopError(f"the ball is not at its first place: {geometry_text}")
    before = len(relay.requests())
    desktop.xdotool("mousemove", "1240", "240", "click", "1")
    wait_until(lambda: window(desktop, PICK_TITLE), 10, "the pick from the ball")
    pick_page(desktop, hot_key=False)
    wait_until(lambda: window(desktop, WINDOW_TITLE), 15, "the whole-image window")
    wait_until(lambda: len(relay.requests()) > before, 60, "the translation request")
    request = relay.requests()[-1]
    for line in ("[1] Account settings", "[3] Save changes"):
        if line not in request:
            raise DesktopError(f"the request lacks {line!r}: {request[:400]}")
    wait_until(lambda: window(desktop, BALL_TITLE), 10, "the ball back after the pick")
    print("the ball and a drag: the window opened; the request numbers the page's blocks; "
          "the ball came back")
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

    # 复制 and 保存 in the bar: the buttons sit at its right end (看原图, 复制, 保存, the close
    # cross), each a symbol and its title; in the Chinese interface 保存's middle is 62 points in
    # from the window's right edge and 复制's 47 points left of it.
    bar_y = y - 16
    width = int(desktop.xdotool("getwindowgeometry", win).split("Geometry: ")[1].split("x")[0])
    save_x = x + width - 62
    copy_x = save_x - 47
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
    close_image_window(desktop)
    print("Esc: the window closed")


def close_image_window(desktop):
    win = window(desktop, WINDOW_TITLE)
    desktop.xdotool("windowfocus", "--sync", win)
    desktop.xdotool("key", "Escape")
    wait_until(lambda: window(desktop, WINDOW_TITLE) is None, 10, "the window closed by Esc")


def cancelled_pick(desktop, relay):
    before = len(relay.requests())
    desktop.xdotool("key", "super+alt+t")
    wait_until(lambda: window(desktop, PICK_TITLE), 10, "the region pick")
    desktop.xdotool("key", "Escape")
    wait_until(lambda: window(desktop, PICK_TITLE) is None, 10, "the pick cancelled by Esc")
    time.sleep(1.0)
    if (window(desktop, WINDOW_TITLE) or window(desktop, CARD_TITLE)
            or len(relay.requests()) != before):
        raise DesktopError("a cancelled pick opened a window or sent a request")
    print("Esc in the pick: nothing opened, nothing sent")


FILE_TEXT = "Delete the old backups"


def file_page(folder):
    """A small picture of FILE_TEXT in the CJK font, unlike the page the picks read (the card's
    translations are cached by their text)."""
    font = subprocess.run(["fc-match", "-f", "%{file}", "Noto Sans CJK SC"], check=True,
                          capture_output=True, text=True, timeout=10).stdout
    path = os.path.join(folder, "file-page.png")
    subprocess.run(["convert", "-size", "520x120", "xc:white", "-font", font, "-pointsize", "30",
                    "-fill", "black", "-annotate", "+24+70", FILE_TEXT, path], check=True,
                   timeout=30)
    return path


class CaptureFiles:
    """Capture files as another tool saves them: written beside, then moved into
    ~/Pictures/Screenshots whole."""

    def __init__(self, desktop, page):
        self.desktop = desktop
        self.page = page
        self.count = 0
        self.folder = os.path.join(desktop.env["HOME"], "Pictures", "Screenshots")

    def save(self, pointer=(300, 520)):
        """A new capture file with the pointer at `pointer`; the bar's window id once it shows."""
        self.desktop.xdotool("mousemove", str(pointer[0]), str(pointer[1]))
        os.makedirs(self.folder, exist_ok=True)
        time.sleep(0.3)  # a new folder is watched once the watch has seen it made
        self.count += 1
        staged = os.path.join(self.folder, f".partial-{self.count}")
        shutil.copyfile(self.page, staged)
        os.rename(staged, os.path.join(self.folder, f"Screenshot {self.count}.png"))
        return wait_until(lambda: window(self.desktop, BAR_TITLE), 15, "the screenshot bar")


def press(desktop, bar, button):
    x, y, w, h = geometry(desktop, bar)
    desktop.xdotool("mousemove", str(x + int(w * BAR_BUTTONS[button])), str(y + h // 2),
                    "click", "1")


def bar_actions(desktop, relay, screenshot, prefix, folder):
    time.sleep(OWN_CAPTURE_QUIET)
    files = CaptureFiles(desktop, file_page(folder))
    bar = files.save()
    x, y, w, h = geometry(desktop, bar)
    if not (280 <= x <= 320 and 520 < y <= 560):
        raise DesktopError(f"the bar is not below the pointer: {x},{y} {w}x{h}")
    desktop.screenshot(screenshot.replace(".png", "-bar.png"), settle=2.0)
    print(f"a new capture file: the bar shows below the pointer ({w}x{h} at {x},{y})")

    before = len(relay.requests())
    press(desktop, bar, "translate")
    wait_until(lambda: window(desktop, CARD_TITLE), 30, "the card from 翻译")
    wait_until(lambda: len(relay.requests()) > before, 60, "the card's request from 翻译")
    if FILE_TEXT not in relay.requests()[-1]:
        raise DesktopError(f"翻译 sent {relay.requests()[-1][:300]}")
    if window(desktop, BAR_TITLE):
        raise DesktopError("the bar stayed after 翻译")
    time.sleep(1.0)
    desktop.screenshot(screenshot.replace(".png", "-bar-card.png"), settle=2.0)
    print("翻译: the card translates the file's text, the bar went")
    close_card(desktop)

    bar = files.save()
    before = len(relay.requests())
    press(desktop, bar, "extract")
    wait_until(lambda: window(desktop, CARD_TITLE), 30, "the card from 提取文字")
    time.sleep(1.5)
    desktop.screenshot(screenshot.replace(".png", "-bar-extract.png"), settle=2.0)
    if len(relay.requests()) != before:
        raise DesktopError("提取文字 sent a request")
    print("提取文字: the card shows the text, nothing sent")
    close_card(desktop)

    bar = files.save()
    before = len(relay.requests())
    press(desktop, bar, "image")
    wait_until(lambda: window(desktop, WINDOW_TITLE), 30, "the window from 整图翻译")
    wait_until(lambda: len(relay.requests()) > before, 60, "the request from 整图翻译")
    if f"[1] {FILE_TEXT}" not in relay.requests()[-1]:
        raise DesktopError(f"整图翻译 sent {relay.requests()[-1][:300]}")
    print("整图翻译: the whole-image window opens on the file")
    close_image_window(desktop)

    bar = files.save()
    program = os.path.join(prefix, "bin", "Zefra")
    press(desktop, bar, "ask")
    ask = wait_until(lambda: window(desktop, ASK_TITLE), 30, "the Ask window from 问 AI")
    pid = int(desktop.xdotool("getwindowpid", ask))
    if os.readlink(f"/proc/{pid}/exe") != program:
        raise DesktopError(f"the Ask window belongs to process {pid}")
    with open(f"/proc/{pid}/cmdline", "rb") as file:
        arguments = file.read().split(b"\0")
    url = next((a.decode() for a in arguments if a.startswith(b"zefra-ime://ask")), "")
    if "src=shot" not in url or FILE_TEXT.replace(" ", "%20") not in url:
        raise DesktopError(f"the Ask window was opened with {url[:300]}")
    time.sleep(3.0)
    desktop.screenshot(screenshot.replace(".png", "-bar-ask.png"), settle=3.0)
    if not window(desktop, ASK_TITLE):
        raise DesktopError("the Ask window went away by itself")
    print("问 AI: the companion app's Ask window asks about the file's text")
    for zefra in zefra_pids(program, desktop.env["DISPLAY"]):
        os.kill(zefra, 15)

    bar = files.save()
    press(desktop, bar, "close")
    wait_until(lambda: window(desktop, BAR_TITLE) is None, 10, "the bar closed by its cross")
    print("the cross: the bar went")


def card_left_out_of_the_pick(desktop, settings):
    """With the ball switched off (nothing else of ours on screen to wait for), Super+Alt+T while
    a card lies over another program's window, which redraws what the card uncovers itself: the
    pick's frozen screen shows that window where the card was, as a second pick does (with
    nothing of ours to hide)."""
    desktop.write_settings({**settings, "screenshotBall": False})
    ready = desktop.restart_program()
    # A window that redraws what the card uncovers 30 ms after the X server asks; until then the
    # screen still shows the card there.
    field = desktop.open_field("qt", composing=False,
                               extra_args=["--multiline", "--slow-redraw", "30"])
    desktop.wait_for_program(after=ready)
    try:
        time.sleep(1.0)
        if window(desktop, BALL_TITLE):
            raise DesktopError("the ball shows although it is switched off")
        # A region of the field: the card opens below the pointer, over the field.
        desktop.xdotool("key", "super+alt+t")
        wait_until(lambda: window(desktop, PICK_TITLE), 10, "the region pick")
        desktop.xdotool("mousemove", "200", "100")
        desktop.xdotool("mousedown", "1")
        desktop.xdotool("mousemove", "300", "130")
        desktop.xdotool("mousemove", "400", "150")
        desktop.xdotool("mouseup", "1")
        card = wait_until(lambda: window(desktop, CARD_TITLE), 15, "the translate card")
        time.sleep(1.5)  # nothing to read there: the card settles on its failure
        area = geometry(desktop, card)

        def frozen_where_the_card_was():
            desktop.xdotool("key", "super+alt+t")
            wait_until(lambda: window(desktop, PICK_TITLE), 10, "the region pick")
            time.sleep(0.5)  # the overlay painted
            digest = screen_digest(desktop, *area)
            desktop.xdotool("key", "Escape")
            wait_until(lambda: window(desktop, PICK_TITLE) is None, 10,
                       "the pick cancelled by Esc")
            return digest
        over_the_card = frozen_where_the_card_was()
        if window(desktop, CARD_TITLE):
            raise DesktopError("the card stayed open for the pick")
        if over_the_card != frozen_where_the_card_was():
            raise DesktopError("the pick's frozen screen still showed the card it closed")
    finally:
        field.close()
    print("the ball off, Super+Alt+T over a card: the frozen screen shows the window under it")


def run_shot(desktop, relay, page, screenshot, prefix, folder, settings):
    viewer = subprocess.Popen(["display", "-title", "settings page", "-geometry",
                               f"+{PAGE_AT[0]}+{PAGE_AT[1]}", page], env=desktop.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desktop.processes.append(viewer)
    wait_until(lambda: window(desktop, "^settings page$"), 15, "the page on screen")
    time.sleep(0.5)
    region_to_card(desktop, relay, screenshot)
    whole_image_window(desktop, relay, screenshot)
    cancelled_pick(desktop, relay)
    bar_actions(desktop, relay, screenshot, prefix, folder)
    card_left_out_of_the_pick(desktop, settings)


class ShotDesktop(SmallDesktop):
    """The desktop with a pictures folder, as a user's home has one; the Ask window's web view
    runs without Chromium's sandbox, which refuses to start as root (the tests only)."""

    def _start_fcitx(self):
        os.makedirs(os.path.join(self.env["HOME"], "Pictures"), exist_ok=True)
        self.env["QTWEBENGINE_CHROMIUM_FLAGS"] = "--no-sandbox --disable-gpu"
        super()._start_fcitx()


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
        with ShotDesktop(args.prefix, args.textwindow, folder=args.keep, resources=resources,
                         settings=settings) as desktop:
            desktop.wait_for_program()
            attempt("hot key to the card; ball, streamed window, Space, copy, save, Esc; the bar",
                    lambda: run_shot(desktop, relay, os.path.abspath(args.page),
                                     os.path.abspath(args.screenshot), args.prefix, folder,
                                     settings))
    finally:
        relay.close()
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if attempt.failures else 0


if __name__ == "__main__":
    sys.exit(main())
