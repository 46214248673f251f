#!/usr/bin/python3
"""End-to-end: the candidate bar and the translation road as a new user meets them, on a headless
desktop (torvik_desktop.py) with TorvikIME over a small lexicon of its own.

  bar_test.py --prefix PREFIX --textwindow PATH --lexicon-tool PATH [--screenshot FILE]

- With no AI address set, twenty compositions whose first candidate wants a translation send
  nothing and log no failure; what to set is said once. With the address of a loopback listener
  set, the same compositions do reach it (so the listener would have seen them).
- A field at the right edge of the screen: the bar moves left onto the screen and keeps a whole
  page of seven glossed candidates, so 7 picks the seventh.

Exits 0 when every case passes, 1 when one fails."""

import argparse
import contextlib
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_test import geometry, visible_bars  # noqa: E402
from torvik_desktop import (Attempts, Desktop, DesktopError, in_private_bus,  # noqa: E402
                            wait_until)

SCREEN_WIDTH = 1280
# Enough readings of "ni" for several pages, and words whose joined readings make sentences.
LEXICON = "\n".join([
    "你好\tni hao\t-5000", "今天\tjin tian\t-5200", "天气\ttian qi\t-5500", "我们\two men\t-5100",
    "你\tni\t-4000", "尼\tni\t-4400", "泥\tni\t-4500", "拟\tni\t-4600", "妮\tni\t-4700",
    "逆\tni\t-4800", "腻\tni\t-4900", "倪\tni\t-5000", "霓\tni\t-5100", "匿\tni\t-5200",
    "好\thao\t-4100", "今\tjin\t-4500", "天\ttian\t-4300", "我\two\t-3900",
]) + "\n"
# Readings of "li" with English glosses about 54 points wide: seven such cells do not fit the
# bar's own 560 points beside its language button.
GLOSSED = [("力", "powered"), ("立", "upright"), ("里", "village"), ("理", "logical"),
           ("利", "benefit"), ("李", "plumage"), ("例", "example"), ("丽", "lovable"),
           ("离", "leaving"), ("礼", "courtly")]
SEVENTH = GLOSSED[6][0]
# Compositions of several words: the first candidate is a sentence, whose gloss is a translation.
SENTENCES = ["nihaojintian", "jintiantianqi", "womennihao", "tianqinihao"]
FAILURE_MARKS = ("转发请求失败", "invalid URL", "Dify 请求失败")
ADVICE_MARK = "翻译未启用，只提示一次"


class Listener:
    """A loopback TCP listener that counts the connections made to it and answers nothing."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(16)
        self.connections = 0
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.socket.getsockname()[1]}"

    def _accept(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            self.connections += 1
            connection.close()

    def close(self):
        self.socket.close()


class SmallDesktop(Desktop):
    """The desktop with TorvikIME reading a resource folder of its own (the string tables and
    the small lexicon) and starting with the given settings."""

    def __init__(self, *args, resources, settings, **kwargs):
        super().__init__(*args, **kwargs)
        self.resources = resources
        self.initial_settings = settings

    def _start_fcitx(self):
        self.env["TORVIK_RESOURCES"] = self.resources
        self.write_settings(self.initial_settings)
        super()._start_fcitx()

    def write_settings(self, values):
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "torvik")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        path = os.path.join(folder, "com.brovant.inputmethod.torvik.json")
        with open(path, "w", encoding="utf-8") as file:
            json.dump(values, file, ensure_ascii=False)
        os.chmod(path, 0o600)

    def restart_program(self):
        """Stops TorvikIME; the addon starts it again, which then reads the settings anew."""
        ready = self.ready_count()
        pid = self.program_pid()
        os.kill(pid, signal.SIGTERM)
        wait_until(lambda: self.program_pid() != pid, 30, "TorvikIME to stop")
        return ready


def make_resources(prefix, folder, lexicon_tool):
    resources = os.path.join(folder, "resources")
    os.makedirs(resources, exist_ok=True)
    installed = os.path.join(prefix, "share", "torvik")
    for name in os.listdir(installed):
        if name.endswith(".lproj"):
            shutil.copytree(os.path.join(installed, name), os.path.join(resources, name),
                            dirs_exist_ok=True)
    source = os.path.join(folder, "lexicon.tsv")
    with open(source, "w", encoding="utf-8") as file:
        file.write(LEXICON)
        for i, (word, _gloss) in enumerate(GLOSSED):
            file.write(f"{word}\tli\t{-4000 - 100 * i}\n")
    # The gloss table is searched by the words' bytes.
    rows = sorted(f"{word}\tli\t{gloss}\n".encode() for word, gloss in GLOSSED)
    with open(os.path.join(resources, "gloss.tsv"), "wb") as file:
        file.write(b"".join(rows))
    subprocess.run([lexicon_tool, "build", source, os.path.join(resources, "lexicon.bin")],
                   check=True, capture_output=True)
    return resources


def small_desktop_arguments(screenshots):
    """The command line of a test on the small desktop: the prefix, the text window, the lexicon
    tool, `--keep`, and one option per screenshot name to its default file."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--textwindow", required=True)
    parser.add_argument("--lexicon-tool", required=True)
    for option, default in screenshots.items():
        parser.add_argument(option, default=default)
    parser.add_argument("--keep", help="run in this folder and keep it (logs, reports)")
    args = parser.parse_args()
    in_private_bus([os.path.abspath(sys.argv[0]), *sys.argv[1:]])
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    return args


@contextlib.contextmanager
def small_desktop(args, settings):
    """The small desktop with TorvikIME started with `settings`, and an open Qt field whose keys
    reach it."""
    resources_folder = tempfile.mkdtemp(prefix="torvik-small-resources-")
    try:
        resources = make_resources(args.prefix, resources_folder, args.lexicon_tool)
        with SmallDesktop(args.prefix, args.textwindow, folder=args.keep, resources=resources,
                          settings=settings) as desktop:
            field = desktop.open_field("qt", composing=False)
            desktop.wait_for_program()
            field.wait_for_input_method()
            yield desktop, field
    finally:
        shutil.rmtree(resources_folder, ignore_errors=True)


def compose_twenty(field, while_first=None):
    """Twenty compositions, each held long enough for a translation to be asked for, then
    committed with Space; `while_first` runs while the first one is still composing."""
    for i in range(20):
        before = field.text()
        field.type(SENTENCES[i % len(SENTENCES)])
        wait_until(lambda: field.preedit(), 10, "the preedit")
        # Longer than the 0.35 s after which a translation is asked for.
        time.sleep(0.5)
        if i == 0 and while_first:
            while_first()
        field.key("space")
        wait_until(lambda before=before: field.text() != before and not field.preedit(), 10,
                   f"the commit of composition {i + 1}")


def log_since(desktop, start):
    return desktop.log_lines()[start:]


def run_without_address(desktop, listener, field, screenshot):
    start = len(desktop.log_lines())
    compose_twenty(field, lambda: desktop.screenshot(screenshot, settle=1.0))
    lines = log_since(desktop, start)
    failures = [line for line in lines if any(mark in line for mark in FAILURE_MARKS)]
    if failures:
        raise DesktopError(f"{len(failures)} failure lines, first: {failures[0]}")
    advice = [line for line in lines if ADVICE_MARK in line]
    if len(advice) != 1:
        raise DesktopError(f"what to set was said {len(advice)} times, not once")
    if "cloudBaseURL" not in advice[0]:
        raise DesktopError(f"the advice names no setting: {advice[0]}")
    if listener.connections:
        raise DesktopError(f"{listener.connections} connections to the listener")
    print(f"no address: 20 compositions, {listener.connections} connections, "
          f"0 failure lines, advice said once")


def run_with_address(desktop, listener):
    """The positive control: the same compositions with the listener's address do reach it."""
    # Read at start: written before the program is stopped and started again.
    desktop.write_settings({"cloudBaseURL": listener.url})
    ready = desktop.restart_program()
    field = desktop.open_field("qt", composing=False)
    desktop.wait_for_program(after=ready)
    field.wait_for_input_method()
    try:
        compose_twenty(field)
        wait_until(lambda: listener.connections > 0, 15, "a connection to the listener")
        print(f"with the listener's address: {listener.connections} connections")
    finally:
        field.close()


def run_right_edge(desktop, screenshot):
    field = desktop.open_field("qt")
    try:
        desktop.xdotool("windowmove", "--sync", field.window, str(SCREEN_WIDTH - 160), "300")
        field.focus()
        field.wait_for_input_method()
        field.type("li")
        bars = wait_until(lambda: visible_bars(desktop) or None, 10, "a visible candidate bar")
        desktop.screenshot(screenshot)
        x, _, width, _ = geometry(desktop, bars[0])
        if x < 0 or x + width > SCREEN_WIDTH:
            raise DesktopError(f"the bar runs off the screen: x={x} width={width}")
        if width < 300:
            raise DesktopError(f"the bar shrank to {width} px")
        field.key("7")
        state = wait_until(lambda: (s := field.state()) and s["text"] and not s["preedit"] and s,
                           10, "the seventh candidate committed")
        if state["text"] != SEVENTH:
            raise DesktopError(f"7 committed {state['text']!r}, not {SEVENTH}")
        print(f"bar at x={x} width={width} on a {SCREEN_WIDTH}-px screen; 7 picked "
              f"{state['text']}")
    finally:
        field.close()


def main():
    args = small_desktop_arguments({"--screenshot": "bar-right-edge.png",
                                    "--advice-screenshot": "bar-advice.png"})
    attempt = Attempts("bar")
    listener = Listener()
    try:
        with small_desktop(args, {}) as (desktop, field):
            attempt("with no AI address, 20 compositions send nothing and log no failure",
                    lambda: run_without_address(desktop, listener, field,
                                                os.path.abspath(args.advice_screenshot)))
            field.close()
            attempt("the bar at the right edge moves left and keeps its page",
                    lambda: run_right_edge(desktop, os.path.abspath(args.screenshot)))
            attempt("with the address set, the same compositions reach the listener",
                    lambda: run_with_address(desktop, listener))
    finally:
        listener.close()
    return 1 if attempt.failures else 0


if __name__ == "__main__":
    sys.exit(main())
