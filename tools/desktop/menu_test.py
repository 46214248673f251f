#!/usr/bin/python3
"""End-to-end: TorvikIME's menu as fcitx5 shows it. After a Qt field has the focus, fcitx5's
status area holds the menu's top-level items, read and chosen the way a KDE panel does
(torvik_desktop.StatusPanel); choosing an item changes TorvikIME's setting in its settings file,
and the status area is built again from the menu that follows.

  menu_test.py --prefix PREFIX --textwindow PATH [--keep DIR]

Exits 0 when every case passes, 1 when one fails, 77 (skipped) when the prefix has no generated
data (`cmake --build build --target real-resources`)."""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from torvik_desktop import (SKIPPED, Attempts, Desktop, DesktopError,  # noqa: E402
                            StatusPanel, has_generated_data, in_private_bus, wait_until)

# Top-level titles of the menu with the settings at their defaults, in menu order (a part of
# them: the menu has more).
TOP_LEVEL = ["繁体输出", "五笔86", "界面语言", "模糊音 z/zh c/ch s/sh", "每页 5 个候选",
             "每页 7 个候选", "每页 9 个候选", "帮我回复设置", "打开 Zefra 设置…",
             "编辑自定义短语…", "快捷键"]
SUBMENUS = {"界面语言", "帮我回复设置", "快捷键"}
REPLY_SETTINGS = "帮我回复设置"
CHAT_BUBBLE_NEEDS_WINDOW = "光标停在聊天框时浮出（需读取窗口）"
CHAT_BUBBLE = "光标停在聊天框时浮出"
NO_READING = "不读取"
LOCAL_TEXT = "本地识别文字（不上传）"


def in_order(wanted, titles):
    """Whether `wanted` appear in `titles` in this order (others may come between)."""
    rest = iter(titles)
    return all(any(title == want for title in rest) for want in wanted)


def item(items, title):
    for candidate in items:
        if candidate["title"].strip() == title:
            return candidate
    raise DesktopError(f"no item {title!r} in {[i['title'] for i in items]}")


def check_top_level(panel):
    items = panel.wait_for_properties(lambda items: in_order(TOP_LEVEL, panel.titles(items)),
                                      20, "the menu's top-level titles")
    for candidate in (c for c in items if c["title"] in TOP_LEVEL):
        if candidate["submenu"] != (candidate["title"] in SUBMENUS):
            raise DesktopError(f"{candidate['title']!r}: submenu is {candidate['submenu']}")
    if "" not in panel.titles(items):
        raise DesktopError("no separator between the groups")
    return True


def wait_for_rebuild(desktop, panel, condition, registrations):
    """Waits for the status area built again after a choice; a failure says what the addon
    last logged of the menu."""
    try:
        panel.wait_for_properties(condition, 10, "the status area built again",
                                  after=registrations)
    except DesktopError as error:
        said = [line for line in desktop.log_lines() if "menu of session" in line][-1:]
        raise DesktopError(f"{error}; the addon's last word on the menu: {said}") from None


def choose(desktop, panel, title, key, value):
    """Chooses a top-level item; waits until the settings file holds `value` under `key`, and
    until the status area has been built again from the new menu."""
    registrations = panel.registrations
    panel.trigger(item(panel.properties, title))
    wait_until(lambda: desktop.settings().get(key) == value, 10,
               f"{key} = {value} in the settings, now {desktop.settings().get(key)}")
    wait_for_rebuild(desktop, panel, lambda items: in_order(TOP_LEVEL, panel.titles(items)),
                     registrations)


def check_submenu_follows_the_setting(desktop, panel):
    """A choice inside a submenu: the reply bubble in chat boxes needs the chat window read, so
    its item says so while the context mode is "do not read"; choosing the other mode changes
    the setting, and the submenu opened again follows it."""
    before = panel.open(item(panel.properties, REPLY_SETTINGS))
    reading = CHAT_BUBBLE in panel.titles(before)
    if not reading and CHAT_BUBBLE_NEEDS_WINDOW not in panel.titles(before):
        raise DesktopError(f"{REPLY_SETTINGS}: {panel.titles(before)}")
    mode, title, expected = (0, NO_READING, CHAT_BUBBLE_NEEDS_WINDOW) if reading else \
        (1, LOCAL_TEXT, CHAT_BUBBLE)
    registrations = panel.registrations
    panel.trigger(item(before, title))
    wait_until(lambda: desktop.settings().get("replyContextMode") == mode, 10,
               f"replyContextMode = {mode} in the settings")
    wait_for_rebuild(desktop, panel, lambda items: REPLY_SETTINGS in panel.titles(items),
                     registrations)
    after = panel.open(item(panel.properties, REPLY_SETTINGS))
    if expected not in panel.titles(after):
        raise DesktopError(f"{REPLY_SETTINGS} after the choice: {panel.titles(after)}")


def type_word(field):
    field.type("nihao")
    field.key("space")
    field.wait_for(text="你好", preedit="")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--textwindow", required=True)
    parser.add_argument("--keep", help="run in this folder and keep it (logs, reports)")
    args = parser.parse_args()
    if not has_generated_data(args.prefix):
        return SKIPPED
    in_private_bus([os.path.abspath(__file__), *sys.argv[1:]])
    attempt = Attempts("menu")

    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    with Desktop(args.prefix, args.textwindow, folder=args.keep, kde_panel=True) as desktop:
        panel = StatusPanel(desktop)
        panel.start()
        try:
            field = desktop.open_field("qt")
            if attempt("the focused field's status area holds the menu's top-level items",
                       lambda: check_top_level(panel)):
                attempt("choosing a page size stores it",
                        lambda: choose(desktop, panel, "每页 9 个候选", "pageSize", 9))
                fuzzy = desktop.settings().get("fuzzy", 0)
                attempt("choosing fuzzy pinyin switches its three lowest bits",
                        lambda: choose(desktop, panel, "模糊音 z/zh c/ch s/sh", "fuzzy",
                                       fuzzy & ~7 if fuzzy & 1 else fuzzy | 7))
                attempt("a submenu's item is chosen, and the submenu follows the setting",
                        lambda: check_submenu_follows_the_setting(desktop, panel))
            attempt("keys still reach TorvikIME with the panel showing its status area",
                    lambda: type_word(field))
        finally:
            panel.stop()
        if attempt.failures and args.keep:
            print(f"fcitx5's log: {desktop.fcitx_log}")
    return 1 if attempt.failures else 0


if __name__ == "__main__":
    sys.exit(main())
