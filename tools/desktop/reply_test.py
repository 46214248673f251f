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

import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bar_test import SmallDesktop, make_resources  # noqa: E402
from card_test import Relay  # noqa: E402
from torvik_desktop import Attempts, DesktopError, in_private_bus, wait_until  # noqa: E402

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
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--textwindow", required=True)
    parser.add_argument("--lexicon-tool", required=True)
    parser.add_argument("--ai-loopback", required=True)
    parser.add_argument("--screenshot", default="reply-panel.png")
    parser.add_argument("--keep", help="run in this folder and keep it (logs, reports)")
    args = parser.parse_args()
    in_private_bus([os.path.abspath(__file__), *sys.argv[1:]])
    attempt = Attempts("reply")
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="torvik-reply-")
    relay = Relay(args.ai_loopback, folder)
    try:
        resources = make_resources(args.prefix, folder, args.lexicon_tool)
        settings = {"cloudBaseURL": relay.url, "replyAutoFill": True, "replyContextMode": 0,
                    "uiLanguage": "zh-Hans"}
        with SmallDesktop(args.prefix, args.textwindow, folder=args.keep, resources=resources,
                          settings=settings) as desktop:
            attempt("Control-Shift-R, streamed replies, fill-in, swap, undo, close",
                    lambda: run_panel(desktop, relay, os.path.abspath(args.screenshot)))
    finally:
        relay.close()
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if attempt.failures else 0


if __name__ == "__main__":
    sys.exit(main())
