#!/usr/bin/env python3
"""The word-pack developer modes of TorvikIME over a loopback update endpoint: "--cloud-lexicon-test"
checks, downloads, verifies, installs and swaps a pack and shows the typed words before and after;
a pack whose digest is wrong is refused and nothing is installed; "--phrase-gloss-test" shows the
first candidate with the English it can show without the network.

Usage: word_pack_modes_test.py TorvikIME torvik-lexicon"""

import hashlib
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading

PROGRAM, LEXICON_TOOL = sys.argv[1:3]
LEXICON = "你好\tni hao\t-5000\n你\tni\t-4000\n好\thao\t-4100\n"
PACK = "#zefra-lexicon\t1\t202612181200\nW\t拟好\tni hao\t-3000\tdrafted\nB\t坏词\nP\t拟好了\tall done\n"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


class Service(http.server.BaseHTTPRequestHandler):
    digest = ""
    checks = []

    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        Service.checks.append(body)
        port = self.server.server_address[1]
        offer = {"build": 202612181200, "url": f"http://127.0.0.1:{port}/pack",
                 "size": len(PACK.encode()), "sha256": Service.digest}
        reply = {"ok": True, "interval": 3600,
                 "update": offer if body.get("platform") == "lexicon" else None}
        self.answer(json.dumps(reply).encode(), "application/json")

    def do_GET(self):
        self.answer(PACK.encode(), "text/plain")

    def answer(self, data, kind):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


def run(env, *arguments):
    done = subprocess.run([PROGRAM, *arguments], env=env, capture_output=True, text=True,
                          timeout=120)
    return done.returncode, done.stdout.splitlines()


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Service)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    endpoint = f"http://127.0.0.1:{server.server_address[1]}/v1/update"
    with tempfile.TemporaryDirectory() as folder:
        resources = os.path.join(folder, "resources")
        os.makedirs(resources)
        with open(os.path.join(folder, "lexicon.tsv"), "w", encoding="utf-8") as out:
            out.write(LEXICON)
        subprocess.run([LEXICON_TOOL, "build", os.path.join(folder, "lexicon.tsv"),
                        os.path.join(resources, "lexicon.bin")], check=True)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=folder,
                   XDG_CONFIG_HOME=os.path.join(folder, "config"),
                   XDG_DATA_HOME=os.path.join(folder, "data"),
                   XDG_CACHE_HOME=os.path.join(folder, "cache"), TMPDIR=folder,
                   TORVIK_RESOURCES=resources)
        packs = os.path.join(folder, "packs")
        # The installation's key, which the check must carry as the input method's checks do.
        with open(os.path.join(resources, "TorvikIME.conf"), "w", encoding="utf-8") as out:
            out.write("CloudAppKey = key-of-this-install\n")

        Service.digest = "0" * 64
        status, lines = run(env, "--cloud-lexicon-test", endpoint, packs, "nihao")
        print("\n".join(lines))
        check(status == 0, "a refused pack still ends the run with status 0")
        check(lines == ["没有云端词库时：", "nihao → 「你好」 （没有本地英文）",
                        f"本机临时目录里的版本：0，向 {endpoint} 问…", "结果：failed"],
              "a pack with the wrong digest is refused")
        check(not os.path.exists(os.path.join(packs, "words.tsv")), "nothing is installed")
        check([(body.get("app_key"), bool(body.get("app_version"))) for body in Service.checks] ==
              [("key-of-this-install", True)],
              "the check carries the installation's key and the build's version")

        Service.digest = hashlib.sha256(PACK.encode()).hexdigest()
        status, lines = run(env, "--cloud-lexicon-test", endpoint, packs, "nihao")
        print("\n".join(lines))
        check(status == 0, "the word-pack test ends with status 0")
        # The pack's gloss shows only where the resources hold the gloss table.
        check(lines == ["没有云端词库时：", "nihao → 「你好」 （没有本地英文）",
                        f"本机临时目录里的版本：0，向 {endpoint} 问…",
                        "结果：installed(202612181200)",
                        "引擎换上：版本 202612181200，词 1 个，屏蔽词 1 个，短语表 有",
                        "装上以后：", "nihao → 「拟好」 （没有本地英文）"],
              "the pack is installed, swapped in and ranks its word first")
        check(not [name for name in os.listdir(folder) if name.startswith("torvik-pack-test")],
              "the test's own settings are removed")

        status, lines = run(env, "--cloud-lexicon-test", endpoint, packs)
        check(lines[-1:] == ["结果：upToDate"] and
              "本机临时目录里的版本：202612181200，向 " + endpoint + " 问…" in lines,
              "a second run finds the pack current")

        # "ü" is one key, not two bytes the session would drop: the raw candidate shows it typed.
        status, lines = run(env, "--phrase-gloss-test", "nihao", "lü")
        print("\n".join(lines))
        check(status == 0, "the phrase-gloss test ends with status 0")
        check(lines == ["短句表： 没加载 ；自定义翻译提示词： 无",
                        "nihao → 首选「你好」[word]  当场能显示的英文：没有（要联网翻译）",
                        "lü → 首选「lü」[raw]  当场能显示的英文：没有（要联网翻译）"],
              "the phrase-gloss test shows the first candidate")

        status, lines = run(dict(env, TORVIK_RESOURCES=os.path.join(folder, "none")),
                            "--phrase-gloss-test", "nihao")
        check(status == 1 and lines == ["引擎没起来"], "without an engine: status 1")
    server.shutdown()
    if failures:
        sys.exit(1)
    print("ok")


main()
