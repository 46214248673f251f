#!/usr/bin/python3
"""End-to-end: TorvikIME, started by fcitx5 from an installed prefix, typed into a real Qt 6 line
edit or GTK 3 entry on a headless desktop (torvik_desktop.py).

  desktop_test.py --prefix PREFIX --textwindow PATH --client qt|gtk

Exits 0 when every case passes, 1 when one fails, 77 (skipped) when the prefix has no generated
data (`cmake --build build --target real-resources`)."""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from torvik_desktop import (FCITX_NAME, PROGRAM_NAME, SKIPPED, SWITCHED_PROFILE,  # noqa: E402
                            Attempts, Desktop, DesktopError, has_generated_data,
                            in_private_bus, stop_process, wait_until)

# Each case types into a field of its own: (name, steps, expected text). A step is
# ("type", letters), ("key", name) or ("check", text, preedit) where preedit True means "any
# preedit but none".
CASES = [
    ("Space commits the first candidate", [("type", "nihao"), ("key", "space")], "你好"),
    ("a digit picks its candidate", [("type", "woshixuesheng"), ("key", "1")], "我是学生"),
    ("a partial pick leaves the rest composing",
     [("type", "woshixuesheng"), ("key", "3"), ("check", "", "卧室xue'sheng"), ("key", "space")],
     "卧室学生"),
    ("Return commits the letters", [("type", "nihao"), ("key", "Return")], "nihao"),
    ("Escape drops the composition", [("type", "nihao"), ("key", "Escape")], ""),
]
PASSWORD = "wodemima"
PASSWORD_FORMS = ("wodemima", "wo de mi ma", "我的密码")


def state_is(field, text, preedit):
    state = field.state()
    if text is not None and state["text"] != text:
        return None
    if preedit is True:
        return state if state["preedit"] else None
    if preedit is not None and state["preedit"] != preedit:
        return None
    return state


def wait_state(field, text, preedit, seconds=10):
    return wait_until(lambda: state_is(field, text, preedit), seconds,
                      f"{field.kind} field text={text!r} preedit={preedit!r}, "
                      f"now {field.state()}")


def run_case(desktop, client, steps, expected):
    field = desktop.open_field(client)
    try:
        for step in steps:
            if step[0] == "type":
                field.type(step[1])
            elif step[0] == "key":
                field.key(step[1])
            else:
                wait_state(field, step[1], step[2])
        wait_state(field, expected, "")
    finally:
        field.close()


def torvik_windows(desktop):
    """The ids of TorvikIME's visible windows: the bar, its menu, the screenshot ball …"""
    try:
        return desktop.xdotool("search", "--onlyvisible", "--classname", "TorvikIME").split()
    except DesktopError:
        return []  # xdotool fails when nothing matches


def visible_bars(desktop):
    """The ids of TorvikIME's visible candidate bars (other panels, the screenshot ball among
    them, may show beside it)."""
    bars = []
    for window in torvik_windows(desktop):
        try:
            if desktop.xdotool("getwindowname", window).strip() == "Torvik candidates":
                bars.append(window)
        except DesktopError:
            pass  # closed meanwhile
    return bars


def geometry(desktop, window):
    out = desktop.xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def run_bar(desktop, client):
    """The bar shows under the field while composing, takes no focus, and goes on commit."""
    field = desktop.open_field(client)
    try:
        field.type("nihao")
        wait_state(field, "", True)
        bars = wait_until(lambda: visible_bars(desktop) or None, 10, "a visible candidate bar")
        _, field_y, _, field_height = geometry(desktop, field.window)
        _, bar_y, bar_width, _ = geometry(desktop, bars[0])
        if bar_y < field_y:
            raise DesktopError(f"the bar (y={bar_y}) is not under the field (y={field_y})")
        if bar_width < 100:
            raise DesktopError(f"the bar is only {bar_width} px wide")
        focused = desktop.xdotool("getwindowfocus")
        if focused in bars:
            raise DesktopError("the bar took the focus")
        field.key("space")
        wait_state(field, "你好", "")
        wait_until(lambda: not visible_bars(desktop) or None, 10, "the bar to close")
        if desktop.xdotool("getwindowfocus") in bars:
            raise DesktopError("the bar took the focus")
        field.type("a")  # typing goes on into the field
        wait_state(field, "你好", True)
        field.key("Escape")
        wait_state(field, "你好", "")
    finally:
        field.close()


def run_language_menu(desktop, client):
    """The bar's language menu opens while composing without taking the focus, so the composition
    stays: Escape closes the menu, and Space then commits the first candidate."""
    field = desktop.open_field(client)
    try:
        field.type("nihao")
        wait_state(field, "", True)
        bars = wait_until(lambda: visible_bars(desktop) or None, 10, "a visible candidate bar")
        before = set(torvik_windows(desktop))
        x, y, width, height = geometry(desktop, bars[0])
        # The language button is the bar's last control, at its right end.
        desktop.xdotool("mousemove", str(x + width - 24), str(y + height // 2), "click", "1")
        menus = wait_until(lambda: [w for w in torvik_windows(desktop) if w not in before] or None,
                           10, "the language menu")
        # A menu that took the keyboard would have ended the composition by now.
        time.sleep(0.5)
        if not state_is(field, "", True):
            raise DesktopError(f"the menu ended the composition: {field.state()}")
        if desktop.xdotool("getwindowfocus") in menus:
            raise DesktopError("the menu took the focus")
        field.key("Escape")
        wait_until(lambda: not set(menus) & set(torvik_windows(desktop)) or None, 10,
                   "the menu to close")
        wait_state(field, "", True)
        field.key("space")
        wait_state(field, "你好", "")
    finally:
        field.close()


def run_password(desktop, client):
    field = desktop.open_field(client, password=True, composing=False)
    try:
        field.type(PASSWORD)
        field.key("space")
        wait_state(field, PASSWORD + " ", "")
    finally:
        field.close()


IMPOSTOR = """
import sys
from gi.repository import Gio, GLib
calls = open(sys.argv[1], "a", buffering=1)
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
def seen(connection, message, incoming):
    if incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL \\
            and message.get_interface() == "com.brovant.inputmethod.Server1":
        calls.write(message.get_member() + "\\n")
    return message
bus.add_filter(seen)
bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
              "RequestName", GLib.Variant("(su)", (sys.argv[2], 4)), None, 0, 2000, None)
print("owned", flush=True)
GLib.MainLoop().run()
"""


class Impostor:
    """Another program of this user holding TorvikIME's bus name from before fcitx5 starts; it
    notes every input-method call it gets."""

    def __init__(self, folder):
        self.calls = os.path.join(folder, "impostor-calls.txt")
        self.process = subprocess.Popen(["/usr/bin/python3", "-c", IMPOSTOR, self.calls,
                                         PROGRAM_NAME], stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "owned":
            self.stop()
            raise DesktopError("the impostor did not take the name")

    def received(self):
        try:
            with open(self.calls, encoding="utf-8") as file:
                return file.read().split()
        except FileNotFoundError:
            return []

    def stop(self):
        stop_process(self.process, 10)


def run_impostor(desktop, client, impostor):
    """Another program of this user holds TorvikIME's bus name as fcitx5 starts: the addon sends
    it nothing, keys reach the field raw, and once it has gone the real program is started and
    converts."""
    try:
        field = desktop.open_field(client, composing=False)
        try:
            # The addon, loaded with fcitx5, looks at the name's owner.
            wait_until(lambda: desktop.log_has("keys stay away from it"), 15, "the refusal")
            # Keys typed before the client has made and focused its input context go past fcitx5.
            wait_until(lambda: desktop.focused_input_method() not in ("", "keyboard-us"), 10,
                       "the field's input context in fcitx5")
            field.type("nihao")
            field.key("space")
            wait_state(field, "nihao ", "")
            # fcitx5 writes its log after handing the key on, so the line may trail the field.
            try:
                wait_until(lambda: desktop.log_has("key space passed: no server"), 5,
                           "the addon's note of the key")
            except DesktopError:
                raise DesktopError("the keys did not reach the addon") from None
            if impostor.received():
                raise DesktopError(f"the impostor was called: {impostor.received()}")
            impostor.stop()
            desktop.wait_for_program()
            field.wait_for_input_method()
            field.type("nihao")
            field.key("space")
            wait_state(field, "nihao 你好", "")
        finally:
            field.close()
    finally:
        impostor.stop()


def plain(text):
    """Letters as typed: without the syllable separators a preedit may show."""
    return text.replace("'", "").replace(" ", "")


def composing(field, letters):
    """Types `letters` and waits until the field shows them as a preedit with the syllable
    separators the candidate bar's refresh puts in (so the display differs from what was
    typed)."""
    field.type(letters)
    wait_until(lambda: plain(field.preedit() or "") == letters and "'" in field.preedit(), 10,
               f"the preedit of {letters} with its separators, now {field.state()}")


def run_kill(desktop, client):
    """SIGKILL mid-composition: the letters stay in the field as typed (no separators), keys
    typed while the program comes back by itself are held for it and converted, in order.
    Returns the seconds until it was back."""
    field = desktop.open_field(client)
    try:
        composing(field, "nihao")
        ready = desktop.ready_count()
        pid = desktop.program_pid()
        os.kill(pid, signal.SIGKILL)
        killed = time.monotonic()
        wait_state(field, "nihao", "")
        field.type("zhongguo")
        field.key("space")
        desktop.wait_for_program(after=ready, seconds=30)
        back = time.monotonic() - killed
        if desktop.program_pid() == pid:
            raise DesktopError("the killed program still owns its name")
        wait_state(field, "nihao中国", "")
        return back
    finally:
        field.close()


def run_focus_change(desktop, client):
    """The focus moves to another window mid-composition: the letters stay in the field as
    typed, without the separators shown, and typing goes on in the other window; back in the
    first field, the next word follows those letters (which are not typed again)."""
    field = desktop.open_field(client)
    other = None
    try:
        composing(field, "zhongguo")
        other = desktop.open_field(client)
        wait_state(field, "zhongguo", "")
        other.type("nihao")
        other.key("space")
        wait_state(other, "你好", "")
        if field.text() != "zhongguo":
            raise DesktopError(f"the first field changed to {field.text()!r}")
        field.focus()
        field.type("nihao")
        wait_until(lambda: plain(field.preedit() or "") == "nihao", 10,
                   f"the next word composed, now {field.state()}")
        field.key("space")
        wait_state(field, "zhongguo你好", "")
    finally:
        field.close()
        if other:
            other.close()


def run_focus_taken_by_another_context(desktop):
    """Another input context on the same display takes fcitx5's focus mid-composition while the
    Qt window keeps the X focus (a client asking for a focus it does not have), and goes away.
    The Qt client never lost its own focus, so it commits nothing of its preedit by itself: the
    letters composed before are still typed into the field, ahead of the next word. When the Qt
    window then does lose the focus before its next key, it commits them itself, once."""
    from gi.repository import GLib  # noqa: PLC0415 (only under /usr/bin/python3)
    bus = desktop.bus
    display = "x11:" + desktop.env["DISPLAY"]

    def take_focus():
        path, _uuid = bus.call_sync(FCITX_NAME, "/org/freedesktop/portal/inputmethod",
                                    "org.fcitx.Fcitx.InputMethod1", "CreateInputContext",
                                    GLib.Variant("(a(ss))", ([("program", "focus-taker"),
                                                              ("display", display)],)),
                                    GLib.VariantType("(oay)"), 0, 5000, None).unpack()
        bus.call_sync(FCITX_NAME, path, "org.fcitx.Fcitx.InputContext1", "FocusIn", None, None,
                      0, 5000, None)
        return lambda: bus.call_sync(FCITX_NAME, path, "org.fcitx.Fcitx.InputContext1",
                                     "DestroyIC", None, None, 0, 5000, None)

    def next_word(expected):
        field.type("zhongguo")
        wait_until(lambda: plain(field.preedit() or "") == "zhongguo", 10,
                   f"the next word composed, now {field.state()}")
        field.key("space")
        wait_state(field, expected, "")

    field = desktop.open_field("qt")
    other = None
    try:
        composing(field, "nihao")
        take_focus()()
        next_word("nihao中国")

        composing(field, "nihao")
        give_back = take_focus()
        other = desktop.open_field("qt")
        wait_state(field, "nihao中国nihao", "")
        give_back()
        other.close()
        other = None
        field.focus()
        next_word("nihao中国nihao中国")
    finally:
        field.close()
        if other:
            other.close()


class BusInputContext:
    """An input context of fcitx5's own bus interface, as a client makes it: keys go in one by
    one and the commits it is sent are collected."""

    def __init__(self, desktop, program):
        from gi.repository import GLib  # noqa: PLC0415 (only under /usr/bin/python3)
        self.bus = desktop.bus
        self.path, _uuid = self.bus.call_sync(
            FCITX_NAME, "/org/freedesktop/portal/inputmethod", "org.fcitx.Fcitx.InputMethod1",
            "CreateInputContext", GLib.Variant("(a(ss))", ([("program", program)],)),
            GLib.VariantType("(oay)"), 0, 5000, None).unpack()
        self.commits = []
        self.context = GLib.MainContext.default()
        self.watch = self.bus.signal_subscribe(
            FCITX_NAME, "org.fcitx.Fcitx.InputContext1", "CommitString", self.path, None, 0,
            lambda *signal: self.commits.append(signal[5].unpack()[0]))

    def call(self, method, args=None, reply=None):
        return self.bus.call_sync(FCITX_NAME, self.path, "org.fcitx.Fcitx.InputContext1", method,
                                  args, reply, 0, 5000, None)

    def taken(self, keysym, keycode):
        """Whether fcitx5 keeps the key press from the client."""
        from gi.repository import GLib  # noqa: PLC0415
        return self.call("ProcessKeyEvent",
                         GLib.Variant("(uuubu)", (keysym, keycode, 0, False, 0)),
                         GLib.VariantType("(b)")).unpack()[0]

    def committed(self, text):
        while self.context.iteration(False):
            pass
        return text in self.commits

    def close(self):
        self.call("DestroyIC")
        self.bus.signal_unsubscribe(self.watch)


def run_reset_while_stopped(desktop):
    """A client resets its input context while TorvikIME cannot answer (stopped here; in use, it
    may be waiting on that very client, writing into its field through the accessibility
    service). With nothing composed fcitx5 answers the reset without waiting for the program,
    and the addon goes on calling it: keys typed next are converted, not passed through."""
    context = BusInputContext(desktop, "reset-probe")
    try:
        context.call("FocusIn")
        # The program takes a letter and drops the composition on Escape: nothing is composed.
        wait_until(lambda: context.taken(0x6E, 57), 10, "the letter n taken by TorvikIME")
        if not context.taken(0xFF1B, 9):
            raise DesktopError("Escape was not taken")
        before = len(desktop.log_lines())
        pid = desktop.program_pid()
        os.kill(pid, signal.SIGSTOP)
        try:
            context.call("Reset")
        finally:
            os.kill(pid, signal.SIGCONT)
        wait_until(lambda: context.taken(0x6E, 57), 10,
                   "the letter n after the reset taken by TorvikIME")
        # With a composition, the reset still ends it: the letter is committed as typed.
        context.call("Reset")
        wait_until(lambda: context.committed("n"), 5, "the composed n committed by the reset")
        missed = [line for line in desktop.log_lines()[before:] if "missed its deadline" in line]
        if missed:
            raise DesktopError(f"the addon waited for the stopped program: {missed[0]}")
    finally:
        context.close()


def run_keys_while_stopped(desktop):
    """TorvikIME misses a key's deadline (stopped here; in use, held up by a busy disk or a
    long step): that key goes to the client, with the composition as typed before it, and the
    keys typed after it wait for the program, which composes them once it has caught up, rather
    than reaching the client raw in the middle of the word."""
    def answered():
        # Keys are held for a program that has taken its name but not answered yet as well.
        marks = [line for line in desktop.log_lines() if "is served by" in line or "answers" in line]
        return bool(marks) and "answers" in marks[-1]

    context = BusInputContext(desktop, "stall-probe")
    try:
        context.call("FocusIn")
        wait_until(answered, 10, "TorvikIME answering the addon")
        wait_until(lambda: context.taken(0x6E, 57), 10, "the letter n taken by TorvikIME")
        before = len(desktop.log_lines())
        pid = desktop.program_pid()
        os.kill(pid, signal.SIGSTOP)
        try:
            if context.taken(0x69, 31):
                raise DesktopError("the stopped program took the letter i")
            held = [context.taken(keysym, keycode)
                    for keysym, keycode in ((0x68, 43), (0x61, 38), (0x6F, 32))]
        finally:
            os.kill(pid, signal.SIGCONT)
        if not all(held):
            raise DesktopError(f"the letters h, a, o typed after the missed deadline reached the "
                               f"client raw (taken: {held})")
        wait_until(lambda: context.committed("n"), 5, "the composition before i committed as typed")
        wait_until(lambda: desktop.log_has("handing 3 held keys"), 10,
                   "the held letters handed to TorvikIME")
        # They are composing: a reset commits them as typed.
        context.call("Reset")
        wait_until(lambda: context.committed("hao"), 5, "the held letters composed")
        log = desktop.log_lines()[before:]
        if not any("missed its deadline" in line for line in log):
            raise DesktopError("the stopped program did not miss the deadline")
        raw = [line for line in log if "passed: no server" in line]
        if raw:
            raise DesktopError(f"a key went to the client raw: {raw[0]}")
    finally:
        context.close()


def run_switch_at_start(prefix, textwindow, client, folder=None):
    """A fresh HOME and a fresh fcitx5 whose user types English by default: the field opens,
    the input method is switched on with Control+space, and `nihao` with Space typed 50 ms later
    gives 你好, although TorvikIME was still starting. Returns the seconds from fcitx5's start to
    the commit."""
    with Desktop(prefix, textwindow, folder=folder, profile=SWITCHED_PROFILE) as desktop:
        field = desktop.open_field(client, composing=False)
        # fcitx5 knows the field once the client has made its input context and focused it.
        wait_until(lambda: desktop.focused_input_method() == "keyboard-us", 10,
                   "the field's input context in fcitx5")
        field.key("ctrl+space")
        time.sleep(0.05)
        field.type("nihao")
        field.key("space")
        wait_state(field, "你好", "", seconds=30)
        return time.monotonic() - desktop.fcitx_started


def learned_files(desktop):
    places = [os.path.join(desktop.env["XDG_DATA_HOME"], "Torvik"),
              os.path.join(desktop.env["XDG_CONFIG_HOME"], "torvik"),
              desktop.env["XDG_CACHE_HOME"]]
    contents = {}
    for place in places:
        for folder, _dirs, files in os.walk(place):
            for name in files:
                path = os.path.join(folder, name)
                with open(path, "rb") as file:
                    contents[path] = file.read().decode("utf-8", errors="replace")
    return contents


def check_nothing_learned_from_the_password(desktop):
    """Stops the program cleanly (it saves what it learned), then looks for the password in
    everything it keeps; the words typed before must be there, or the look proves nothing."""
    pid = desktop.program_pid()
    os.kill(pid, signal.SIGTERM)
    wait_until(lambda: desktop.program_pid() != pid, 30, "TorvikIME to stop")
    contents = learned_files(desktop)
    if not any("ni hao" in text for text in contents.values()):
        raise DesktopError(f"nothing learned at all in {sorted(contents)}")
    for path, text in contents.items():
        for form in PASSWORD_FORMS:
            if form in text:
                raise DesktopError(f"the password's {form!r} is in {path}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--textwindow", required=True)
    parser.add_argument("--client", choices=("qt", "gtk"), required=True)
    parser.add_argument("--keep", help="run in this folder and keep it (logs, reports)")
    args = parser.parse_args()
    if not has_generated_data(args.prefix):
        return SKIPPED
    in_private_bus([os.path.abspath(__file__), *sys.argv[1:]])
    attempt = Attempts(args.client)

    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    started = attempt("nihao and Space typed 50 ms after switching to the input method in a "
                      "fresh HOME give 你好",
                      lambda: run_switch_at_start(args.prefix, args.textwindow, args.client,
                                                  os.path.join(args.keep, "switch")
                                                  if args.keep else None))
    if started is not None:
        print(f"你好 committed {started:.2f} s after fcitx5 started")
    impostor = attempt("another program holds TorvikIME's bus name",
                       lambda: Impostor(args.keep or tempfile.mkdtemp(prefix="torvik-impostor-")))
    try:
        with Desktop(args.prefix, args.textwindow, folder=args.keep) as desktop:
            if impostor:
                attempt("keys never go to another program holding TorvikIME's bus name; fcitx5 "
                        "starts TorvikIME once the name is free",
                        lambda: run_impostor(desktop, args.client, impostor))
            for name, steps, expected in CASES:
                attempt(name, lambda steps=steps, expected=expected:
                        run_case(desktop, args.client, steps, expected))
            attempt("the candidate bar shows under the field, takes no focus and closes on "
                    "commit", lambda: run_bar(desktop, args.client))
            attempt("the bar's language menu takes no focus and leaves the composition",
                    lambda: run_language_menu(desktop, args.client))
            if args.client == "qt":
                # A client of fcitx5's own bus interface, whichever toolkit the run is for.
                attempt("a reset with nothing composed is answered while TorvikIME is stopped, "
                        "and the keys after it are converted",
                        lambda: run_reset_while_stopped(desktop))
                attempt("keys typed after TorvikIME missed a deadline wait for it and are "
                        "composed", lambda: run_keys_while_stopped(desktop))
                attempt("another input context taking fcitx5's focus mid-composition leaves "
                        "the letters as typed", lambda: run_focus_taken_by_another_context(desktop))
            attempt("a password field gets the raw letters",
                    lambda: run_password(desktop, args.client))
            attempt("the focus moving to another window mid-composition leaves the letters as "
                    "typed", lambda: run_focus_change(desktop, args.client))
            back = attempt("after SIGKILL mid-composition the letters stay as typed, and keys typed "
                           "while TorvikIME comes back are held for it",
                           lambda: run_kill(desktop, args.client))
            if back is not None:
                print(f"TorvikIME was back {back:.2f} s after SIGKILL")
            attempt("nothing of the password is learned or journalled",
                    lambda: check_nothing_learned_from_the_password(desktop))
            if attempt.failures:
                print(f"fcitx5's log: {desktop.fcitx_log}" if args.keep else "")
    finally:
        if impostor:
            impostor.stop()
    return 1 if attempt.failures else 0


if __name__ == "__main__":
    sys.exit(main())
