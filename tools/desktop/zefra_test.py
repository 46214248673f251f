#!/usr/bin/python3
"""End-to-end: the companion app Zefra started as a user starts it, from its installed .desktop
entry, on a desktop where fcitx5 runs TorvikIME. Its window opens with its title and at least
its smallest size, its first command ("status") goes out on the session bus from its own
process and is obeyed (the input method answers with its status and refuses nothing), and a
screenshot is written.

  zefra_test.py --prefix PREFIX --textwindow PATH [--screenshot FILE]

Exits 0 when every check passes, 1 when one fails, 77 (skipped) without generated data."""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from torvik_desktop import (SKIPPED, Attempts, Desktop, DesktopError,  # noqa: E402
                            has_generated_data, in_private_bus, wait_until)

TITLE = "Zefra翻译输入法"
MIN_WIDTH, MIN_HEIGHT = 860, 580
REFUSAL = "拒绝了不是 Zefra 的命令"


class ChannelWatch:
    """The signals of the channel between the two programs: (seconds, kind, name, sender pid)."""

    def __init__(self, desktop):
        from gi.repository import Gio  # noqa: PLC0415
        self.desktop = desktop
        self.seen = []
        self.handle = desktop.bus.signal_subscribe(
            None, "com.brovant.zefra", None, "/com/brovant/zefra", None,
            Gio.DBusSignalFlags.NONE, self._signal)

    def _signal(self, _bus, sender, _path, _interface, member, parameters):
        info = parameters.unpack()[0] if parameters.get_type_string() == "(a{ss})" else {}
        name = info.get("cmd" if member == "command" else "event", "")
        pid = self.desktop._bus_call("GetConnectionUnixProcessID", "(s)", (sender,), "(u)")
        self.seen.append((time.monotonic(), member, name, pid))

    def pump(self):
        from gi.repository import GLib  # noqa: PLC0415
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass

    def wait_for(self, member, name, after, seconds):
        def found():
            self.pump()
            return next((entry for entry in self.seen
                         if entry[1] == member and entry[2] == name and entry[0] >= after), None)
        return wait_until(found, seconds, f"{member} {name}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--textwindow", required=True)
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    in_private_bus(sys.argv)
    if not has_generated_data(args.prefix):
        return SKIPPED
    prefix = os.path.abspath(args.prefix)
    entry = os.path.join(prefix, "share", "applications", "zefra.desktop")
    attempt = Attempts("zefra")
    # The window's title is an interface text: the interface language is its source language.
    with Desktop(prefix, args.textwindow, settings={"uiLanguage": "zh-Hans"}) as desktop:
        desktop.wait_for_program()
        watch = ChannelWatch(desktop)
        env = dict(desktop.env, PATH=f"{prefix}/bin:{os.environ.get('PATH', '/usr/bin:/bin')}")

        def installed():
            with open(entry, encoding="utf-8") as file:
                lines = file.read().splitlines()
            if "Exec=Zefra %u" not in lines or "Icon=zefra" not in lines:
                raise DesktopError(f"entry without Exec=Zefra %u and Icon=zefra: {lines}")
            icon = os.path.join(prefix, "share", "icons", "hicolor", "scalable", "apps",
                                "zefra.svg")
            if not os.path.exists(icon):
                raise DesktopError(f"no icon at {icon}")
            return True

        attempt("the entry and its icon are installed", installed)
        started = time.monotonic()
        # As a desktop launches an application: GIO reads the entry and runs its Exec line.
        # The application inherits what gio was given: no pipe, so gio's end is not Zefra's.
        launcher = subprocess.run(["gio", "launch", entry], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  timeout=20, check=False)
        if launcher.returncode != 0:
            print(f"FAIL zefra: gio launch {entry} ended with {launcher.returncode}")
            return 1

        def window():
            found = desktop.xdotool("search", "--sync", "--onlyvisible", "--name", f"^{TITLE}$")
            wid = found.split()[0]
            geometry = desktop.xdotool("getwindowgeometry", "--shell", wid)
            size = dict(line.split("=") for line in geometry.splitlines())
            width, height = int(size["WIDTH"]), int(size["HEIGHT"])
            if width < MIN_WIDTH or height < MIN_HEIGHT:
                raise DesktopError(f"window {width}x{height}, smaller than the minimum")
            pid = int(desktop.xdotool("getwindowpid", wid))
            exe = os.readlink(f"/proc/{pid}/exe")
            if exe != os.path.join(prefix, "bin", "Zefra"):
                raise DesktopError(f"the window belongs to {exe}")
            return pid

        pid = attempt("its window opens with its title and size", window)

        def obeyed():
            command = watch.wait_for("command", "status", started, 15)
            if command[3] != pid:
                raise DesktopError(f"the command came from process {command[3]}, not {pid}")
            watch.wait_for("event", "status", command[0], 5)
            if desktop.log_has(REFUSAL):
                raise DesktopError("the input method refused a command")
            return True

        if pid:
            attempt("its status command is obeyed by the input method", obeyed)
        if args.screenshot:
            attempt("screenshot", lambda: desktop.screenshot(args.screenshot) or True)
        if pid:
            os.kill(pid, 15)
    return 1 if attempt.failures else 0


if __name__ == "__main__":
    sys.exit(main())
