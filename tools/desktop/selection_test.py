#!/usr/bin/python3
"""End-to-end: the selection bar beside text selected in other applications, on a headless
desktop (torvik_desktop.py) with the accessibility bus, TorvikIME over a small lexicon of its own
and the AI service's relay on a loopback port (torvik-ai-loopback).

  selection_test.py --prefix PREFIX --textwindow PATH --lexicon-tool PATH --ai-loopback PATH
                    [--screenshot FILE]

- A word double-clicked, and words dragged over, in a Qt text edit and in a GTK text view: the
  bar shows within 0.25 s plus a margin, beside the pointer, and the log says the accessibility
  service judged the field editable; the screenshot shows it.
- The bar's translate button sends the dragged words to the loopback service and opens the
  translate card with its translation (the screenshot shows it); the bar goes.
- A password field's selection shows no bar; a drag on the bar itself reads nothing.
- A GTK text view that tells neither the accessibility bus nor PRIMARY: the pending bar, whose
  translate button copies the selection out with Control-C and puts the user's clipboard back;
  with a terminal's WM_CLASS no bar and no Control-C.

Exits 0 when every case passes, 1 when one fails."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bar_test import SmallDesktop  # noqa: E402
from card_test import run_with_relay  # noqa: E402
from desktop_test import geometry  # noqa: E402
from torvik_desktop import DesktopError, wait_until  # noqa: E402

TEXT = "Selection makes the bar appear beside the words"
BAR_TITLE = "^torvik-selection-bar$"
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
CHECK_LINE = "选中翻译 可替换="


def visible(desktop, title):
    try:
        out = desktop.xdotool("search", "--onlyvisible", "--name", title)
    except DesktopError:
        return None
    ids = out.split()
    return ids[0] if ids else None


def card_window(desktop, bar):
    """A window of TorvikIME's other than the bar, shown and of a card's size, or None."""
    try:
        ids = desktop.xdotool("search", "--onlyvisible", "--class", "^TorvikIME$").split()
    except DesktopError:
        return None
    for window in ids:
        if window == bar:
            continue
        _x, _y, width, height = geometry(desktop, window)
        if width > 150 and height > 60:
            return window
    return None


def checks(desktop):
    return sum(CHECK_LINE in line for line in desktop.log_lines())


class SelectionDesktop(SmallDesktop):
    """The small desktop with the accessibility bus up before the input method starts, and
    toolkits told to serve it."""

    def _start_fcitx(self):
        if not os.path.exists(LAUNCHER):
            raise DesktopError("at-spi-bus-launcher is not installed (at-spi2-core)")
        self.processes.append(subprocess.Popen(
            [LAUNCHER, "--launch-immediately", "--a11y=1"], env=self.env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_until(lambda: self.has_owner("org.a11y.Bus"), 10, "the accessibility bus")
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.env.pop("NO_AT_BRIDGE", None)
        super()._start_fcitx()


def wait_for_program(desktop):
    """TorvikIME listening on the accessibility bus: it learns of the focus from the bus's
    events, so a field is opened only once it runs."""
    wait_until(lambda: desktop.log_has("选中翻译：开始看选中的文字"), 60, "the selection watcher")


def open_text(desktop, kind):
    wait_for_program(desktop)
    extra = ["--multiline"] if kind == "qt" else ["--textview"]
    field = desktop.open_field(kind, composing=False, extra_args=[*extra, "--text", TEXT])
    time.sleep(0.5)
    return field


def select(desktop, field, how):
    x, y, _w, _h = geometry(desktop, field.window)
    # The first line's second word ("makes"), 20-point text from the edit's top-left.
    word_x, word_y = x + 170, y + 24
    desktop.xdotool("mousemove", "--sync", str(word_x), str(word_y))
    started = time.monotonic()
    if how == "double-click":
        desktop.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        end_x = word_x
    else:
        # A press on the selection would drag it away: the text is deselected first, by a click
        # below the text long enough before to start no double click.
        desktop.xdotool("mousemove", "--sync", str(word_x), str(word_y + 150))
        desktop.xdotool("click", "1")
        time.sleep(0.6)
        desktop.xdotool("mousemove", "--sync", str(word_x), str(word_y))
        started = time.monotonic()
        desktop.xdotool("mousedown", "1")
        desktop.xdotool("mousemove", "--sync", str(word_x + 160), str(word_y))
        desktop.xdotool("mouseup", "1")
        end_x = word_x + 160
    return started, end_x, word_y


def run_bar(desktop, relay, screenshot, kind):
    field = open_text(desktop, kind)
    try:
        for how in ("double-click", "drag"):
            before = checks(desktop)
            started, end_x, end_y = select(desktop, field, how)
            bar = wait_until(lambda: visible(desktop, BAR_TITLE), 5, f"the bar after a {how}")
            elapsed = time.monotonic() - started
            bar_x, bar_y, bar_w, bar_h = geometry(desktop, bar)
            print(f"{kind} {how}: bar {bar_w}x{bar_h} at ({bar_x},{bar_y}) {elapsed:.2f} s "
                  f"after the gesture; pointer ({end_x},{end_y})")
            if not (abs(bar_x - (end_x + 8)) <= 12 and 0 <= bar_y - end_y <= 40):
                raise DesktopError(f"the bar at ({bar_x},{bar_y}) is not beside the pointer")
            if elapsed > 0.25 + 1.0:
                raise DesktopError(f"the bar took {elapsed:.2f} s")
            lines = [line for line in desktop.log_lines() if CHECK_LINE in line][before:]
            if not lines or "辅助功能：能改" not in lines[-1]:
                raise DesktopError(f"the field was not judged editable: {lines}")
            sources = [line for line in desktop.log_lines()
                       if "选中：辅助功能读到" in line or "选中：PRIMARY 读到" in line]
            print(f"  read: {sources[-1].split('选中：')[-1] if sources else 'nothing logged'}")
            if how == "double-click":
                desktop.screenshot(screenshot.replace(".png", f"-{kind}.png"), settle=0.5)
                # A drag on the bar itself is the bar's own: nothing is read.
                before = checks(desktop)
                desktop.xdotool("mousemove", "--sync", str(bar_x + bar_w - 6), str(bar_y + 3))
                desktop.xdotool("mousedown", "1")
                desktop.xdotool("mousemove", "--sync", str(bar_x + bar_w + 40), str(bar_y + 3))
                desktop.xdotool("mouseup", "1")
                time.sleep(0.6)
                if checks(desktop) != before:
                    raise DesktopError("a drag on the bar was read as a selection")
                # Any key hides the bar.
                desktop.xdotool("key", "shift")
            else:
                run_translate(desktop, relay, bar, screenshot.replace(".png", f"-{kind}-card.png"),
                              "the bar")
        print(f"{kind}: the bar beside both selections; a drag on it read nothing")
    finally:
        field.close()


def run_translate(desktop, relay, bar, screenshot, selected):
    bar_x, bar_y, _w, bar_h = geometry(desktop, bar)
    requests = len(relay.requests())
    desktop.xdotool("mousemove", "--sync", str(bar_x + 24), str(bar_y + bar_h // 2))
    started = time.monotonic()
    desktop.xdotool("click", "1")
    wait_until(lambda: visible(desktop, BAR_TITLE) is None, 5, "the bar gone after translate")
    wait_until(lambda: len(relay.requests()) > requests, 5, "the translation request")
    sent = relay.requests()[-1]
    if selected not in sent:
        raise DesktopError(f"the request does not carry the selection: {sent}")
    elapsed = time.monotonic() - started
    card = wait_until(lambda: card_window(desktop, bar), 5, "the translate card")
    # The loopback stream takes three pieces 0.15 s apart; the card has settled after it.
    time.sleep(1.0)
    desktop.screenshot(screenshot, settle=2.0)
    card_x, card_y, card_w, card_h = geometry(desktop, card)
    if not (abs(card_x - bar_x) <= 12 and card_y >= bar_y + bar_h):
        raise DesktopError(f"the card at ({card_x},{card_y}) is not below the bar")
    print(f"translate pressed: the bar went, the request with the selection {elapsed:.2f} s "
          f"after the click; the card {card_w}x{card_h} at ({card_x},{card_y}): {screenshot}")


def clipboard(desktop, text=None):
    """The CLIPBOARD's text, after setting it to `text` when given (xclip keeps serving it)."""
    if text is not None:
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text, text=True,
                       env=desktop.env, check=True, timeout=10)
        time.sleep(0.2)
    result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=desktop.env,
                            capture_output=True, text=True, timeout=10, check=False)
    return result.stdout


def run_hidden_selection(desktop, relay, _screenshot, window_class):
    """A text view that tells neither the accessibility bus nor PRIMARY what is selected: the
    pending bar, whose translate button copies the selection out with Control-C and puts the
    user's clipboard back; never in a terminal-like window."""
    wait_for_program(desktop)
    extra = ["--textview", "--no-primary", "--no-accessibility", "--text", TEXT]
    if window_class:
        extra += ["--window-class", window_class]
    field = desktop.open_field("gtk", composing=False, extra_args=extra)
    try:
        time.sleep(0.5)
        clipboard(desktop, "the user's own clip")
        before = checks(desktop)
        select(desktop, field, "double-click")
        wait_until(lambda: checks(desktop) > before, 5, "the selection check")
        time.sleep(0.6)
        bar = visible(desktop, BAR_TITLE)
        if window_class:
            if bar:
                raise DesktopError("a pending bar showed in a terminal-like window")
            if not desktop.log_has("前台是终端"):
                raise DesktopError("the terminal was not told")
            print(f"WM_CLASS {window_class}: no pending bar, no Control-C")
            return
        if not bar:
            raise DesktopError("no pending bar for a selection nobody tells")
        if desktop.log_lines()[-1:] and "读到" in "".join(desktop.log_lines()[-3:]):
            raise DesktopError("the selection was read, not left pending")
        requests = len(relay.requests())
        bar_x, bar_y, _w, bar_h = geometry(desktop, bar)
        desktop.xdotool("mousemove", "--sync", str(bar_x + 24), str(bar_y + bar_h // 2))
        desktop.xdotool("click", "1")
        wait_until(lambda: len(relay.requests()) > requests, 5, "the translation request")
        if "makes" not in relay.requests()[-1]:
            raise DesktopError(f"the copied selection was not sent: {relay.requests()[-1]}")
        wait_until(lambda: clipboard(desktop) == "the user's own clip", 5,
                   "the user's clipboard back")
        if not desktop.log_has("选中取字：点了小条才复制"):
            raise DesktopError("the text did not come from the copy")
        print("pending bar: the translate button copied the word out with Control-C, sent it, "
              "and the user's clipboard is back")
    finally:
        field.close()


def run_password(desktop, _relay, _screenshot):
    wait_for_program(desktop)
    field = desktop.open_field("qt", password=True, composing=False,
                               extra_args=["--text", "hunter2secret"])
    try:
        x, y, _w, _h = geometry(desktop, field.window)
        desktop.xdotool("mousemove", "--sync", str(x + 60), str(y + 30))
        desktop.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        time.sleep(1.0)
        if visible(desktop, BAR_TITLE):
            raise DesktopError("the bar showed for a password field")
        print("password field: no bar")
    finally:
        field.close()


def main():
    return run_with_relay(
        __file__, "selection", "selection-bar.png",
        lambda url: {"cloudBaseURL": url, "selectionTranslate": True},
        [("Qt text edit", lambda d, r, s: run_bar(d, r, s, "qt")),
         ("GTK text view", lambda d, r, s: run_bar(d, r, s, "gtk")),
         ("password field", run_password),
         ("hidden selection: Control-C", lambda d, r, s: run_hidden_selection(d, r, s, None)),
         ("hidden selection in a terminal-like window",
          lambda d, r, s: run_hidden_selection(d, r, s, "XTerm"))],
        desktop_class=SelectionDesktop)


if __name__ == "__main__":
    sys.exit(main())
