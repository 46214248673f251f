#!/usr/bin/python3
"""End-to-end: the tray of a desktop where fcitx5 shows its own icon (classicui with a system
tray). The input method's menu is reached through fcitx5's icon only (one icon in the tray, not a
second one of TorvikIME's), and fcitx5's menu, which lists the input method's top-level items,
fits the 800-pixel-high screen. The menu is opened as a user does (a right click on fcitx5's
icon), measured and photographed.

  tray_test.py --prefix PREFIX --textwindow PATH [--keep DIR] [--screenshot FILE]

Exits 0 when every case passes, 1 when one fails, 77 (skipped) without generated data or
without trayer."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from torvik_desktop import (SKIPPED, Attempts, Desktop, DesktopError,  # noqa: E402
                            has_generated_data, in_private_bus, wait_until)

SCREEN_HEIGHT = 800
# One line of `xwininfo -root -tree`: indentation, id, name, class, geometry and position.
WINDOW = re.compile(r'^(\s*)(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\)): \(([^)]*)\)\s+'
                    r'(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)')


def windows(desktop):
    """Every window under the root: (depth, id, name, class, width, height, x, y) with x and y
    absolute, in tree order."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=desktop.env, check=True,
                          capture_output=True, text=True, timeout=20).stdout
    found = []
    for line in tree.splitlines():
        match = WINDOW.match(line)
        if match:
            indent, wid, name, klass, w, h, _x, _y, ax, ay = match.groups()
            found.append((len(indent), wid, name or "", klass, int(w), int(h), int(ax), int(ay)))
    return found


def tray_icons(desktop):
    """The windows docked in trayer's panel that belong to a program (they carry a class)."""
    icons = []
    inside = None
    for depth, _wid, name, klass, w, h, x, y in windows(desktop):
        if inside is not None and depth <= inside:
            inside = None
        if '"trayer"' in klass and name == "panel":
            inside = depth
            continue
        if inside is not None and klass:
            icons.append((name, klass, w, h, x, y))
    return icons


def open_fcitx_menu(desktop):
    """Right-clicks fcitx5's tray icon; returns the menu window that appeared (name, class,
    width, height, x, y)."""
    icon = next((i for i in tray_icons(desktop) if "fcitx" in i[1]), None)
    if icon is None:
        raise DesktopError(f"no fcitx5 icon in the tray: {tray_icons(desktop)}")
    before = {w[1] for w in windows(desktop)}
    _name, _klass, w, h, x, y = icon
    desktop.xdotool("mousemove", str(x + w // 2), str(y + h // 2))
    desktop.xdotool("click", "3")

    def appeared():
        new = [w for w in windows(desktop) if w[1] not in before and w[0] <= 5 and w[5] > 40]
        return max(new, key=lambda w: w[5]) if new else None
    menu = wait_until(appeared, 10, "fcitx5's menu")
    return menu[2:]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--textwindow", required=True)
    parser.add_argument("--keep", help="run in this folder and keep it (logs, screenshots)")
    parser.add_argument("--screenshot", help="where to write the screen with fcitx5's menu open")
    args = parser.parse_args()
    if not has_generated_data(args.prefix):
        return SKIPPED
    if not shutil.which("trayer"):
        print("skipped: no trayer (bash scripts/deps.sh programs)")
        return SKIPPED
    in_private_bus([os.path.abspath(__file__), *sys.argv[1:]])
    attempt = Attempts("tray")
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)

    with Desktop(args.prefix, args.textwindow, folder=args.keep, tray=True) as desktop:
        field = desktop.open_field("qt", composing=False)
        desktop.wait_for_program()
        field.wait_for_input_method()

        def one_icon():
            # TorvikIME decides once fcitx5 has said which interface it runs.
            wait_until(lambda: desktop.log_has("托盘："), 10, "TorvikIME's word on the tray")
            time.sleep(0.5)
            icons = tray_icons(desktop)
            if len(icons) != 1 or "fcitx" not in icons[0][1]:
                raise DesktopError(f"tray icons: {icons}")
        attempt("one icon in the tray: fcitx5's, not a second one of TorvikIME's", one_icon)

        def menu_fits():
            name, klass, width, height, x, y = open_fcitx_menu(desktop)
            print(f"fcitx5's menu: {width}x{height} at +{x}+{y} ({name!r} {klass})")
            if args.screenshot:
                desktop.screenshot(args.screenshot, settle=1.0)
                print(f"screenshot: {os.path.abspath(args.screenshot)}")
            desktop.xdotool("key", "Escape")
            if height >= SCREEN_HEIGHT:
                raise DesktopError(f"the menu is {height} px high on a {SCREEN_HEIGHT} px screen")
        attempt(f"fcitx5's tray menu fits the {SCREEN_HEIGHT}-pixel screen", menu_fits)

    with Desktop(args.prefix, args.textwindow, folder=args.keep and os.path.join(args.keep, "own"),
                 tray=True, fcitx_disabled=("classicui",)) as desktop:
        field = desktop.open_field("qt", composing=False)
        desktop.wait_for_program()

        def own_icon():
            def shown():
                icons = tray_icons(desktop)
                return icons if len(icons) == 1 and "fcitx" not in icons[0][1] else None
            wait_until(shown, 15, f"TorvikIME's own icon (tray: {tray_icons(desktop)})")
        attempt("where fcitx5 shows no icon, TorvikIME shows its own", own_icon)
    return 1 if attempt.failures else 0


if __name__ == "__main__":
    sys.exit(main())
