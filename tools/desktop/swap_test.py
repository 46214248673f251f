#!/usr/bin/python3
"""End-to-end: a lone Super tap swaps the sentence before the caret in a Qt field for its
translation and back, on a headless desktop (torvik_desktop.py) with TorvikIME over a small
lexicon of its own and the AI service's relay on a loopback port (torvik-ai-loopback).

  swap_test.py --prefix PREFIX --textwindow PATH --lexicon-tool PATH --ai-loopback PATH

- Through the input method: the old text is deleted around the caret and the translation
  committed; the field reads back exactly, and a second tap brings the sentence back.
- For a program known to append ("appendOnlyApps"): the whole box is rewritten with keys typed
  through XTest (Ctrl+A, Backspace) and read back exactly.
- In a GTK field over the X input method, which tells the input method nothing of its text: the
  sentence is read and replaced through the accessibility service (AT-SPI) and reads back
  exactly.
- In all, the clipboard (an image held by another client) is the same afterwards, byte for byte.

Exits 0 when every case passes, 1 when one fails, 77 without xclip."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bar_test import SmallDesktop, make_resources  # noqa: E402
from card_test import Relay, commit  # noqa: E402
from torvik_desktop import Attempts, DesktopError, in_private_bus, wait_until  # noqa: E402

TRANSLATION = "Hello there."
IMAGE = b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\xff\xfe"


def clipboard(desktop, target):
    result = subprocess.run(["xclip", "-selection", "clipboard", "-t", target, "-o"],
                            env=desktop.env, capture_output=True, timeout=10, check=False)
    return result.stdout if result.returncode == 0 else None


def hold_image(desktop, folder):
    path = os.path.join(folder, "clip.png")
    with open(path, "wb") as file:
        file.write(IMAGE)
    with open(path, "rb") as source:
        subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-i"],
                       env=desktop.env, stdin=source, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=10, check=True)
    wait_until(lambda: clipboard(desktop, "image/png") == IMAGE, 5, "the image on the clipboard")


def swap_and_back(desktop, field, relay, requests, typed=True):
    if typed:
        commit(field, "nihao", "你好")
    field.key("super")
    wait_until(lambda: len(relay.requests()) == requests + 1, 10, "the swap's request")
    field.wait_for(text=TRANSLATION, seconds=10)
    # The field reports its new text before the next tap can switch back.
    time.sleep(0.5)
    field.key("super")
    field.wait_for(text="你好", seconds=10)
    if len(relay.requests()) != requests + 1:
        raise DesktopError("switching back sent another request")
    if clipboard(desktop, "image/png") != IMAGE:
        raise DesktopError("the clipboard's image changed")


def run_input_method(desktop, relay, folder):
    hold_image(desktop, folder)
    field = desktop.open_field("qt")
    try:
        swap_and_back(desktop, field, relay, len(relay.requests()))
        print(f"through the input method: 你好 → {TRANSLATION} → 你好; clipboard image kept")
    finally:
        field.close()


def run_keys(desktop, relay, folder, settings):
    desktop.write_settings({**settings, "appendOnlyApps": ["torvik-textwindow"]})
    ready = desktop.restart_program()
    field = desktop.open_field("qt", composing=False)
    desktop.wait_for_program(after=ready)
    field.wait_for_input_method()
    hold_image(desktop, folder)
    try:
        swap_and_back(desktop, field, relay, len(relay.requests()))
        print(f"by XTest keys for a program known to append: 你好 → {TRANSLATION} → 你好; "
              "clipboard image kept")
    finally:
        field.close()


class AccessibleDesktop(SmallDesktop):
    """The small desktop with the accessibility bus running before TorvikIME starts."""

    LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

    def _start_fcitx(self):
        from gi.repository import Gio, GLib  # noqa: PLC0415 (only under /usr/bin/python3)
        self.processes.append(subprocess.Popen(
            [self.LAUNCHER, "--launch-immediately", "--a11y=1"], env=self.env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

        def launched():
            reply = self.bus.call_sync(
                "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "NameHasOwner", GLib.Variant("(s)", ("org.a11y.Bus",)), None,
                Gio.DBusCallFlags.NONE, 5000, None)
            return reply.unpack()[0]
        wait_until(launched, 10, "the accessibility bus")
        # The composition shows in the client's own field (on the spot), where the test reads it.
        conf = os.path.join(self.env["XDG_CONFIG_HOME"], "fcitx5", "conf")
        os.makedirs(conf, exist_ok=True)
        with open(os.path.join(conf, "xim.conf"), "w", encoding="utf-8") as file:
            file.write("UseOnTheSpot=True\n")
        super()._start_fcitx()


def run_accessible(args, relay, folder, settings, keep):
    resources = make_resources(args.prefix, folder, args.lexicon_tool)
    with AccessibleDesktop(args.prefix, args.textwindow, folder=keep, resources=resources,
                           settings=settings) as desktop:
        field = desktop.open_field("gtk", composing=False, gtk_im="xim")
        desktop.wait_for_program()
        hold_image(desktop, folder)
        try:
            # GTK shows no composition of an X input method in the field, so the commit alone
            # tells that keys reach TorvikIME.
            def typed():
                field.type("nihao")
                field.key("space")
                text = wait_until(lambda: field.text(), 5, "the commit")
                if text != "你好":
                    field.key("ctrl+a")
                    field.key("BackSpace")
                    field.wait_for(text="", seconds=5)
                return text == "你好"
            wait_until(typed, 30, "你好 committed through the X input method")
            swap_and_back(desktop, field, relay, len(relay.requests()), typed=False)
            print(f"through the accessibility service in a GTK field over XIM: 你好 → "
                  f"{TRANSLATION} → 你好; clipboard image kept")
        finally:
            field.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--textwindow", required=True)
    parser.add_argument("--lexicon-tool", required=True)
    parser.add_argument("--ai-loopback", required=True)
    parser.add_argument("--keep", help="run in this folder and keep it (logs, reports)")
    args = parser.parse_args()
    if not shutil.which("xclip") or not os.access(AccessibleDesktop.LAUNCHER, os.X_OK):
        print("xclip or at-spi-bus-launcher (at-spi2-core) is not installed")
        return 77
    in_private_bus([os.path.abspath(__file__), *sys.argv[1:]])
    attempt = Attempts("swap")
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="torvik-swap-")
    relay = Relay(args.ai_loopback, folder, translation=TRANSLATION)
    try:
        resources = make_resources(args.prefix, folder, args.lexicon_tool)
        settings = {"cloudBaseURL": relay.url, "sentenceTranslation": False}
        with SmallDesktop(args.prefix, args.textwindow, folder=args.keep, resources=resources,
                          settings=settings) as desktop:
            attempt("swap and back through the input method",
                    lambda: run_input_method(desktop, relay, folder))
            attempt("swap and back by keys",
                    lambda: run_keys(desktop, relay, folder, settings))
        attempt("swap and back through the accessibility service",
                lambda: run_accessible(args, relay, folder, settings,
                                       args.keep and os.path.join(args.keep, "accessible")))
    finally:
        relay.close()
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if attempt.failures else 0


if __name__ == "__main__":
    sys.exit(main())
