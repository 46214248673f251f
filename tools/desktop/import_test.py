#!/usr/bin/python3
"""End-to-end: other input methods' words handed from Zefra to a running TorvikIME. The test
writes a Simplified Pinyin phrase database (SQLite, UTF-16 cells) and a WeType store (a LevelDB
folder holding one write-ahead log) under a folder as if copied from another machine, then runs
the installed `Zefra --import-test FOLDER --apply` beside TorvikIME on the small desktop:

- the first run reports both sources, hands over the three words and exits 0 with the input
  method's answer "3|0" (three added); the words are then in the user lexicon;
- after WeType has counted its two words higher, the second run is answered "0|2" (two
  strengthened, none added);
- with the input method gone, the run waits, says so, exits 2 and leaves the hand-off file.

  import_test.py --prefix PREFIX --textwindow PATH --lexicon-tool PATH

Exits 0 when every check passes, 1 when one fails."""

import os
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bar_test import SmallDesktop, make_resources, small_desktop_arguments  # noqa: E402
from torvik_desktop import Attempts, DesktopError, wait_until  # noqa: E402

WETYPE = os.path.join("Library", "Application Support", "WeType", "userDict", "main")
PINYIN = os.path.join("Library", "Dictionaries", "DynamicPhraseLexicon_zh_Hans.db")
NO_ANSWER = "20 秒内输入法没回话（文件留着，下次切到 Zefra 时并进去）"


def utf16(text):
    return text.encode("utf-16-le")


def write_pinyin_store(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with sqlite3.connect(path) as db:
        db.execute("CREATE TABLE Words (Reading, Surface, Syllables)")
        rows = [("nihao", "你好", "23"), ("zhongguo", "中国", "53")]
        db.executemany("INSERT INTO Words VALUES (?, ?, ?)",
                       [tuple(utf16(cell) for cell in row) for row in rows])
        # A row of the wrong types, which the reader refuses.
        db.execute("INSERT INTO Words VALUES (1, 2, 3)")
    db.close()


def varint(value):
    out = bytearray()
    while value >= 0x80:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def write_wetype_store(folder, counts):
    """One LevelDB database whose log holds one write batch of the word records 你好 and 世界 with
    `counts`; values are stored shifted by 6, the count in byte 1."""
    os.makedirs(folder, exist_ok=True)
    records = [("ni,hao", "你好", counts[0]), ("shi,jie", "世界", counts[1])]
    batch = struct.pack("<QI", 1, len(records))
    for reading, word, count in records:
        key = b"!u_d_v_p!" + reading.encode() + b"\x01" + word.encode()
        value = bytes((byte + 6) % 256 for byte in (0x11, count, 0x22))
        batch += b"\x01" + varint(len(key)) + key + varint(len(value)) + value
    record = struct.pack("<IHB", 0, len(batch), 1) + batch
    with open(os.path.join(folder, "000003.log"), "wb") as file:
        file.write(record)
    with open(os.path.join(folder, "CURRENT"), "w", encoding="ascii") as file:
        file.write("MANIFEST-000002\n")


def run_zefra(prefix, env, root, timeout=60):
    result = subprocess.run([os.path.join(prefix, "bin", "Zefra"), "--import-test", root,
                             "--apply"], env=env, capture_output=True, text=True,
                            timeout=timeout, check=False)
    # What it said on stderr ends a failure's message: the exit status alone does not say why.
    said = result.stderr.splitlines()[-5:]
    return result.returncode, result.stdout.splitlines(), said


def main():
    args = small_desktop_arguments({})
    prefix = os.path.abspath(args.prefix)
    attempt = Attempts("import")
    work = tempfile.mkdtemp(prefix="torvik-import-")
    try:
        root = os.path.join(work, "copied")
        write_pinyin_store(os.path.join(root, PINYIN))
        write_wetype_store(os.path.join(root, WETYPE), (3, 2))
        resources = make_resources(prefix, work, args.lexicon_tool)
        home = os.path.join(work, "home")
        with SmallDesktop(prefix, args.textwindow, folder=home, resources=resources,
                          settings={"uiLanguage": "zh-Hans"}) as desktop:
            desktop.wait_for_program()
            env = dict(desktop.env, QT_QPA_PLATFORM="offscreen")
            support = os.path.join(env["XDG_DATA_HOME"], "Torvik")
            lexicon = os.path.join(support, "user_lexicon.json")

            def first():
                status, lines, said = run_zefra(prefix, env, root)
                expected = ["微信输入法：2 个词 你好(3) 世界(2)",
                            "系统简体拼音：2 个词 你好(1) 中国(1)",
                            "合计 3 个词", "输入法回话：新增|加强 = 3|0"]
                if status != 0 or lines != expected:
                    raise DesktopError(f"exit {status}, printed {lines}, said {said}")

                def saved():
                    try:
                        with open(lexicon, encoding="utf-8") as file:
                            text = file.read()
                    except OSError:
                        return False
                    return all(word in text for word in ("你好", "中国", "世界"))
                wait_until(saved, 10, "the words in the user lexicon")
                return True

            attempt("three words added", first)

            def again():
                # WeType has seen both of its words more often since.
                write_wetype_store(os.path.join(root, WETYPE), (5, 4))
                status, lines, said = run_zefra(prefix, env, root)
                if status != 0 or lines[-1:] != ["输入法回话：新增|加强 = 0|2"]:
                    raise DesktopError(f"exit {status}, printed {lines}, said {said}")
                return True

            attempt("two words strengthened", again)
        # The desktop is gone, TorvikIME with it; the bus stays. So does its display's number,
        # which a desktop started meanwhile may have taken: a Zefra sent there would die with
        # that other display rather than answer.
        gone = {name: value for name, value in env.items()
                if name not in ("DISPLAY", "QT_QPA_PLATFORM")}

        def absent():
            status, lines, said = run_zefra(prefix, gone, root)
            if status != 2 or lines[-1:] != [NO_ANSWER]:
                raise DesktopError(f"exit {status}, printed {lines}, said {said}")
            if not os.path.exists(os.path.join(support, "import_words.json")):
                raise DesktopError("the hand-off file is gone")
            return True

        attempt("no input method: exit 2 and the file stays", absent)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if attempt.failures else 0


if __name__ == "__main__":
    sys.exit(main())
