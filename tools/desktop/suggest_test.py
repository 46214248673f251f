#!/usr/bin/python3
"""End-to-end: online suggestions in the candidate bar, on a headless desktop (torvik_desktop.py)
with TorvikIME over a small lexicon of its own and a loopback suggestion service.

  suggest_test.py --prefix PREFIX --textwindow PATH --lexicon-tool PATH [--screenshot FILE]

- Letters that rest get the service's suggestion second in the bar, and 2 commits it.
- A service that answers after 2 s: Space commits the first candidate before the answer is in,
  and the answer, kept, is second when the same letters are typed again, without a new request.
- A password field sends the service nothing.

Exits 0 when every case passes, 1 when one fails."""

import http.server
import json
import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bar_test import small_desktop, small_desktop_arguments  # noqa: E402
from torvik_desktop import Attempts, DesktopError, wait_until  # noqa: E402

# Letters, the suggestion the service makes for them, and its reading; none is in the lexicon.
FAST = ("nihao", "你好吗", "ni hao ma")
SLOW = ("jintian", "金田", "jin tian")


class SuggestionService(http.server.ThreadingHTTPServer):
    """A loopback suggestion service: records every request, answers a query with the
    suggestion for its letters, after `delay` seconds."""

    def __init__(self):
        super().__init__(("127.0.0.1", 0), Handler)
        self.daemon_threads = True
        self.delay = 0.0
        self.lock = threading.Lock()
        self.requests = []  # (method, path, letters or None)
        self.answered = []  # the letters of the queries answered
        threading.Thread(target=self.serve_forever, daemon=True).start()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.server_address[1]}/suggest"

    def queries(self, letters):
        with self.lock:
            return [r for r in self.requests if r[2] == letters]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def _answer(self, body):
        data = json.dumps(body, ensure_ascii=False).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        with self.server.lock:
            self.server.requests.append(("GET", self.path, None))
        self._answer({})

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        letters = json.loads(self.rfile.read(length)).get("q")
        with self.server.lock:
            self.server.requests.append(("POST", self.path, letters))
        time.sleep(self.server.delay)
        items = [{"w": w, "p": p} for (q, w, p) in (FAST, SLOW) if q == letters]
        self._answer({"items": items})
        with self.server.lock:
            self.server.answered.append(letters)


def commit_with(field, key):
    before = field.text()
    field.key(key)
    state = wait_until(lambda: (s := field.state()) and s["text"] != before and not s["preedit"]
                       and s, 10, f"the commit of {key}")
    return state["text"][len(before):]


def run_fast(desktop, service, screenshot):
    letters, suggestion, _ = FAST
    field = desktop.open_field("qt")
    try:
        start = len(desktop.log_lines())
        field.type(letters)
        wait_until(lambda: service.queries(letters), 10, "the query")
        wait_until(lambda: any("雲候选：从发出到显示" in line
                               for line in desktop.log_lines()[start:]), 10,
                   "the bar shown with the answer")
        desktop.screenshot(screenshot, settle=1.0)
        committed = commit_with(field, "2")
        if committed != suggestion:
            raise DesktopError(f"2 committed {committed!r}, not {suggestion}")
        print(f"{letters}: the service's {suggestion} second in the bar, committed with 2")
    finally:
        field.close()


def run_slow(desktop, service):
    letters, suggestion, _ = SLOW
    service.delay = 2.0
    field = desktop.open_field("qt")
    try:
        field.type(letters)
        wait_until(lambda: service.queries(letters), 10, "the query")
        committed = commit_with(field, "space")
        with service.lock:
            answered = letters in service.answered
        if answered:
            raise DesktopError("the answer came before the commit: nothing was shown to wait")
        if committed == suggestion:
            raise DesktopError(f"Space committed the late suggestion {suggestion}")
        wait_until(lambda: letters in service.answered, 10, "the late answer")
        # Kept for the next time: shown with the letters, asked for no more.
        field.type(letters)
        wait_until(lambda: field.preedit(), 10, "the preedit")
        again = commit_with(field, "2")
        if again != suggestion:
            raise DesktopError(f"2 committed {again!r}, not the kept {suggestion}")
        if len(service.queries(letters)) != 1:
            raise DesktopError(f"{len(service.queries(letters))} queries for {letters}, not 1")
        print(f"{letters}: Space committed {committed} before the 2-s answer; typed again, 2 "
              f"committed the kept {suggestion}")
    finally:
        service.delay = 0.0
        field.close()


def run_password(desktop, service):
    with service.lock:
        before = len(service.requests)
    field = desktop.open_field("qt", password=True, composing=False)
    try:
        field.type("nihaoma")
        # Longer than the debounce and a query's round trip on the loopback service.
        time.sleep(1.5)
        with service.lock:
            sent = service.requests[before:]
        if sent:
            raise DesktopError(f"a password field sent {sent}")
        print("password field: nothing sent")
    finally:
        field.close()


def main():
    args = small_desktop_arguments({"--screenshot": "bar-suggestion.png"})
    attempt = Attempts("suggest")
    service = SuggestionService()
    try:
        with small_desktop(args, {"cloudSuggestURL": service.url}) as (desktop, field):
            field.close()
            attempt("a suggestion is second in the bar and 2 commits it",
                    lambda: run_fast(desktop, service, os.path.abspath(args.screenshot)))
            attempt("a slow service holds no key back, and its answer is kept",
                    lambda: run_slow(desktop, service))
            attempt("a password field sends nothing", lambda: run_password(desktop, service))
    finally:
        service.shutdown()
    return 1 if attempt.failures else 0


if __name__ == "__main__":
    sys.exit(main())
