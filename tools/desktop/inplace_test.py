#!/usr/bin/python3
"""End-to-end: text selected in a GTK entry is replaced in place by its translation on a lone
Super tap, and the next tap swaps the original back, on a headless desktop (torvik_desktop.py)
with the accessibility bus, TorvikIME over a small lexicon of its own and the AI service's relay
on a loopback port (torvik-ai-loopback).

  inplace_test.py --prefix PREFIX --textwindow PATH --lexicon-tool PATH --ai-loopback PATH
                  [--screenshot FILE]

- A triple click selects the entry's text; the selection bar shows beside it.
- Super: one request to the service; the entry then holds the translation, read back through
  the accessibility service (the entry's own text interface) and through the entry's report.
- Super again: the original text is back, with no further request.
- The clipboard holds what it held before.

Exits 0 when every case passes, 1 when one fails."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from card_test import TRANSLATION, run_with_relay  # noqa: E402
from desktop_test import geometry  # noqa: E402
from selection_test import BAR_TITLE, SelectionDesktop, visible, wait_for_program  # noqa: E402
from torvik_desktop import DesktopError, wait_until  # noqa: E402

TEXT = "Good morning everyone"
CLIPBOARD = "what the user copied"

# Prints the text of every editable text element of the application with the given process id.
ATSPI_READER = r"""
import sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
pid = int(sys.argv[1])
desktop = Atspi.get_desktop(0)
def walk(node, depth):
    if node is None or depth > 12:
        return
    try:
        if node.get_state_set().contains(Atspi.StateType.EDITABLE):
            text = node.get_text_iface()
            if text is not None:
                print(text.get_text(0, text.get_character_count()))
        for i in range(node.get_child_count()):
            walk(node.get_child_at_index(i), depth + 1)
    except Exception:
        return
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is not None and app.get_process_id() == pid:
        walk(app, 0)
"""


def accessible_texts(desktop, pid):
    result = subprocess.run(["/usr/bin/python3", "-c", ATSPI_READER, str(pid)], env=desktop.env,
                            capture_output=True, text=True, timeout=20, check=False)
    return result.stdout.splitlines()


def window_pid(desktop, window):
    return int(desktop.xdotool("getwindowpid", window).strip())


def set_clipboard(desktop, text):
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text, text=True,
                   env=desktop.env, timeout=10, check=True)


def read_clipboard(desktop):
    result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=desktop.env,
                            capture_output=True, text=True, timeout=10, check=False)
    return result.stdout if result.returncode == 0 else None


def expect_text(desktop, field, pid, text, what):
    field.wait_for(text=text, seconds=10)
    wait_until(lambda: text in accessible_texts(desktop, pid), 10,
               f"the accessibility service's text after {what}")


def run_in_place(desktop, relay, screenshot):
    wait_for_program(desktop)
    field = desktop.open_field("gtk", extra_args=["--text", TEXT])
    try:
        pid = window_pid(desktop, field.window)
        set_clipboard(desktop, CLIPBOARD)
        x, y, _w, h = geometry(desktop, field.window)
        desktop.xdotool("mousemove", "--sync", str(x + 120), str(y + h // 2))
        desktop.xdotool("click", "--repeat", "3", "--delay", "80", "1")
        wait_until(lambda: visible(desktop, BAR_TITLE), 5, "the bar beside the selection")
        desktop.screenshot(screenshot.replace(".png", "-selected.png"), settle=0.3)
        requests = len(relay.requests())

        field.key("super")
        wait_until(lambda: len(relay.requests()) == requests + 1, 10, "the translation's request")
        expect_text(desktop, field, pid, TRANSLATION, "the first tap")
        desktop.screenshot(screenshot.replace(".png", "-replaced.png"), settle=0.3)
        print(f"Super: {TEXT!r} → {TRANSLATION!r}, read back through the accessibility service")

        # The pasted text is reported before the next tap looks for it before the caret.
        time.sleep(1.0)
        field.key("super")
        expect_text(desktop, field, pid, TEXT, "the second tap")
        if len(relay.requests()) != requests + 1:
            raise DesktopError("swapping back sent another request")
        time.sleep(0.6)
        if read_clipboard(desktop) != CLIPBOARD:
            raise DesktopError(f"the clipboard holds {read_clipboard(desktop)!r}")
        desktop.screenshot(screenshot.replace(".png", "-swapped-back.png"), settle=0.3)
        print(f"Super again: back to {TEXT!r}; one request; the clipboard as it was")
    finally:
        field.close()


def main():
    return run_with_relay(
        __file__, "inplace", "in-place.png",
        lambda url: {"cloudBaseURL": url, "selectionTranslate": True},
        [("a GTK entry's selection replaced by its translation and swapped back", run_in_place)],
        desktop_class=SelectionDesktop)


if __name__ == "__main__":
    sys.exit(main())
