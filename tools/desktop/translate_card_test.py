#!/usr/bin/python3
"""End-to-end: the translate card a selection's bar opens, on a headless desktop with the
accessibility bus, TorvikIME over a small lexicon and dictionary of its own and the AI service's
relay on a loopback port (torvik-ai-loopback).

  translate_card_test.py --prefix PREFIX --textwindow PATH --lexicon-tool PATH --ai-loopback PATH
                         [--screenshot FILE]

- English text dragged over in a Qt text edit, then in a GTK text view; the bar's translate button: the card opens below
  the bar, never focused, with the loopback service's translation (the program logs its length),
  and the source words shown; the screenshot shows it.
- A click on the first word of the source (the drag selects "akes the bar" in Qt, "es the bar ap"
  in GTK): the tapped word is
  logged with its meaning's arrival (the loopback service answers the look-up), and the card
  still shows; the second screenshot shows the gloss box. "bar", a word of the built-in
  dictionary, is answered at once.
- Replace: the translation takes the selection's place in the field.
- Escape closes the card.
- Once more, but with the caret moved by an arrow key before Replace: the selection has gone, so
  Replace fails ("the selection changed") and the field keeps its text; nothing is pasted beside
  it.

Exits 0 when every case passes, 1 when one fails."""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from card_test import TRANSLATION, run_with_relay  # noqa: E402
from desktop_test import geometry  # noqa: E402
from selection_test import BAR_TITLE, SelectionDesktop, open_text, select, visible  # noqa: E402
from torvik_desktop import DesktopError, wait_until  # noqa: E402

CARD_TITLE = "^torvik-translate-card$"
DICTIONARY = "bar\t/bɑr/\t条；栏\tn. 酒吧\nword\t/wɝd/\t单词\n"


def logged(desktop, text, since):
    """Whether a log line after the first `since` lines holds `text`."""
    return any(text in line for line in desktop.log_lines()[since:])


def tapped(desktop, since):
    """The words tapped, as logged after the first `since` lines."""
    words = []
    for line in desktop.log_lines()[since:]:
        found = re.search(r"点单词: (\S+)$", line)
        if found:
            words.append(found.group(1))
    return words


def open_card(desktop, field, since):
    """Drags over the field's text and presses the bar's translate button; the card's window and
    the bar's geometry, once the card shows the translation."""
    card = None
    # The bar hides itself after a while; on a loaded machine the press may come too late
    # for it, and then the gesture is made again, once. A loaded machine has also once
    # shown no bar after the first drag of a window just opened: the program's own account
    # of that gesture is printed, and the gesture made again.
    for attempt in (1, 2):
        gesture = len(desktop.log_lines())
        select(desktop, field, "drag")
        try:
            bar = wait_until(lambda: visible(desktop, BAR_TITLE), 5, "the bar after a drag")
        except DesktopError:
            print("no bar after the drag; the program said:")
            for line in desktop.log_lines()[gesture:]:
                print(f"  {line}")
            if attempt == 2:
                raise
            continue
        bar_x, bar_y, _bar_w, bar_h = geometry(desktop, bar)
        desktop.xdotool("mousemove", "--sync", str(bar_x + 24), str(bar_y + bar_h // 2))
        desktop.xdotool("click", "1")
        try:
            card = wait_until(lambda: visible(desktop, CARD_TITLE), 15, "the translate card")
            break
        except DesktopError:
            if attempt == 2:
                raise
            print("no card after the first press; the gesture again")
    wait_until(lambda: logged(desktop, f"翻译卡片：译文 {len(TRANSLATION)} 字", since), 10,
               "the translation in the card")
    return card, (bar_x, bar_y, bar_h)


def run_card(desktop, relay, screenshot, kind):
    with open(os.path.join(desktop.resources, "en_dict.tsv"), "w", encoding="utf-8") as file:
        file.write(DICTIONARY)
    screenshot = screenshot.replace(".png", f"-{kind}.png")
    since = len(desktop.log_lines())
    field = open_text(desktop, kind)
    try:
        focused = desktop.xdotool("getwindowfocus").strip()
        card, (bar_x, bar_y, bar_h) = open_card(desktop, field, since)
        x, y, w, h = geometry(desktop, card)
        print(f"card {w}x{h} at ({x},{y}); bar at ({bar_x},{bar_y})")
        if not (abs(x - bar_x) <= 8 and 0 <= y - (bar_y + bar_h) <= 24):
            raise DesktopError(f"the card at ({x},{y}) is not below the bar")
        if desktop.xdotool("getwindowfocus").strip() != focused:
            raise DesktopError("the card took the focus")
        desktop.screenshot(screenshot, settle=0.5)

        # The source's first word: its words are the card's last text above the hint, so the
        # first click upwards from the bottom on the left that is a tap finds it.
        for dy in range(16, h // 2, 5):
            word_y = y + h - dy
            desktop.xdotool("mousemove", "--sync", str(x + 30), str(word_y))
            desktop.xdotool("click", "1")
            time.sleep(0.2)
            if tapped(desktop, since):
                break
        else:
            raise DesktopError("no click on the card's source reached a word")
        first = tapped(desktop, since)[0]
        wait_until(lambda: logged(desktop, f"点单词: {first} 释义回来了", since), 10,
                   "the word's meaning")
        time.sleep(0.3)
        if not visible(desktop, CARD_TITLE):
            raise DesktopError("the card went after a word was tapped")
        desktop.screenshot(screenshot.replace(".png", "-word.png"), settle=0.5)
        print(f"word tapped: {first}, its meaning from the loopback service")
        # Along the same line to "bar": the dictionary answers inside the tap.
        for dx in range(50, 160, 6):
            desktop.xdotool("mousemove", "--sync", str(x + dx), str(word_y))
            desktop.xdotool("click", "1")
            time.sleep(0.2)
            if logged(desktop, "点单词: bar", since):
                break
        else:
            raise DesktopError("no click along the line reached \"bar\"")
        wait_until(lambda: logged(desktop, "点单词: bar 释义回来了，用时 0.0 秒", since), 5,
                   "the dictionary's answer")
        desktop.screenshot(screenshot.replace(".png", "-dictionary.png"), settle=0.5)
        print("word tapped: bar, from the built-in dictionary at once")

        # Replace (the header's first text button, in English labels): the translation takes the
        # selection's place in the field.
        desktop.xdotool("mousemove", "--sync", str(x + 237), str(y + 21))
        desktop.xdotool("click", "1")
        desktop.screenshot(screenshot.replace(".png", "-replace-pressed.png"), settle=0.5)
        wait_until(lambda: logged(desktop, "翻译卡片：替换", since), 5, "the replace button pressed")
        wait_until(lambda: TRANSLATION in (field.text() or ""), 5, "the translation in the field")
        print(f"replaced: {field.text()!r}")
        desktop.screenshot(screenshot.replace(".png", "-replaced.png"), settle=0.5)

        desktop.xdotool("key", "Escape")
        wait_until(lambda: visible(desktop, CARD_TITLE) is None, 5, "the card closed by Escape")
        print("Escape closed the card")
    finally:
        field.close()


def run_moved_caret(desktop, relay, screenshot, kind):
    since = len(desktop.log_lines())
    field = open_text(desktop, kind)
    try:
        before = field.text()
        card, _bar = open_card(desktop, field, since)
        x, y, _w, _h = geometry(desktop, card)
        # The card stays through other keys; the arrow drops the selection.
        desktop.xdotool("key", "Right")
        time.sleep(0.5)
        if not visible(desktop, CARD_TITLE):
            raise DesktopError("the card went with the arrow key")
        desktop.xdotool("mousemove", "--sync", str(x + 237), str(y + 21))
        desktop.xdotool("click", "1")
        wait_until(lambda: logged(desktop, "选中翻译 替换 ", since), 5, "the replace button pressed")
        replaced = [line for line in desktop.log_lines()[since:] if "选中翻译 替换 " in line]
        print(f"replace: {replaced[-1].split('选中翻译 ')[-1]}")
        if "失败（选中的内容变了）" not in replaced[-1]:
            raise DesktopError(f"Replace did not fail on the moved caret: {replaced[-1]}")
        time.sleep(1.0)  # a paste would have landed by now
        if field.text() != before:
            raise DesktopError(f"the field changed: {field.text()!r}")
        desktop.screenshot(screenshot.replace(".png", f"-{kind}-moved-caret.png"), settle=0.5)
        desktop.xdotool("key", "Escape")
        wait_until(lambda: visible(desktop, CARD_TITLE) is None, 5, "the card closed by Escape")
    finally:
        field.close()


def main():
    return run_with_relay(
        __file__, "translatecard", "translate-card.png",
        lambda url: {"cloudBaseURL": url, "selectionTranslate": True},
        [("Qt text edit: the card from the bar, tapped words, Replace, Escape",
          lambda d, r, s: run_card(d, r, s, "qt")),
         ("GTK text view: the same", lambda d, r, s: run_card(d, r, s, "gtk")),
         ("Qt text edit: Replace after the caret moved fails and pastes nothing",
          lambda d, r, s: run_moved_caret(d, r, s, "qt")),
         ("GTK text view: the same", lambda d, r, s: run_moved_caret(d, r, s, "gtk"))],
        desktop_class=SelectionDesktop)


if __name__ == "__main__":
    sys.exit(main())
