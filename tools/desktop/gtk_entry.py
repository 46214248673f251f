#!/usr/bin/python3
"""One GTK 3 entry in a window of its own, for typing into through the desktop's input method in
the end-to-end tests. Every change of the entry's text or preedit is written to the report file
(JSON {"text": ..., "preedit": ...}, replaced whole).

Usage: gtk_entry.py --title NAME --report FILE [--password]
Runs under Debian's /usr/bin/python3, which has PyGObject."""

import argparse
import json
import os

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Pango  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--title", default="torvik-gtkentry")
    parser.add_argument("--report")
    parser.add_argument("--password", action="store_true")
    parser.add_argument("--text", default="")
    parser.add_argument("--textview", action="store_true",
                        help="a text view of several lines (its report is written at start)")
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
    view.grab_focus()
    Gtk.main()


if __name__ == "__main__":
    main()
