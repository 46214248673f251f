#!/usr/bin/python3
"""End-to-end: the screenshot bar beside a region selected in another program's screenshot tool,
on a headless desktop with a window manager (openbox) and the AI service on a loopback port.

  othertool_test.py --prefix PREFIX --textwindow PATH --lexicon-tool PATH --ai-loopback PATH
                    --shottool PATH --page PNG [--screenshot FILE] [--keep DIR]

- A chord arms the watch; a stand-in for flameshot (torvik-shottool: a full-screen
  override-redirect window of WM_CLASS "flameshot" showing a frozen page of known text, with the
  keyboard grabbed) comes up; an xdotool drag over the page's text makes the screenshot bar
  appear beside the region (screenshot).
- The bar's translate button: the region is captured and recognised, the translate card opens
  with the translation streamed from the loopback service for the page's English text, and the
  tool is closed by Esc (it holds the keyboard grab).
- A screen-sized override-redirect window that is no screenshot tool gets no bar for a drag.

Exits 0 when every case passes, 1 when one fails."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bar_test import SmallDesktop, make_resources  # noqa: E402
from card_test import Relay  # noqa: E402
from holdlookup_test import geometry, window  # noqa: E402
from torvik_desktop import Attempts, DesktopError, in_private_bus, wait_until  # noqa: E402

PAGE_AT = (100, 120)
# The page's first paragraph ("Your password must contain at least / eight characters and one
# number."), in the page's pixels, with a margin.
REGION = ((30, 85), (330, 145))
BAR_TITLE = "^torvik-screenshot-bar$"
CARD_TITLE = "^torvik-translate-card$"
TRANSLATION = "你的密码至少要有八个字符和一个数字。"


def start_tool(desktop, program, page, name):
    env = dict(desktop.env, RESOURCE_NAME=name)
    tool = subprocess.Popen([program, "--name", name, "--page", page, "--at",
                             f"{PAGE_AT[0]},{PAGE_AT[1]}"], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    desktop.processes.append(tool)
    if tool.stdout.readline().strip() != "READY":
        raise DesktopError(f"the {name} stand-in did not come up")
    return tool


def drag(desktop, start, end):
    desktop.xdotool("mousemove", str(start[0]), str(start[1]))
    desktop.xdotool("mousedown", "1")
    for step in range(1, 5):
        x = start[0] + (end[0] - start[0]) * step // 4
        y = start[1] + (end[1] - start[1]) * step // 4
        desktop.xdotool("mousemove", str(x), str(y))
        time.sleep(0.03)
    desktop.xdotool("mouseup", "1")


def run_tool(desktop, relay, shottool, page, screenshot):
    desktop.xdotool("key", "ctrl+alt+a")  # the tool's own hot key: a chord arms the watch
    tool = start_tool(desktop, shottool, page, "flameshot")
    time.sleep(0.6)  # the watch sees the overlay within a slow scan
    (x0, y0), (x1, y1) = REGION
    start = (PAGE_AT[0] + x0, PAGE_AT[1] + y0)
    end = (PAGE_AT[0] + x1, PAGE_AT[1] + y1)
    drag(desktop, start, end)
    bar = wait_until(lambda: window(desktop, BAR_TITLE), 10, "the screenshot bar")
    bx, by, bw, bh = geometry(desktop, bar)
    if not (start[0] - 20 <= bx <= end[0] and (by >= end[1] or by + bh <= start[1])):
        raise DesktopError(f"the bar is not beside the region: {bx},{by} {bw}x{bh}")
    desktop.screenshot(screenshot, settle=2.0)
    print(f"a drag on the flameshot overlay: the bar at {bx},{by} {bw}x{bh} beside the region "
          f"(screenshot {screenshot})")

    before = len(relay.requests())
    desktop.xdotool("mousemove", str(bx + 45), str(by + bh // 2), "click", "1")
    card = wait_until(lambda: window(desktop, CARD_TITLE), 30, "the translate card")
    wait_until(lambda: len(relay.requests()) > before, 60, "the translation request")
    request = "\n".join(relay.requests()[before:])
    if "password" not in request:
        raise DesktopError(f"the request lacks the region's text: {request[:300]}")
    wait_until(lambda: tool.poll() is not None, 10, "the tool closed by Esc")
    if tool.stdout.read().strip() != "ESCAPE":
        raise DesktopError("the tool ended without an Esc")
    card_shot = screenshot.replace(".png", "-card.png")
    time.sleep(1.5)
    desktop.screenshot(card_shot, settle=3.0)
    cx, cy, cw, ch = geometry(desktop, card)
    print(f"翻译: the region's text went to the service, the card at {cx},{cy} {cw}x{ch} "
          f"(screenshot {card_shot}); the tool got Esc and closed")


def run_not_a_tool(desktop, shottool, page):
    bar_before = window(desktop, BAR_TITLE)
    if bar_before:
        raise DesktopError("a bar is still shown")
    desktop.xdotool("key", "ctrl+alt+a")
    other = start_tool(desktop, shottool, page, "xscreensaver")
    time.sleep(0.6)
    (x0, y0), (x1, y1) = REGION
    drag(desktop, (PAGE_AT[0] + x0, PAGE_AT[1] + y0), (PAGE_AT[0] + x1, PAGE_AT[1] + y1))
    time.sleep(1.0)
    if window(desktop, BAR_TITLE):
        raise DesktopError("a bar came for a window that is no screenshot tool")
    other.terminate()
    other.wait(10)
    print("a screen-sized override-redirect window of another program: no bar")


def main():
    parser = argparse.ArgumentParser()
    for name in ("--prefix", "--textwindow", "--lexicon-tool", "--ai-loopback", "--shottool",
                 "--page"):
        parser.add_argument(name, required=True)
    parser.add_argument("--screenshot", default="other-tool.png")
    parser.add_argument("--keep", help="run in this folder and keep it (logs, reports)")
    args = parser.parse_args()
    in_private_bus([os.path.abspath(__file__), *sys.argv[1:]])
    attempt = Attempts("othertool")
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="torvik-othertool-")
    relay = Relay(args.ai_loopback, folder, translation=TRANSLATION)
    try:
        resources = make_resources(args.prefix, folder, args.lexicon_tool)
        settings = {"cloudBaseURL": relay.url, "uiLanguage": "zh-Hans", "screenshotBall": False}
        with SmallDesktop(args.prefix, args.textwindow, folder=args.keep, resources=resources,
                          settings=settings) as desktop:
            desktop.wait_for_program()
            manager = subprocess.Popen(["openbox", "--sm-disable"], env=desktop.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            desktop.processes.append(manager)
            time.sleep(1.0)
            page = os.path.abspath(args.page)
            attempt("flameshot stand-in: drag, bar beside the region, translate to the card, Esc",
                    lambda: run_tool(desktop, relay, args.shottool, page,
                                     os.path.abspath(args.screenshot)))
            attempt("a screen-sized window that is no tool: no bar",
                    lambda: run_not_a_tool(desktop, args.shottool, page))
    finally:
        relay.close()
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if attempt.failures else 0


if __name__ == "__main__":
    sys.exit(main())
