#!/usr/bin/env python3
"""The panel preview modes of TorvikIME as a developer runs them, headless (Qt's offscreen
platform) over a tiny lexicon and the loopback AI service: "--render-preview" writes every panel
picture with its grey margin, prints its layout self-checks, and draws what the services
answered; without a service it still renders and shows the failure; without an engine it says so
and fails.

Usage: preview_modes_test.py TorvikIME torvik-ai-loopback torvik-lexicon [renders-folder]"""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pngpixels  # noqa: E402
from devmode_support import check, environment, finish, leaked  # noqa: E402

PROGRAM, LOOPBACK, LEXICON_TOOL = sys.argv[1:4]
KEEP = sys.argv[4] if len(sys.argv) > 4 else None

LEXICON = "".join(f"{word}\t{reading}\t{weight}\n" for word, reading, weight in [
    ("是", "shi", -3000), ("时", "shi", -3100), ("事", "shi", -3200), ("十", "shi", -3300),
    ("使", "shi", -3400), ("世", "shi", -3500), ("市", "shi", -3600), ("式", "shi", -3700),
    ("试", "shi", -3800), ("室", "shi", -3900), ("视", "shi", -4000), ("出事", "chu shi", -4500),
    ("初始", "chu shi", -4600), ("行", "xing", -3000), ("星", "xing", -3200), ("我", "wo", -2000),
    ("正在", "zheng zai", -3000), ("开会", "kai hui", -3500), ("书", "shu", -3000),
    ("你好", "ni hao", -5000)])
GLOSSES = "时\tshi\ttime\n是\tshi\tis\n"  # sorted by key, as the engine requires
DICTIONARY = "apple\t/ˈæp.əl/\tn. 苹果\t\nbook\t/bʊk/\tn. 书；v. 预订\t\n"
IMAGE_LINES = ["Apple announced a new feature that lets you translate any text on screen.",
               "Just press the shortcut and drag to select the area you want to read."]
QT_FILES = ["card", "card_source", "card_word", "card_word_loading", "ball", "bar",
            "shotbar", "card_extract", "card_reply", "card_summary"]

GREY = 237  # the margin: sRGB grey 0.93
FILES = (["candidates_cushi", "candidates_sentence", "candidates_xing"] +
         [f"candidates_en_{w}_{p}" for w in ("hello", "meeting") for p in ("above", "below")] +
         [f"candidates_held_{i}" for i in ("s", "shu", "shur", "asdjashd", "womenmin")] +
         ["reply", "reply_full", "reply_loading", "reply_dropdown", "card_replace",
          "card_replaced", "card_result_words", "card_result_word", "translation_loading",
          "translation", "translation_hint"] +
         [f"candidates_expanded_{n}" for n in ("shi", "asdas", "shi_plain")] +
         ["reply_bubble", "translation_short", "translation_long", "translation_failed"])
SIZE = r"\(\d+\.\d, \d+\.\d\)"


def run(env, *arguments):
    done = subprocess.run([PROGRAM, *arguments], env=env, capture_output=True, text=True,
                          timeout=240)
    check(not leaked(done.stdout + done.stderr), "the key was printed")
    return done.returncode, done.stdout.splitlines()


def pictures(out, names=FILES):
    found = pngpixels.read_folder(out, names)
    for name in names:
        check(name in found, f"{name}.png was not written")
    return found


def margins(found):
    """Every picture has the grey margin all round and something drawn inside it."""
    for name, picture in found.items():
        check(picture.width > 40 and picture.height > 40, f"{name}: {picture.width}x{picture.height}")
        w, h = picture.width, picture.height
        corners = [picture.rgb(x, y) for x, y in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1),
                                                   (5, h // 2), (w // 2, 5))]
        check(all(c == (GREY, GREY, GREY) for c in corners), f"{name}: margin {corners}")
        inner = picture.rgb(w // 2, h // 2)
        check(picture.count(lambda c: c != (GREY, GREY, GREY)) > 200,
              f"{name}: nothing drawn inside the margin ({inner})")


def green(c):
    return c[1] > c[0] + 60 and c[1] > c[2] + 30


def render_preview(folder, resources, base, name):
    out = os.path.join(KEEP or folder, name)
    status, lines = run(environment(folder, resources, base), "--render-preview", out)
    print("\n".join(lines))
    if base:
        check(status == 0, f"--render-preview ended with {status}")
        check(lines[-1:] == [f"rendered to {out}"], f"last line {lines[-1:]}")
    else:
        check(status == 1 and lines[-2:-1] == [f"rendered to {out}"] and
              re.fullmatch(r"\d+ 个服务请求失败", lines[-1]),
              f"--render-preview without a service: {status} {lines[-2:]}")
    held = [line for line in lines if line.startswith("候选窗固定宽度 ")]
    check(len(held) == 5, f"{len(held)} fit lines")
    for line in held:
        m = re.fullmatch(r"候选窗固定宽度 (\w+)：一页 (\d+) 个里放得下 (\d+) 个", line)
        check(m is not None and 1 <= int(m.group(3)) <= int(m.group(2)) <= 7, f"fit line {line!r}")
    collapse = [line for line in lines if line.startswith("候选窗收起自检：")]
    measured = [re.fullmatch(r"候选窗收起自检：(展开时|清空 rows 后马上量|过一轮再量) "
                             r"\((\d+\.\d), (\d+\.\d)\)", line) for line in collapse]
    check(len(collapse) == 3 and all(measured), f"collapse check {collapse}")
    if len(collapse) == 3 and all(measured):
        heights = [float(m.group(3)) for m in measured]
        check(heights[1] < heights[0] and heights[2] == heights[1],
              f"the panel did not shrink at once when its rows went: {collapse}")
    placed = [line for line in lines if line.startswith("译文小条定位 ")]
    check(len(placed) == 4 and all("下边离文字 6 点" in line for line in placed),
          f"strip placement {placed}")
    sizes = [line for line in lines if line.startswith("译文小条 ")]
    check(len(sizes) == 2 and all(re.fullmatch(r"译文小条 (short|long)：窗口量出来的大小 " + SIZE,
                                               line) for line in sizes), f"strip sizes {sizes}")
    found = pictures(out)
    margins(found)
    if {"card_result_words", "card_result_word"} <= found.keys():
        check(found["card_result_word"].height > found["card_result_words"].height,
              "the picked word's box did not make the card taller")
    if {"translation_short", "translation_long"} <= found.keys():
        check(found["translation_long"].width > found["translation_short"].width,
              "the long strip is not wider than the short one")
    if {"translation_short", "translation_failed"} <= found.keys():
        # The setup advice keeps its lines instead of running on in one.
        check(found["translation_failed"].height > found["translation_short"].height,
              "the failure advice is not taller than a one-line strip")
    if "candidates_expanded_shi" in found:
        # The selected cell of the second row is filled with the accent colour.
        grid = found["candidates_expanded_shi"]
        check(grid.count(green) > 500, f"no selected cell in the grid ({grid.count(green)})")
    return lines, found


def qt_demo(folder, resources, base, name):
    out = os.path.join(KEEP or folder, name)
    status, lines = run(environment(folder, resources, base), "--qt-demo", out)
    print("\n".join(lines))
    # The picture's two English lines are read top first and joined by a space, as the product
    # reads a shot: one line of text, not two.
    check(lines[:1] == ["== 识别： " + " ".join(IMAGE_LINES)], f"recognition line {lines[:1]}")
    heads = [line.split("： ")[0] for line in lines if line.startswith("== 译文")]
    check(heads == ["== 译文（→中）", "== 译文（中→英）"], f"translation headings {heads}")
    check("== 本地反查：apple → n. 苹果 · features → 无" in lines, "the offline look-up line")
    words = [re.match(r"== 单词 (\w+)（", line).group(1) for line in lines
             if line.startswith("== 单词 ")]
    check(words == ["feature", "drag"], f"looked-up words {words}")
    found = pictures(out, QT_FILES)
    for card in set(found) - {"ball"}:
        picture = found[card]
        check(picture.rgb(0, 0) == (GREY, GREY, GREY), f"{card}: no grey margin")
    if {"card_source", "card_word"} <= found.keys():
        check(found["card_word"].height > found["card_source"].height,
              "the word box did not make the card taller")
    if "shotbar" in found:
        # The screenshot bar is a wide pill of the accent colour.
        shotbar = found["shotbar"]
        check(shotbar.width > 4 * shotbar.height and shotbar.count(green) > 2000 and
              green(shotbar.rgb(shotbar.width // 2, shotbar.height // 2 - 6)),
              f"shotbar {shotbar.width}x{shotbar.height} {shotbar.count(green)}")
    if "ball" in found:
        ball = found["ball"]
        check((ball.width, ball.height) == (40, 40) and green(ball.rgb(20, 8)),
              f"ball {ball.width}x{ball.height} {ball.rgb(20, 8)}")
    return status, lines


def main():
    with tempfile.TemporaryDirectory() as folder:
        resources = os.path.join(folder, "resources")
        os.makedirs(resources)
        with open(os.path.join(folder, "lexicon.tsv"), "w", encoding="utf-8") as out:
            out.write(LEXICON)
        subprocess.run([LEXICON_TOOL, "build", os.path.join(folder, "lexicon.tsv"),
                        os.path.join(resources, "lexicon.bin")], check=True)
        with open(os.path.join(resources, "gloss.tsv"), "w", encoding="utf-8") as out:
            out.write(GLOSSES)
        with open(os.path.join(resources, "en_dict.tsv"), "w", encoding="utf-8") as out:
            out.write(DICTIONARY)

        log = os.path.join(folder, "requests.log")
        server = subprocess.Popen([LOOPBACK, "--log", log, "--replies", "好的，马上到|几点？"],
                                  stdout=subprocess.PIPE, text=True)
        try:
            port = int(server.stdout.readline().split()[1])
            lines, found = render_preview(folder, resources, f"http://127.0.0.1:{port}",
                                         "render-preview")
            replies = [line for line in lines if line.startswith("reply: ")]
            check([r.split(" | ")[1] for r in replies] == ["好的，马上到", "几点？"],
                  f"reply lines {replies}")
            status, lines = qt_demo(folder, resources, f"http://127.0.0.1:{port}", "qt-demo")
            check(status == 0, f"--qt-demo ended with {status}")
            check([line for line in lines if line.startswith("== 回复： ")] ==
                  ["== 回复：  好的，马上到", "== 回复：  几点？"], f"qt-demo replies {lines}")
        finally:
            server.terminate()
            server.wait()

        # No service: the run still renders everything; the reply panel shows the failure.
        lines, _ = render_preview(os.path.join(folder, "offline"), resources, "",
                                  "render-preview-offline")
        check(not any(line.startswith("reply: ") for line in lines), "replies without a service")
        status, lines = qt_demo(os.path.join(folder, "offline"), resources, "", "qt-demo-offline")
        check(status == 1 and re.fullmatch(r"\d+ 个服务请求失败", lines[-1]),
              f"--qt-demo without a service: {status} {lines[-1:]}")
        check(all(line.endswith("： 失败") for line in lines if line.startswith("== 译文")),
              f"translations without a service {lines}")

        # No engine: one line and a failure, nothing written.
        empty = os.path.join(folder, "no-engine")
        os.makedirs(empty)
        status, lines = run(environment(folder, empty, ""), "--render-preview",
                            os.path.join(folder, "none"))
        check(status == 1 and lines == ["engine missing"], f"without an engine: {status} {lines}")
        check(not os.path.exists(os.path.join(folder, "none", "reply.png")), "files without an engine")
    return finish("preview modes")


if __name__ == "__main__":
    sys.exit(main())
