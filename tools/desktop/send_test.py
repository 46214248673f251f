#!/usr/bin/python3
"""End-to-end: a message sent into a stand-in chat application (torvik-chatwindow, run under the
program name "wechat") for the companion app, on the small desktop with TorvikIME. The companion
app is a stand-in peer program that the input method's configuration names as the companion; the
same program at another path is a foreign sender.

  send_test.py --prefix PREFIX --textwindow PATH --lexicon-tool PATH --ai-loopback PATH
               --chatwindow PATH --peer PATH [--screenshot FILE] [--keep DIR]

- A foreign sender's "sendMessage": nothing is typed or sent.
- The companion's: the chat's search opened, the contact's name committed and the chat opened,
  its title read back by text recognition, the message committed and sent (screenshot).

Exits 0 when every case passes, 1 when one fails."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bar_test import SmallDesktop, make_resources  # noqa: E402
from card_test import Relay  # noqa: E402
from torvik_desktop import Attempts, DesktopError, in_private_bus, stop_process, wait_until  # noqa: E402

CONTACT = "小林"
MESSAGE = "明天见"


def chat_state(report):
    try:
        with open(report, encoding="utf-8") as file:
            return json.load(file)
    except (OSError, ValueError):
        return None


def send_command(desktop, peer, command):
    """Runs `peer` with one command; returns the process, which holds its bus connection until
    its input closes."""
    process = subprocess.Popen([peer, command], env=desktop.env, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if process.stdout.readline().strip() != "sent":
        raise DesktopError(f"{peer} did not send its command")
    return process


def run_send(desktop, folder, args, companion):
    chat_program = os.path.join(folder, "wechat")
    shutil.copy(args.chatwindow, chat_program)
    report = os.path.join(folder, "chat.json")
    env = dict(desktop.env)
    env["QT_IM_MODULE"] = "fcitx5"
    chat = subprocess.Popen([chat_program, "--report", report, "--contacts", f"小王,{CONTACT}"],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peers = []
    try:
        window = desktop.xdotool("search", "--sync", "--onlyvisible", "--name",
                                 "^torvik-chat$").split()[0]
        desktop.xdotool("windowfocus", "--sync", window)
        wait_until(lambda: chat_state(report), 10, "the chat window's report")
        # A digit typed and taken back: the window's input context is up with the input method.
        desktop.xdotool("key", "--delay", "25", "1")
        wait_until(lambda: chat_state(report)["draft"] == "1", 10, "the digit in the chat")
        desktop.xdotool("key", "--delay", "25", "BackSpace")
        wait_until(lambda: chat_state(report)["draft"] == "", 10, "the digit taken back")

        command = f"cmd=sendMessage;id=t1;app=WeChat;to={CONTACT};text={MESSAGE};send=1"
        peers.append(send_command(desktop, args.peer, command))
        time.sleep(5)
        state = chat_state(report)
        if state["sent"] or state["chat"] or state["draft"]:
            raise DesktopError(f"a foreign sender's command was carried out: {state}")
        print("a foreign sender's sendMessage: nothing typed, nothing sent")

        peers.append(send_command(desktop, companion, command))
        try:
            wait_until(lambda: chat_state(report)["sent"], 40, "the message sent")
        except DesktopError as error:
            raise DesktopError(f"{error}; the chat: {chat_state(report)}") from None
        state = chat_state(report)
        if state["sent"] != [f"{CONTACT}:{MESSAGE}"]:
            raise DesktopError(f"sent {state['sent']}, not {MESSAGE!r} to {CONTACT!r}")
        desktop.screenshot(os.path.abspath(args.screenshot), settle=2.0)
        print(f"the companion's sendMessage: the chat with {CONTACT} opened, checked and "
              f"{MESSAGE!r} sent")
    finally:
        for peer in peers:
            peer.stdin.close()
            stop_process(peer, 5)
        stop_process(chat, 5)


def main():
    parser = argparse.ArgumentParser()
    for name in ("--prefix", "--textwindow", "--lexicon-tool", "--ai-loopback", "--chatwindow",
                 "--peer"):
        parser.add_argument(name, required=True)
    parser.add_argument("--screenshot", default="chat-sent.png")
    parser.add_argument("--keep", help="run in this folder and keep it (logs, reports)")
    args = parser.parse_args()
    in_private_bus([os.path.abspath(__file__), *sys.argv[1:]])
    attempt = Attempts("send")
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="torvik-send-")
    relay = Relay(args.ai_loopback, folder)
    try:
        resources = make_resources(args.prefix, folder, args.lexicon_tool)
        # The companion app, as the input method's configuration names it.
        companion = os.path.join(folder, "companion", "Zefra")
        os.makedirs(os.path.dirname(companion))
        shutil.copy(args.peer, companion)
        with open(os.path.join(resources, "TorvikIME.conf"), "w", encoding="utf-8") as file:
            file.write(f"CompanionAppPath={companion}\n")
        with SmallDesktop(args.prefix, args.textwindow, folder=args.keep, resources=resources,
                          settings={"cloudBaseURL": relay.url, "uiLanguage": "zh-Hans"}) as desktop:
            attempt("sendMessage from a foreign sender and from the companion app",
                    lambda: run_send(desktop, folder, args, companion))
    finally:
        relay.close()
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if attempt.failures else 0


if __name__ == "__main__":
    sys.exit(main())
