#!/usr/bin/python3
"""One GTK 3 entry in a window of its own, for typing into through the desktop's input method in
the end-to-end tests. Every change of the entry's text or preedit is written to the report file
(JSON {"text": ..., "preedit": ...}, replaced whole).

Usage: gtk_entry.py --title NAME --report FILE [--password] [--text TEXT]
                    [--textview [--no-primary] [--no-accessibility] [--window-class CLASS]]
Runs under Debian's /usr/bin/python3, which has PyGObject."""

import argparse
import json
import os
import sys

import gi

# The accessibility bridge is loaded when GTK starts, before the arguments are parsed.
if "--no-accessibility" in sys.argv:
    os.environ["NO_AT_BRIDGE"] = "1"

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk, Pango  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--title", default="torvik-gtkentry")
    parser.add_argument("--report")
    parser.add_argument("--password", action="store_true")
    parser.add_argument("--text", default="")
    parser.add_argument("--textview", action="store_true",
                        help="a text view of several lines (its report is written at start)")
    parser.add_argument("--no-primary", action="store_true",
                        help="the text view's selection is not the PRIMARY selection")
    parser.add_argument("--no-accessibility", action="store_true",
                        help="the window tells the accessibility bus nothing")
    parser.add_argument("--window-class", help="the window's WM_CLASS class")
    args = parser.parse_args()
    if args.textview:
        return text_view(args)

    window = Gtk.Window(title=args.title)
    window.set_default_size(900, 90)
    window.move(80, 80)
    entry = Gtk.Entry()
    entry.modify_font(Pango.FontDescription("Noto Sans CJK SC 20"))
    entry.set_text(args.text)
    if args.password:
        entry.set_visibility(False)
        entry.set_input_purpose(Gtk.InputPurpose.PASSWORD)
    window.add(entry)
    state = {"text": args.text, "preedit": ""}

    def write():
        if not args.report:
            return
        temporary = args.report + ".tmp"
        with open(temporary, "w", encoding="utf-8") as report:
            json.dump(state, report, ensure_ascii=False)
        os.replace(temporary, args.report)

    def changed(_entry):
        state["text"] = entry.get_text()
        write()

    def preedit_changed(_entry, preedit):
        state["preedit"] = preedit
        write()

    entry.connect("changed", changed)
    entry.connect("preedit-changed", preedit_changed)
    window.connect("destroy", Gtk.main_quit)
    write()
    window.show_all()
    entry.grab_focus()
    Gtk.main()


def text_view(args):
    if args.window_class:
        Gdk.set_program_class(args.window_class)
    window = Gtk.Window(title=args.title)
    window.set_default_size(900, 300)
    window.move(80, 80)
    view = Gtk.TextView()
    view.modify_font(Pango.FontDescription("Noto Sans CJK SC 20"))
    view.get_buffer().set_text(args.text)
    window.add(view)
    if args.report:
        with open(args.report, "w", encoding="utf-8") as report:
            json.dump({"text": args.text, "preedit": ""}, report, ensure_ascii=False)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    if args.no_primary:
        # The view adds the PRIMARY selection to its buffer when it is realised.
        view.get_buffer().remove_selection_clipboard(
            view.get_clipboard(Gdk.SELECTION_PRIMARY))
    view.grab_focus()
    Gtk.main()


if __name__ == "__main__":
    main()
