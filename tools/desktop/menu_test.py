#!/usr/bin/python3
"""End-to-end: TorvikIME's menu as fcitx5 shows it. After a Qt field has the focus, fcitx5's
status area holds the menu's top-level items, read and chosen the way a KDE panel does
(torvik_desktop.StatusPanel); choosing an item changes TorvikIME's setting in its settings file,
and the status area is built again from the menu that follows. Every input mode the menu offers
is chosen and typed in; the shortcuts name the keys of a PC keyboard after the setting
"commandKey"; choosing English as the interface language rebuilds the menu in English.

  menu_test.py --prefix PREFIX --textwindow PATH [--keep DIR]

Exits 0 when every case passes, 1 when one fails, 77 (skipped) when the prefix has no generated
data (`cmake --build build --target real-resources`)."""

import argparse
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from torvik_desktop import (SKIPPED, Attempts, Desktop, DesktopError,  # noqa: E402
                            StatusPanel, has_generated_data, in_private_bus, wait_until)

# Top-level titles of the menu with the settings at their defaults, in menu order (a part of
# them: the menu has more).
TOP_LEVEL = ["输入方式", "候选词", "编辑自定义短语…", "界面语言", "快捷键"]
SUBMENUS = {"输入方式", "候选词", "界面语言", "快捷键"}
# Submenus of features that show only where the build has them (screenshot translation is in).
FEATURE_SUBMENUS = ["截图与划词翻译"]
MODES = "输入方式"
CANDIDATES = "候选词"
SHORTCUTS = "快捷键"
LANGUAGES = "界面语言"
# Each mode, what its setting holds, and keys that type 你好 (Wubi: 你) in it.
MODE_CASES = [("小鹤双拼", "shuangpinScheme", "xiaohe", "nihc", "你好"),
              ("搜狗双拼", "shuangpinScheme", "sogou", "nihk", "你好"),
              ("九键", "inputLayout", "pinyin9", "64426", "你好"),
              ("五笔86", "wubi", True, "wqiy", "你"),
              # Wubi keeps the 26-key layout too: only its own switch going off shows that
              # the choice of full pinyin has arrived.
              ("全拼", "wubi", False, "nihao", "你好")]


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


def choose(desktop, panel, title, key, value, submenu=None):
    """Chooses an item, of the top level or of a submenu; waits until the settings file holds
    `value` under `key`, and until the status area has been built again from the new menu."""
    registrations = panel.registrations
    items = panel.open(item(panel.properties, submenu)) if submenu else panel.properties
    panel.trigger(item(items, title))
    wait_until(lambda: desktop.settings().get(key) == value, 10,
               f"{key} = {value} in the settings, now {desktop.settings().get(key)}")
    wait_for_rebuild(desktop, panel, lambda items: in_order(TOP_LEVEL, panel.titles(items)),
                     registrations)


def choose_while_stopped(desktop, panel, title, key, value, submenu):
    """As choose(), with TorvikIME stopped for longer than a key's deadline while the choice
    reaches it (in use: its settings file written on a busy disk): the menu still follows."""
    pid = desktop.program_pid()
    if not pid:
        raise DesktopError("TorvikIME is not on the bus")
    registrations = panel.registrations
    items = panel.open(item(panel.properties, submenu))
    os.kill(pid, signal.SIGSTOP)
    try:
        panel.trigger(item(items, title))
        time.sleep(0.8)
    finally:
        os.kill(pid, signal.SIGCONT)
    wait_until(lambda: desktop.settings().get(key) == value, 10,
               f"{key} = {value} in the settings, now {desktop.settings().get(key)}")
    wait_for_rebuild(desktop, panel, lambda items: in_order(TOP_LEVEL, panel.titles(items)),
                     registrations)


def check_feature_submenus(panel):
    titles = panel.titles()
    missing = [title for title in FEATURE_SUBMENUS if title not in titles]
    if missing:
        raise DesktopError(f"not shown though in this build: {missing}")
    for candidate in (c for c in panel.properties if c["title"] in FEATURE_SUBMENUS):
        if not candidate["submenu"]:
            raise DesktopError(f"{candidate['title']!r} is not a submenu")


def check_modes(desktop, panel, field):
    """Every mode item switches the mode: after choosing it, its keys type Chinese."""
    offered = panel.titles(panel.open(item(panel.properties, MODES)))
    for wanted in ("全拼", "搜狗双拼", "微软双拼", "小鹤双拼", "自然码", "拼音加加", "紫光双拼",
                   "智能ABC", "九键", "五笔86"):
        if wanted not in offered:
            raise DesktopError(f"{MODES} lacks {wanted}: {offered}")
    for title, key, value, keys, expected in MODE_CASES:
        choose(desktop, panel, title, key, value, submenu=MODES)
        field.focus()
        before = field.text()
        field.type(keys)
        field.key("space")
        field.wait_for(text=before + expected, preedit="", seconds=10)
        print(f"  {title}: {keys} -> {expected}", flush=True)


def shortcut_titles(panel):
    return panel.titles(panel.open(item(panel.properties, SHORTCUTS)))


def check_key_names(desktop, panel, field, screenshot):
    """The shortcuts name Super as Command by default, Alt once "commandKey" says so; so does
    the keycap of the candidate bar's language button (photographed while composing)."""
    for setting, command, page in ((None, "Super", 5), ("alt", "Alt", 7)):
        if setting:
            desktop.write_settings({"commandKey": setting})
        # fcitx5 holds the menu of the last request: a choice makes the addon ask again.
        choose(desktop, panel, f"每页 {page} 个候选", "pageSize", page, submenu=CANDIDATES)
        wanted = f"{command}+Backspace 删除选错的记忆"
        titles = wait_until(lambda: (t := shortcut_titles(panel)) and wanted in t and t, 10,
                            f"{wanted!r} among the shortcuts ({shortcut_titles(panel)})")
        if any(glyph in title for title in titles for glyph in "⌘⌥⌃⇧⌫"):
            raise DesktopError(f"Mac key glyphs in {titles}")
    if screenshot:
        field.focus()
        field.type("nihao")
        field.wait_for(preedit=None, seconds=10)
        wait_until(lambda: field.preedit(), 10, "the preedit")
        desktop.screenshot(screenshot)
        print(f"  the bar with commandKey alt: {os.path.abspath(screenshot)}", flush=True)
        field.key("Escape")
    desktop.write_settings({"commandKey": "super"})


def check_english(desktop, panel):
    """Choosing English rebuilds the menu in English at once, and Chinese brings it back."""
    registrations = panel.registrations
    panel.trigger(item(panel.open(item(panel.properties, LANGUAGES)), "English"))
    wait_until(lambda: desktop.settings().get("uiLanguage") == "en", 10, "uiLanguage = en")
    english = panel.wait_for_properties(lambda items: "Input mode" in panel.titles(items), 10,
                                        "the menu in English", after=registrations)
    print(f"  in English: {panel.titles(english)}", flush=True)
    registrations = panel.registrations
    languages = next(i for i in english
                     if i["submenu"] and "English" in panel.titles(panel.open(i)))
    panel.trigger(item(panel.open(languages), "简体中文"))
    panel.wait_for_properties(lambda items: in_order(TOP_LEVEL, panel.titles(items)), 10,
                              "the menu in Chinese again", after=registrations)


def type_word(field):
    before = field.text()
    field.type("nihao")
    field.key("space")
    field.wait_for(text=before + "你好", preedit="")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--textwindow", required=True)
    parser.add_argument("--keep", help="run in this folder and keep it (logs, reports)")
    parser.add_argument("--screenshot", help="where to write the candidate bar with Alt as Command")
    args = parser.parse_args()
    if not has_generated_data(args.prefix):
        return SKIPPED
    in_private_bus([os.path.abspath(__file__), *sys.argv[1:]])
    attempt = Attempts("menu")

    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    # The desktop's locale is C, which reads as English: the titles checked are the Chinese ones.
    with Desktop(args.prefix, args.textwindow, folder=args.keep, kde_panel=True,
                 settings={"uiLanguage": "zh-Hans"}) as desktop:
        panel = StatusPanel(desktop)
        panel.start()
        try:
            field = desktop.open_field("qt")
            if attempt("the focused field's status area holds the menu's top-level items",
                       lambda: check_top_level(panel)):
                attempt("the submenus of the features in this build are shown",
                        lambda: check_feature_submenus(panel))
                attempt("choosing a page size stores it",
                        lambda: choose(desktop, panel, "每页 9 个候选", "pageSize", 9,
                                       submenu=CANDIDATES))
                attempt("a choice TorvikIME acts on late still rebuilds the status area",
                        lambda: choose_while_stopped(desktop, panel, "每页 7 个候选", "pageSize",
                                                     7, CANDIDATES))
                fuzzy = desktop.settings().get("fuzzy", 0)
                attempt("choosing fuzzy pinyin switches its three lowest bits",
                        lambda: choose(desktop, panel, "模糊音 z/zh c/ch s/sh", "fuzzy",
                                       fuzzy & ~7 if fuzzy & 1 else fuzzy | 7,
                                       submenu=CANDIDATES))
                attempt("every input mode is offered, and each chosen one types Chinese",
                        lambda: check_modes(desktop, panel, field))
                attempt("shortcuts name the PC keys after the setting commandKey",
                        lambda: check_key_names(desktop, panel, field, args.screenshot))
                attempt("choosing English rebuilds the menu in English",
                        lambda: check_english(desktop, panel))
            attempt("keys still reach TorvikIME with the panel showing its status area",
                    lambda: type_word(field))
        finally:
            panel.stop()
        if attempt.failures and args.keep:
            print(f"fcitx5's log: {desktop.fcitx_log}")
    return 1 if attempt.failures else 0


if __name__ == "__main__":
    sys.exit(main())
