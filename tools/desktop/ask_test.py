#!/usr/bin/python3
"""End-to-end: the Ask window opened as a desktop opens a link. `xdg-open "zefra-ime://ask?q=…"`
starts Zefra through its installed scheme registration (x-scheme-handler/zefra-ime); the question
reaches the loopback AI service (its ask endpoint is missing, so the fallback stream answers);
a second `xdg-open` is handed to the one running Zefra, which asks it with the first turn as
history; no main window opens; a screenshot of the answered window is written; Esc closes the
window and the window manager (openbox) activates the window of the process named in the URL;
`Zefra --ask-test` then asks two questions of its own through the same service and prints them.

  ask_test.py --prefix PREFIX --textwindow PATH --ai-loopback PATH [--screenshot FILE]

Exits 0 when every check passes, 1 when one fails, 77 (skipped) without generated data."""

import argparse
import json
import os
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from torvik_desktop import (SKIPPED, Attempts, Desktop, DesktopError,  # noqa: E402
                            has_generated_data, in_private_bus, stop_process, wait_until)

MAIN_TITLE = "Zefra翻译输入法"
ANSWER = "RAG 是检索增强生成。"


def zefra_pids(program, display):
    """The Zefra processes of this test's desktop: other desktop tests run the same installed
    program at the same time, on displays of their own."""
    pids = []
    wanted = f"DISPLAY={display}".encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe") != program:
                continue
            with open(f"/proc/{entry}/environ", "rb") as environ:
                if wanted in environ.read().split(b"\0"):
                    pids.append(int(entry))
        except OSError:
            continue
    return pids


def openbox_running(env):
    """Whether a window manager has taken the screen (openbox sets _NET_SUPPORTING_WM_CHECK)."""
    probe = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                           capture_output=True, text=True, timeout=10, check=False)
    return "window id" in probe.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--textwindow", required=True)
    parser.add_argument("--ai-loopback", required=True)
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    in_private_bus(sys.argv)
    if not has_generated_data(args.prefix):
        return SKIPPED
    prefix = os.path.abspath(args.prefix)
    program = os.path.join(prefix, "bin", "Zefra")
    attempt = Attempts("ask")
    with Desktop(prefix, args.textwindow, settings={"uiLanguage": "zh-Hans"}) as desktop:
        def ours():
            return zefra_pids(program, desktop.env["DISPLAY"])

        log = os.path.join(desktop.folder, "relay.log")
        relay = subprocess.Popen([args.ai_loopback, "--log", log, "--translation", ANSWER],
                                 stdout=subprocess.PIPE, text=True)
        try:
            port = int(relay.stdout.readline().split()[1])
            desktop.write_settings({"uiLanguage": "zh-Hans",
                                    "cloudBaseURL": f"http://127.0.0.1:{port}"})
            env = dict(desktop.env,
                       PATH=f"{prefix}/bin:{os.environ.get('PATH', '/usr/bin:/bin')}",
                       QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox")

            def registered():
                # The installed entry is the scheme's handler once the user (here: the test)
                # makes it the default, as a desktop's first run of the entry does.
                subprocess.run(["update-desktop-database", os.path.join(prefix, "share",
                                                                        "applications")],
                               env=env, check=True, timeout=20)
                subprocess.run(["xdg-mime", "default", "zefra.desktop",
                                "x-scheme-handler/zefra-ime"], env=env, check=True, timeout=20)
                handler = subprocess.run(["xdg-mime", "query", "default",
                                          "x-scheme-handler/zefra-ime"], env=env, check=True,
                                         timeout=20, capture_output=True, text=True).stdout.strip()
                if handler != "zefra.desktop":
                    raise DesktopError(f"the scheme's handler is {handler!r}")
                return True

            attempt("the scheme is registered to the installed entry", registered)
            # A window manager that keeps EWMH's active window, and the program that "asks".
            desktop.processes.append(subprocess.Popen(
                ["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL))
            wait_until(lambda: openbox_running(env), 10,
                       "openbox")
            field = desktop.open_field("qt", composing=False)
            # Focused last, so the window manager's own fallback on close would pick this one.
            desktop.open_field("qt", composing=False)

            def open_link(question):
                query = urllib.parse.urlencode({"q": question, "x": 200, "y": 500, "h": 18,
                                                "pid": field.process.pid, "src": "sel"},
                                               quote_via=urllib.parse.quote)
                subprocess.Popen(["xdg-open", f"zefra-ime://ask?{query}"], env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)

            def asked(fragment):
                def seen():
                    if not os.path.exists(log):
                        return None
                    with open(log, encoding="utf-8") as file:
                        lines = [json.loads(line) for line in file if line.strip()]
                    return next((line for line in lines if fragment in line.get("input", "")),
                                None)
                return wait_until(seen, 40, f"a request holding {fragment!r}")

            open_link("什么是 RAG？")

            def first():
                request = asked("什么是 RAG？")
                if "之前的对话" in request["input"]:
                    raise DesktopError("the first question came with history")
                return True

            attempt("the first link starts Zefra and its question reaches the service", first)

            def window():
                found = desktop.xdotool("search", "--sync", "--onlyvisible", "--name", "^Zefra$")
                wid = found.split()[0]
                pid = int(desktop.xdotool("getwindowpid", wid))
                if os.readlink(f"/proc/{pid}/exe") != program:
                    raise DesktopError(f"the Ask window belongs to process {pid}")
                return pid

            pid = attempt("the Ask window shows", window)
            # The answer streams in before the next question may go.
            time.sleep(2)
            open_link("举个例子")

            def second():
                request = asked("举个例子")
                if "用户：什么是 RAG？" not in request["input"] or ANSWER not in request["input"]:
                    raise DesktopError(f"the follow-up lacks the first turn: {request['input']}")
                return True

            attempt("a later link reaches the one running Zefra, with the conversation", second)

            def one_program():
                wait_until(lambda: len(ours()) == 1, 15, "one Zefra process")
                if ours() != [pid]:
                    raise DesktopError(f"Zefra processes {ours()}, not [{pid}]")
                main = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                       f"^{MAIN_TITLE}$"], env=env, capture_output=True,
                                      text=True, timeout=20)
                if main.stdout.strip():
                    raise DesktopError("the main window opened for a question")
                return True

            if pid:
                attempt("one Zefra runs and no main window opened", one_program)
            if args.screenshot:
                time.sleep(2)
                attempt("screenshot", lambda: desktop.screenshot(args.screenshot) or True)

            def focus_returns():
                wid = desktop.xdotool("search", "--onlyvisible", "--name", "^Zefra$").split()[0]
                desktop.xdotool("windowactivate", "--sync", wid)
                desktop.xdotool("key", "Escape")

                def back():
                    try:
                        active = desktop.xdotool("getactivewindow")
                        return int(desktop.xdotool("getwindowpid", active)) == field.process.pid
                    except (DesktopError, subprocess.SubprocessError, ValueError):
                        return False
                try:
                    wait_until(back, 10, "the asking program's window to be active again")
                except DesktopError as error:
                    # Which half failed: the window that stayed open, or the focus that went
                    # elsewhere.
                    try:
                        still = desktop.xdotool("search", "--onlyvisible", "--name", "^Zefra$")
                    except (DesktopError, subprocess.SubprocessError):
                        still = ""  # xdotool fails a search that finds nothing
                    try:
                        active = desktop.xdotool("getactivewindow")
                        owner = desktop.xdotool("getwindowpid", active)
                    except (DesktopError, subprocess.SubprocessError):
                        active, owner = "none", "?"
                    raise DesktopError(f"{error}; the Ask window is "
                                       f"{'still shown' if still else 'closed'}, the active "
                                       f"window is {active} of process {owner}") from error
                return True

            if pid:
                attempt("Esc closes the window and the asking program is active again",
                        focus_returns)

            def ask_test():
                # The developer mode beside the running one: its own conversation through the
                # same chain, flags among the questions skipped, each answer printed with its
                # times, and the second question sent with the first turn.
                result = subprocess.run([program, "--ask-test", "RAG 是什么？", "--flag", "再说一遍"],
                                        env=env, capture_output=True, text=True, timeout=120)
                if result.returncode != 0:
                    raise DesktopError(f"exit {result.returncode}: {result.stderr[-400:]}")
                lines = [line for line in result.stdout.splitlines() if line]
                if [line for line in lines if line.startswith("问：")] != [
                        "问：RAG 是什么？", "问：再说一遍"]:
                    raise DesktopError(f"printed {lines}")
                if [line for line in lines if line.startswith("答：")] != [f"答：{ANSWER}"] * 2:
                    raise DesktopError(f"printed {lines}")
                times = [line for line in lines if line.startswith("首字 ")]
                if len(times) != 2 or any(line.startswith("首字 -") for line in times):
                    raise DesktopError(f"no time to the first text in {times}")
                request = asked("再说一遍")
                if "用户：RAG 是什么？" not in request["input"]:
                    raise DesktopError(f"the second question lacks the first: {request['input']}")
                return True

            attempt("--ask-test asks each question through the chain and prints its times",
                    ask_test)
            for leftover in ours():
                os.kill(leftover, 15)
        finally:
            stop_process(relay, 5)
    return 1 if attempt.failures else 0


if __name__ == "__main__":
    sys.exit(main())
