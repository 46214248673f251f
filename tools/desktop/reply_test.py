#!/usr/bin/python3
"""End-to-end: the chat reply panel on a headless desktop (torvik_desktop.py) with TorvikIME over
a small lexicon of its own and the AI service on a loopback port (torvik-ai-loopback), which
streams three replies.

  reply_test.py --prefix PREFIX --textwindow PATH --lexicon-tool PATH --ai-loopback PATH
                [--screenshot FILE] [--keep DIR]

- A message typed into a Qt field, then Control-Shift-R: the panel shows over the field with the
  streamed replies, the first filled in place of the message (screenshot); 3 swaps the third in
  and the strip stays; Escape puts the typed message back; an arrow key closes the panel.

Exits 0 when every case passes, 1 when one fails."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from card_test import run_with_relay  # noqa: E402
from torvik_desktop import DesktopError, wait_until  # noqa: E402

REPLIES = ["好的，明天见", "几点到？", "收到，路上小心"]
PANEL_TITLE = "^Torvik reply$"


def panel_window(desktop):
    try:
        ids = desktop.xdotool("search", "--onlyvisible", "--name", PANEL_TITLE).split()
    except DesktopError:
        return None
    return ids[0] if ids else None


def run_panel(desktop, relay, screenshot):
    field = desktop.open_field("qt")
    try:
        field.type("nihao")
        wait_until(lambda: field.preedit(), 10, "the preedit")
        field.key("space")
        field.wait_for(text="你好", preedit="", seconds=10)
        before = len(relay.requests())
        field.key("ctrl+shift+r")
        wait_until(lambda: panel_window(desktop), 10, "the reply panel")
        wait_until(lambda: len(relay.requests()) == before + 1, 10, "one reply request")
        if "你好" not in relay.requests()[-1]:
            raise DesktopError(f"the request lacks the message: {relay.requests()[-1][:300]}")
        # The first reply takes the typed message's place once it has streamed in.
        field.wait_for(text=REPLIES[0], seconds=10)
        time.sleep(1.0)  # the other replies stream in 0.15 s apart
        desktop.screenshot(screenshot, settle=2.0)
        print(f"Control-Shift-R: panel shown, {REPLIES[0]!r} filled in place of 你好")

        field.key("3")
        field.wait_for(text=REPLIES[2], seconds=5)
        if not panel_window(desktop):
            raise DesktopError("3 in the strip closed the panel")
        print(f"3: {REPLIES[2]!r} swapped in, the strip stays")

        field.key("Escape")
        field.wait_for(text="你好", seconds=5)
        wait_until(lambda: panel_window(desktop) is None, 5, "the panel closed by Escape")
        print("Escape: the typed message is back, the panel closed")

        field.key("ctrl+shift+r")
        wait_until(lambda: panel_window(desktop), 10, "the reply panel again")
        field.wait_for(text=REPLIES[0], seconds=10)
        field.key("Left")
        wait_until(lambda: panel_window(desktop) is None, 5, "the panel closed by an arrow")
        print("an arrow key closes the panel and goes on to the field")
    finally:
        field.close()


def main():
    return run_with_relay(
        __file__, "reply", "reply-panel.png",
        lambda url: {"cloudBaseURL": url, "replyAutoFill": True, "replyContextMode": 0,
                     "uiLanguage": "zh-Hans"},
        [("Control-Shift-R, streamed replies, fill-in, swap, undo, close", run_panel)])


if __name__ == "__main__":
    sys.exit(main())
