#!/usr/bin/python3
"""End-to-end: the translation of the sentence being typed, in its card above the sentence, on a
headless desktop (torvik_desktop.py) with TorvikIME over a small lexicon of its own and the AI
service's relay on a loopback port (torvik-ai-loopback).

  card_test.py --prefix PREFIX --textwindow PATH --lexicon-tool PATH --ai-loopback PATH
               [--screenshot FILE]

- A sentence committed in a Qt field is sent once after the pause, and its translation shows in
  a card just above the sentence, its text starting over the sentence's first character (the
  screenshot is checked by sampled pixels).
- Control-Shift-T hides the card and switches the feature off (nothing more is sent), and on.
- Clicking the card's translation copies it, and the next card of the same sentence still starts
  over its first character: a click on the card moves no caret.
- A field that tells nothing of its text: the sentence comes from what was committed.
- With the accessibility bus, a Qt field tells its characters' places, and the card's text starts
  over the first character as the field reports it.

Exits 0 when every case passes, 1 when one fails."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bar_test import SmallDesktop, make_resources  # noqa: E402
from desktop_test import geometry  # noqa: E402
from torvik_desktop import Attempts, Desktop, DesktopError, in_private_bus, wait_until  # noqa: E402

TRANSLATION = "It is a fine day today, and we are going to the park together."
CARD_TITLE = "^Torvik translation$"


class Relay:
    """torvik-ai-loopback on a free port, and the relay requests it logged."""

    def __init__(self, program, folder, translation=TRANSLATION):
        self.log = os.path.join(folder, "relay.log")
        self.process = subprocess.Popen([program, "--log", self.log, "--translation", translation],
                                        stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().split()
        if len(line) != 2 or line[0] != "PORT":
            raise DesktopError(f"the loopback relay did not start: {line}")
        self.url = f"http://127.0.0.1:{line[1]}"

    def requests(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as file:
                return file.read().splitlines()
        except OSError:
            return []

    def inputs(self):
        """The text each translation request asked for, in order (None for other requests)."""
        found = []
        for line in self.requests():
            try:
                found.append(json.loads(line).get("input"))
            except (ValueError, AttributeError):
                found.append(None)
        return found

    def close(self):
        self.process.terminate()
        self.process.wait(10)


def card(desktop):
    """The card's window id while it shows, else None."""
    try:
        out = desktop.xdotool("search", "--onlyvisible", "--name", CARD_TITLE)
    except DesktopError:
        return None
    ids = out.split()
    return ids[0] if ids else None


def pixel(path, x, y):
    out = subprocess.run(["convert", path, "-format", f"%[pixel:p{{{x},{y}}}]", "info:"],
                         check=True, capture_output=True, text=True, timeout=30).stdout
    return out.strip()


def commit(field, letters, expected):
    before = field.text()
    field.type(letters)
    wait_until(lambda: field.preedit(), 10, "the preedit")
    field.key("space")
    wait_until(lambda: field.text() == before + expected and not field.preedit(), 10,
               f"{expected} committed")


def run_card(desktop, relay, screenshot):
    # The candidate bar may also ask for the meaning of a long candidate while the letters are
    # still being typed (when they come slowly), so a sentence's request is told by its text.
    field = desktop.open_field("qt")
    try:
        commit(field, "nihaojintian", "你好今天")
        window = wait_until(lambda: card(desktop), 10, "the translation card")
        wait_until(lambda: "你好今天" in relay.inputs(), 5, "the sentence's request")
        if relay.inputs().count("你好今天") != 1:
            raise DesktopError(f"the sentence was not sent once: {relay.inputs()}")
        # The stream has finished (three pieces 0.15 s apart) and the card has settled.
        time.sleep(1.0)
        desktop.screenshot(screenshot, settle=2.0)
        card_x, card_y, card_w, card_h = geometry(desktop, window)
        field_x, field_y, _, field_h = geometry(desktop, field.window)
        if not card_y + card_h <= field_y + field_h // 2:
            raise DesktopError(f"the card (y={card_y} h={card_h}) is not above the sentence "
                               f"(field y={field_y})")
        if abs(card_x + 9 - field_x) > 40:
            raise DesktopError(f"the card's text (x={card_x + 9}) is not over the sentence's "
                               f"start (field x={field_x})")
        inside = pixel(screenshot, card_x + card_w // 2, card_y + card_h // 2)
        outside = pixel(screenshot, card_x + card_w // 2, max(0, card_y - 8))
        if inside == outside:
            raise DesktopError(f"the card's pixels ({inside}) match the screen around it")
        print(f"card {card_w}x{card_h} at ({card_x},{card_y}) above the field at "
              f"({field_x},{field_y}); inside {inside}, above {outside}; the sentence sent once")

        field.key("ctrl+shift+t")
        wait_until(lambda: card(desktop) is None, 5, "the card hidden by Control-Shift-T")
        wait_until(lambda: desktop.settings().get("sentenceTranslation") is False, 5,
                   "the switch stored off")
        commit(field, "tianqi", "天气")
        time.sleep(1.6)
        # Every sentence in this field starts with its first commit; a candidate's meaning is
        # asked of the candidate alone.
        sentences = [text for text in relay.inputs() if text and text.startswith("你好今天")]
        if sentences != ["你好今天"]:
            raise DesktopError(f"switched off, sentences were sent: {sentences}")
        field.key("ctrl+shift+t")
        wait_until(lambda: desktop.settings().get("sentenceTranslation") is True, 5,
                   "the switch stored on")
        commit(field, "nihao", "你好")
        wait_until(lambda: "你好今天天气你好" in relay.inputs(), 5,
                   "a request once switched on again")
        wait_until(lambda: card(desktop), 5, "the card once switched on again")
        print("Control-Shift-T: off (card hidden, nothing sent), on (sent again)")
    finally:
        field.close()


def clipboard(desktop):
    result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=desktop.env,
                            capture_output=True, text=True, timeout=10)
    return result.stdout if result.returncode == 0 else None


def placements(desktop, label=""):
    """The card's placement lines in the log (those with `label`)."""
    return [line for line in desktop.log_lines() if "整句翻译卡片位置：" + label in line]


def settled_card(desktop, placed_before):
    """The card's window once it was placed anew and the translation has streamed in."""
    wait_until(lambda: len(placements(desktop)) > placed_before, 10, "the card placed")
    window = wait_until(lambda: card(desktop), 10, "the translation card")
    time.sleep(1.0)
    return window


def run_copy_keeps_place(desktop, relay):
    field = desktop.open_field("qt")
    try:
        placed = len(placements(desktop))
        commit(field, "womennihao", "我们你好")
        window = settled_card(desktop, placed)
        first_x, first_y, _, _ = geometry(desktop, window)
        desktop.xdotool("mousemove", "--sync", str(first_x + 60), str(first_y + 15))
        desktop.xdotool("click", "1")
        wait_until(lambda: clipboard(desktop) == TRANSLATION, 5, "the translation copied")
        placed = len(placements(desktop))
        commit(field, "jintian", "今天")
        window = settled_card(desktop, placed)
        x, _, _, _ = geometry(desktop, window)
        if abs(x - first_x) > 2:
            raise DesktopError(f"after the copy the card's text moved from x={first_x + 9} to "
                               f"x={x + 9}: {placements(desktop)[-1]}")
        print(f"the translation copied by a click; the next card still at x={x}")
    finally:
        field.close()


def run_reported_place(desktop, relay):
    from selection_test import wait_for_program  # noqa: PLC0415 (it imports this file)
    wait_for_program(desktop)
    field = desktop.open_field("qt")
    try:
        placed = len(placements(desktop))
        commit(field, "jintiantianqi", "今天天气")
        window = settled_card(desktop, placed)
        reported = placements(desktop, "输入框报的位置")
        if not reported:
            raise DesktopError(f"the field's own places were not used: {placements(desktop)}")
        first_x = int(reported[-1].split("第一个字 (")[1].split(",")[0])
        card_x, _, _, _ = geometry(desktop, window)
        field_x, _, _, _ = geometry(desktop, field.window)
        if abs(card_x + 9 - first_x) > 1 or not field_x < first_x < field_x + 40:
            raise DesktopError(f"the card's text (x={card_x + 9}) is not over the first character "
                               f"the field reports (x={first_x}, field at x={field_x})")
        print(f"the card's text at x={card_x + 9}, over the first character the field reports")
    finally:
        field.close()


def run_silent_field(desktop, relay):
    field = desktop.open_field("qt", extra_args=["--no-surrounding"])
    try:
        before = len(relay.inputs())
        commit(field, "jintiantianqi", "今天天气")
        wait_until(lambda: "今天天气" in relay.inputs()[before:], 5, "the sentence's request")
        wait_until(lambda: card(desktop), 5, "the card")
        print("a field that tells nothing of its text: the committed sentence was translated")
    finally:
        field.close()


def merge_settings(desktop, values):
    # The small desktop's own write replaces the whole file (its start-up settings); a hand edit
    # changes one key of what the program keeps there.
    Desktop.write_settings(desktop, values)


def run_address_set_later(desktop, relay):
    # The address taken away and given back while the program runs, as the setup advice tells
    # the user to do in the settings file: the next sentence goes where it says then.
    merge_settings(desktop, {"cloudBaseURL": ""})
    field = desktop.open_field("qt")
    try:
        before = len(relay.inputs())
        # A sentence not asked before, so that no stored translation answers it.
        commit(field, "nihaotianqi", "你好天气")
        wait_until(lambda: card(desktop), 10, "the card with the setup advice")
        time.sleep(1.6)
        if any(text and text.startswith("你好天气") for text in relay.inputs()[before:]):
            raise DesktopError(f"sent without an address: {relay.inputs()[before:]}")
        field.key("Escape")
        merge_settings(desktop, {"cloudBaseURL": relay.url})
        commit(field, "jintian", "今天")
        wait_until(lambda: "你好天气今天" in relay.inputs()[before:], 10,
                   "the sentence's request once the address is set")
        print("no address: the advice, nothing sent; the address set: the next sentence sent")
    finally:
        field.close()


def run_with_relay(script, label, screenshot, settings, cases, desktop_class=SmallDesktop,
                   more=()):
    """The command line of a test on the small desktop with the loopback AI service; runs each
    case (name, check(desktop, relay, screenshot path)) on one desktop started with `settings`
    (a function of the service's address), then the cases of each (desktop class, cases) of
    `more` on a desktop of that class. Returns the exit status."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--textwindow", required=True)
    parser.add_argument("--lexicon-tool", required=True)
    parser.add_argument("--ai-loopback", required=True)
    parser.add_argument("--screenshot", default=screenshot)
    parser.add_argument("--keep", help="run in this folder and keep it (logs, reports)")
    args = parser.parse_args()
    in_private_bus([os.path.abspath(script), *sys.argv[1:]])
    attempt = Attempts(label)
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    folder = tempfile.mkdtemp(prefix=f"torvik-{label}-")
    relay = Relay(args.ai_loopback, folder)
    try:
        resources = make_resources(args.prefix, folder, args.lexicon_tool)
        for number, (kind, kind_cases) in enumerate([(desktop_class, cases), *more]):
            keep = args.keep and (os.path.join(args.keep, str(number)) if number else args.keep)
            with kind(args.prefix, args.textwindow, folder=keep, resources=resources,
                      settings=settings(relay.url)) as desktop:
                for name, check in kind_cases:
                    attempt(name, lambda check=check: check(desktop, relay,
                                                            os.path.abspath(args.screenshot)))
    finally:
        relay.close()
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if attempt.failures else 0


def main():
    from selection_test import SelectionDesktop  # noqa: PLC0415 (it imports this file)
    return run_with_relay(
        __file__, "card", "translation-card.png",
        lambda url: {"cloudBaseURL": url, "sentenceTranslation": True},
        [("the card shows the translation above the sentence; Control-Shift-T", run_card),
         ("a click on the card copies and leaves the sentence's start where it was",
          lambda desktop, relay, _screenshot: run_copy_keeps_place(desktop, relay)),
         ("a field without surrounding text",
          lambda desktop, relay, _screenshot: run_silent_field(desktop, relay)),
         ("the service's address set while the program runs",
          lambda desktop, relay, _screenshot: run_address_set_later(desktop, relay))],
        more=[(SelectionDesktop,
               [("the card over the first character the field reports",
                 lambda desktop, relay, _screenshot: run_reported_place(desktop, relay))])])


if __name__ == "__main__":
    sys.exit(main())
