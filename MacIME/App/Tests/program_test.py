#!/usr/bin/env python3
"""TorvikIME as a process: it starts on a bus of its own, serves a frontend over the input-method
protocol (keys in, commits and preedits out), refuses a caller that is not the frontend, and on
SIGTERM confirms what was learned, saves the user's words and
the statistics, and exits with status 0.

Usage: program_test.py TorvikIME torvik-lexicon bus.conf
Runs itself under Debian's /usr/bin/python3, which has PyGObject (Gio's D-Bus client)."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time

if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
    os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])

from gi.repository import Gio, GLib  # noqa: E402

PROGRAM, LEXICON_TOOL, BUS_CONFIG = sys.argv[1:4]
NAME = "com.brovant.inputmethod.Torvik_Mac_Connection"
PATH = "/com/brovant/inputmethod/Server"
INTERFACE = "com.brovant.inputmethod.Server1"
LEXICON = "你好\tni hao\t-5000\n你\tni\t-4000\n好\thao\t-4100\n今天\tjin tian\t-5200\n"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def start_bus():
    daemon = subprocess.Popen(
        ["dbus-daemon", f"--config-file={BUS_CONFIG}", "--nofork", "--print-address=1"],
        stdout=subprocess.PIPE, text=True)
    return daemon, daemon.stdout.readline().strip()


def wait_for_name(bus, present=True, seconds=15):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        owner = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "NameHasOwner",
                              GLib.Variant("(s)", (NAME,)), GLib.VariantType("(b)"),
                              Gio.DBusCallFlags.NONE, 1000, None).unpack()[0]
        if owner == present:
            return True
        time.sleep(0.05)
    return False


def call(bus, method, signature, args, reply):
    return bus.call_sync(NAME, PATH, INTERFACE, method, GLib.Variant(signature, args),
                         GLib.VariantType(reply), Gio.DBusCallFlags.NONE, 5000, None).unpack()


KEYSYMS = {" ": 0x20}


def key(bus, session, char):
    keysym = KEYSYMS.get(char, ord(char))
    return call(bus, "ProcessKey", "(tuuubts)",
                (session, keysym, 0, 0, False, int(time.monotonic() * 1e6), char), "(bua(usi))")


def run(folder, allow_any):
    daemon, address = start_bus()
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address, QT_QPA_PLATFORM="offscreen",
               HOME=folder, XDG_CONFIG_HOME=os.path.join(folder, "config"),
               XDG_DATA_HOME=os.path.join(folder, "data"),
               XDG_CACHE_HOME=os.path.join(folder, "cache"),
               TORVIK_RESOURCES=os.path.join(folder, "resources"))
    if allow_any:
        env["TORVIK_ALLOW_ANY_FRONTEND"] = "1"
    program = subprocess.Popen([PROGRAM], env=env)
    try:
        bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        check(wait_for_name(bus), "the program takes its bus name")
        yield_value = (bus, program)
        yield yield_value
    finally:
        if program.poll() is None:
            program.kill()
        program.wait()
        daemon.terminate()
        daemon.wait()


def main():
    with tempfile.TemporaryDirectory() as folder:
        resources = os.path.join(folder, "resources")
        os.makedirs(resources)
        with open(os.path.join(folder, "lexicon.tsv"), "w", encoding="utf-8") as out:
            out.write(LEXICON)
        subprocess.run([LEXICON_TOOL, "build", os.path.join(folder, "lexicon.tsv"),
                        os.path.join(resources, "lexicon.bin")], check=True)

        # The frontend's conversation.
        runner = run(folder, allow_any=True)
        bus, program = next(runner)
        call(bus, "Open", "(tst)", (1, "editor", 0), "(ua(usi))")
        call(bus, "FocusIn", "(t)", (1,), "(ua(usi))")
        preedits = []
        for char in "nihao":
            handled, serial, ops = key(bus, 1, char)
            check(handled, f"key {char} taken")
            preedits += [text for kind, text, _ in ops if kind == 2]
        check(preedits[:2] == ["n", "ni"], f"letters shown at once: {preedits}")
        time.sleep(0.1)  # the paced computation runs
        handled, serial, ops = key(bus, 1, " ")
        commits = [text for kind, text, _ in ops if kind == 1]
        check(commits == ["你好"], f"space commits 你好: {ops}")
        handled, _, _ = key(bus, 1, "1")
        check(not handled, "a digit outside a composition goes to the application")

        program.send_signal(signal.SIGTERM)
        try:
            status = program.wait(timeout=20)
        except subprocess.TimeoutExpired:
            status = None
        check(status == 0, f"exits with 0 on SIGTERM (got {status})")
        lexicon = os.path.join(folder, "data", "Torvik", "user_lexicon.json")
        saved = open(lexicon, encoding="utf-8").read() if os.path.exists(lexicon) else ""
        check("你好" in saved, "the pick's learning was confirmed and saved before exit")
        check(not os.path.exists(os.path.join(folder, "data", "Torvik",
                                              "user_lexicon.pending.json")),
              "no learning left pending")
        statistics = os.path.join(folder, "data", "Torvik", "analytics.json")
        stored = json.load(open(statistics, encoding="utf-8")) if os.path.exists(statistics) else {}
        totals = {}
        for counters in stored.get("days", {}).values():
            for name, amount in counters.items():
                totals[name] = totals.get(name, 0) + amount
        check(totals.get("ime.launch") == 1 and totals.get("type.chars") == 2,
              f"the launch and the commit were counted and saved at the stop: {stored}")
        check(not stored or os.stat(statistics).st_mode & 0o777 == 0o600,
              "the statistics file is the user's alone")
        next(runner, None)

        # A caller that is not fcitx5 is refused.
        runner = run(folder, allow_any=False)
        bus, program = next(runner)
        try:
            key(bus, 1, "a")
            check(False, "a foreign caller is refused")
        except GLib.Error as error:
            check("AccessDenied" in error.message or "AccessDenied" in str(error),
                  f"refused with AccessDenied: {error}")
        next(runner, None)

    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
