#!/usr/bin/python3
"""End-to-end: the reply bubble over the empty input box of a chat application on a headless
desktop (torvik_desktop.py) with TorvikIME over a small lexicon and the AI service on a loopback
port (torvik-ai-loopback). The chat application is a Qt window shaped like one (messages above,
the field at the bottom), named a chat application in the settings.

  bubble_test.py --prefix PREFIX --textwindow PATH --lexicon-tool PATH --ai-loopback PATH
                 [--screenshot FILE] [--keep DIR]

- Text in the box: no bubble; the box emptied: the bubble floats just above the caret
  (screenshot).
- A key typed hides it; with the box empty again it comes back.
- Escape keeps it away until another key.
- A click on it opens the reply panel, with one request to the service.

Exits 0 when every case passes, 1 when one fails."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from card_test import run_with_relay  # noqa: E402
from desktop_test import geometry  # noqa: E402
from torvik_desktop import DesktopError, wait_until  # noqa: E402

BUBBLE_TITLE = "^Torvik reply bubble$"
PANEL_TITLE = "^Torvik reply$"


def visible(desktop, title):
    try:
        ids = desktop.xdotool("search", "--onlyvisible", "--name", title).split()
    except DesktopError:
        return None
    return ids[0] if ids else None


def run_bubble(desktop, relay, screenshot):
    field = desktop.open_field("qt", extra_args=["--chat"])
    try:
        # A digit goes in as typed; with text in the box no bubble shows. (Qt tells the input
        # method the box's text only from the second key on; until then the letter typed to find
        # the input method counts as a draft that may still sit in the box.)
        field.key("1")
        field.wait_for(text="1", seconds=5)
        time.sleep(1.5)
        if visible(desktop, BUBBLE_TITLE):
            raise DesktopError("the bubble shows over a box with text")
        field.key("BackSpace")
        field.wait_for(text="", seconds=5)
        bubble = wait_until(lambda: visible(desktop, BUBBLE_TITLE), 10, "the bubble")
        _, field_y, _, field_height = geometry(desktop, field.window)
        bubble_x, bubble_y, bubble_width, bubble_height = geometry(desktop, bubble)
        # The field sits at the bottom of its 420-point window; the bubble just above its caret.
        if not field_y + field_height - 120 < bubble_y + bubble_height < field_y + field_height:
            raise DesktopError(f"the bubble at y={bubble_y} h={bubble_height} is not just above "
                               f"the field's box (window y={field_y} h={field_height})")
        desktop.screenshot(screenshot, settle=2.0)
        print(f"the empty chat box: the bubble at {bubble_x},{bubble_y} "
              f"{bubble_width}x{bubble_height} above the caret, none while the box held text")

        field.key("2")
        wait_until(lambda: visible(desktop, BUBBLE_TITLE) is None, 5, "the bubble hidden by a key")
        field.wait_for(text="2", seconds=5)
        field.key("BackSpace")
        field.wait_for(text="", seconds=5)
        wait_until(lambda: visible(desktop, BUBBLE_TITLE), 10, "the bubble back over the empty box")
        print("a key hides the bubble; the box empty again brings it back")

        field.key("Escape")
        wait_until(lambda: visible(desktop, BUBBLE_TITLE) is None, 5, "the bubble hidden by Escape")
        time.sleep(1.5)
        if visible(desktop, BUBBLE_TITLE):
            raise DesktopError("the bubble came back after Escape")
        field.key("Left")
        wait_until(lambda: visible(desktop, BUBBLE_TITLE), 10, "the bubble after another key")
        print("Escape keeps the bubble away until another key")

        bubble = visible(desktop, BUBBLE_TITLE)
        bubble_x, bubble_y, bubble_width, bubble_height = geometry(desktop, bubble)
        before = len(relay.requests())
        desktop.xdotool("mousemove", str(bubble_x + bubble_width // 2),
                        str(bubble_y + bubble_height // 2), "click", "1")
        wait_until(lambda: visible(desktop, PANEL_TITLE), 10, "the reply panel")
        wait_until(lambda: len(relay.requests()) > before, 15, "a reply request")
        if visible(desktop, BUBBLE_TITLE):
            raise DesktopError("the bubble stayed over the open reply panel")
        print("a click on the bubble opens the reply panel and asks for replies")
    finally:
        field.close()


def main():
    return run_with_relay(
        __file__, "bubble", "reply-bubble.png",
        lambda url: {"cloudBaseURL": url, "chatApps": ["torvik-textwindow"],
                     "replyContextMode": 1, "replyBubble": True, "replyBubbleInChat": True,
                     "uiLanguage": "zh-Hans"},
        [("the bubble over an empty chat box: shown, hidden by typing and Escape, tapped",
          run_bubble)])


if __name__ == "__main__":
    sys.exit(main())
