#!/usr/bin/env python3
"""The developer modes of TorvikIME as a developer runs them: the modes this build leaves out say
so and fail; "--timing" against the loopback AI service prints every stage of its report with
its time, the old-versus-new comparison under TIMING_COMPARE, and the runs that must fail (a
service that does not answer or refuses the key, a negative count) end with status 1 after
saying why, as do the reply demos when a request or the recognition failed; the image window's
scripted run reports every step and writes its snapshots.

The hold-to-look-up self-test runs over a picture of a settings page, with the loopback service
and without an AI address.

With a text window program given, the timing run's capture stage is also run on an Xvfb of its
own, where it grabs that window three times.

Usage: devmodes_test.py TorvikIME torvik-ai-loopback [torvik-textwindow]"""

import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pngpixels  # noqa: E402

PROGRAM, LOOPBACK = sys.argv[1:3]
TEXTWINDOW = sys.argv[3] if len(sys.argv) > 3 else None
failures = []

MS = r"-?\d+ms"
FULL_RUN = [
    r"== 截图（真实屏幕，只计时）==",
    r"没有可截图的 X 显示（DISPLAY），跳过",
    r"",
    r"== 本地处理（仿微信窗口）==",
    r"裁对话区域       \d+ms",
    r"OCR 精确\+语言校正 第1次 \d+ms（\d+ 行）",
    r"OCR 精确\+语言校正 第2次 \d+ms（\d+ 行）",
    r"OCR 精确 第1次 \d+ms（\d+ 行）",
    r"OCR 精确 第2次 \d+ms（\d+ 行）",
    r"OCR 快速 第1次 \d+ms（\d+ 行）",
    r"OCR 快速 第2次 \d+ms（\d+ 行）",
    r"压缩上传用 JPEG   \d+ms（[1-9]\d*KB）",
    r"缩略图           \d+ms",
    r"",
    r"== 新流程：OCR 预热后的识别 ==",
    r"预热后首次识别 \d+ms",
] + [rf"{case} 第{n}次：第一条回复 \d+ms · 三条中文全部 \d+ms · 英文补齐 \d+ms"
     for case in ("文字上下文", "截图") for n in (1, 2)] + [
    r"",
    r"== 模型 gpt-6-luna / none（流式计时）==",
] + [rf"{re.escape(case)}：响应头 \d+ms · 首字 \d+ms · 第一条回复 \d+ms · 全部 \d+ms · "
     r"输入 321 / 输出 45 tokens"
     for case in ("预热连接后·文字上下文+英文", "文字上下文+英文", "文字上下文 不要英文",
                  "截图+英文", "截图 不要英文", "无上下文+英文")]


LABELS = ["长概括 +风格", "短概括 +风格", "不写概括 +风格"]


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def matches(lines, patterns, what):
    check(len(lines) == len(patterns), f"{what}: {len(lines)} lines, {len(patterns)} expected")
    for line, pattern in zip(lines, patterns):
        check(re.fullmatch(pattern, line) is not None, f"{what}: {line!r} is not /{pattern}/")


def run(folder, base, arguments=("--timing",), settings=None, **extra):
    config = os.path.join(folder, "config", "torvik")
    os.makedirs(config, mode=0o700, exist_ok=True)
    with open(os.path.join(config, "com.brovant.inputmethod.torvik.json"), "w",
              encoding="utf-8") as out:
        json.dump({"cloudBaseURL": base, "timingChatBaseURL": base, **(settings or {})}, out)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "TIMING_COMPARE")}
    if "DISPLAY" in extra:
        env["DISPLAY"] = extra.pop("DISPLAY")
        env["QT_QPA_PLATFORM"] = "xcb"
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    env.update(HOME=folder, XDG_CONFIG_HOME=os.path.join(folder, "config"),
               XDG_DATA_HOME=os.path.join(folder, "data"), XDG_CACHE_HOME=os.path.join(folder, "cache"),
               OPENAI_API_KEY="sk-test-never-shown", **extra)
    done = subprocess.run([PROGRAM, *arguments], env=env, capture_output=True, text=True,
                          timeout=280)
    check("sk-test-never-shown" not in done.stdout + done.stderr, "the key was printed")
    return done.returncode, done.stdout.splitlines()


# The modes whose features are not in this build yet, with the words their flags need (none
# now; a mode added to the dispatcher before its feature goes here).
UNBUILT = []


def unbuilt_modes(folder):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=folder,
               XDG_CONFIG_HOME=os.path.join(folder, "config"))
    for arguments in UNBUILT:
        done = subprocess.run([PROGRAM, *arguments], env=env, capture_output=True, text=True,
                              timeout=60)
        check(done.returncode == 1 and
              done.stdout == f"{arguments[0]}: this mode is not in this build\n",
              f"{arguments[0]}: {done.returncode} {done.stdout!r}")
    # The pronunciation check is in: it counts the word audio pack's words first.
    done = subprocess.run([PROGRAM, "--audio-test"], env=env, capture_output=True, text=True,
                          timeout=60)
    check(done.returncode == 0 and done.stdout.startswith("内置发音包词数："),
          f"--audio-test: {done.returncode} {done.stdout!r}")


DICTIONARY = "apple\t/ˈæp.əl/\tn. 苹果\t复数 apples\nbook\t/bʊk/\tn. 书；v. 预订\t\n"


def dictionary_test(folder):
    """"--dict-test" over a two-word dictionary: the count, an entry, a base form through the
    lemma rules, an unknown word; and a resource folder without a dictionary, which must fail."""
    resources = os.path.join(folder, "dict-resources")
    os.makedirs(resources, exist_ok=True)
    with open(os.path.join(resources, "en_dict.tsv"), "w", encoding="utf-8") as out:
        out.write(DICTIONARY)
    status, lines = run(folder, "", ("--dict-test", "apple", "Books", "xyzzy"),
                        TORVIK_RESOURCES=resources)
    check(status == 0, f"--dict-test ended with {status}")
    matches(lines, [r"内置小词典词数： 2 （加载 \d+ms）",
                    r"\[apple\] /ˈæp\.əl/ \| n\. 苹果 \| 复数 apples \d+\.\d\dms",
                    r"\[Books\]  \| n\. 书；v\. 预订 \| book 的变形 \d+\.\d\dms",
                    r"\[xyzzy\] 没有（会走 Dify） \d+\.\d\dms"], "dict test")
    empty = os.path.join(folder, "no-resources")
    os.makedirs(empty, exist_ok=True)
    status, lines = run(folder, "", ("--dict-test", "apple"), TORVIK_RESOURCES=empty)
    check(status == 1 and lines[-1:] == ["内置小词典是空的：资源目录里没有可读的 en_dict.tsv"],
          f"--dict-test without a dictionary: {status} {lines}")


PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                    "ImageTranslate", "Tests", "settings-page.png")
HOLD_CASES = [("按住 ⌥ 0.5 秒", 1), ("短按 ⌥", 0), ("⌥ 加 ⌘（组合键）", 0), ("按住 Fn 0.5 秒", 1),
              ("取词键是 Fn 时按住 ⌥", 0), ("连按两下 ⌥", 1), ("连按两下 ⌥ 但隔太久", 0), ("关闭", 0)]
HOLD_KEYS = [rf"✓ {re.escape(label)}  {n} 次（应为 {n} 次）" for label, n in HOLD_CASES]
HOLD_MERGE = r"✓ 同一批词加两次  区域 640x300  第一次后 (\d+) 个词，第二次后 \1 个"
HOLD_CLICK = r"✓ 点一个长词  「Account」/əˈkaʊnt/ n\. 账户；账号  弹窗在 \(\d+, \d+\)"
HOLD_PHRASE = "「Your password must contain at least eight」"


def unreadable_pictures(folder):
    """The picture modes given a file that is no picture: each prints its own line and ends with
    status 1, writing nothing. The whole-image self-test names the file; the window's run
    does not."""
    script = os.path.abspath(__file__)
    out = os.path.join(folder, "unreadable")
    os.makedirs(out, exist_ok=True)
    for arguments, expected in [
            (("--image-translate", script, os.path.join(out, "shot.png"), "--no-ai"),
             ["读不了图：" + script]),
            (("--image-ui-test", script, out), ["读不了图"]),
    ]:
        status, lines = run(folder, "", arguments, settings={"uiLanguage": "zh-Hans"})
        check(status == 1 and lines == expected and not os.listdir(out),
              f"{arguments[0]} on a file that is no picture: {status} {lines}")


def hold_lookup_test(folder, base):
    """"--hold-lookup-test" over the settings page with a one-word dictionary: every key case,
    the second merge adding nothing, the long word's meaning and the dragged phrase's translation
    from the loopback service. Without an AI address the phrase fails, and so does the run; a
    file that is no picture says so and fails."""
    resources = os.path.join(folder, "hold-resources")
    os.makedirs(resources, exist_ok=True)
    with open(os.path.join(resources, "en_dict.tsv"), "w", encoding="utf-8") as out:
        out.write("account\t/əˈkaʊnt/\tn. 账户；账号\t\n")
    status, lines = run(folder, base, ("--hold-lookup-test", PAGE), TORVIK_RESOURCES=resources)
    check(status == 0, f"--hold-lookup-test ended with {status}")
    translation = "It is a fine day today, and we are going to the park together."
    matches(lines, HOLD_KEYS + [HOLD_MERGE, HOLD_CLICK,
                                rf"✓ 拖选 7 个词  {HOLD_PHRASE}→ {re.escape(translation)}  "
                                r"弹窗在 \(\d+, \d+\)"], "hold-lookup test")

    status, lines = run(folder, "", ("--hold-lookup-test", PAGE), TORVIK_RESOURCES=resources)
    check(status == 1, f"--hold-lookup-test without an AI address ended with {status}")
    matches(lines[-3:], [HOLD_MERGE, HOLD_CLICK,
                         rf"✗ 拖选 7 个词  {HOLD_PHRASE}翻译失败  弹窗在 \(\d+, \d+\)"],
            "hold-lookup test offline")

    status, lines = run(folder, "", ("--hold-lookup-test", os.path.abspath(__file__)))
    check(status == 1, f"--hold-lookup-test on a script ended with {status}")
    matches(lines, HOLD_KEYS + ["读不了图"], "hold-lookup test on a script")


def capture_stage(folder, base):
    """The capture stage on a display of its own with one 900 × 600 window on it."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as pipe:
        display = ":" + pipe.readline().strip().decode()
    window = subprocess.Popen([TEXTWINDOW, "-geometry", "900x600+10+10"],
                              env=dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb"),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(2)
        status, lines = run(folder, base, DISPLAY=display, TIMING_COMPARE="0")
        check(status == 0, f"the run on a display ended with {status}")
        matches(lines[:5], [r"== 截图（真实屏幕，只计时）=="] +
                [rf"第{n}次  列出窗口 \d+ms  截窗口 \d+ms  \(900x600\)" for n in (1, 2, 3)] +
                [r""], "capture stage")
    finally:
        window.terminate()
        window.wait()
        xvfb.terminate()
        xvfb.wait()


SETTINGS_PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                             "ImageTranslate", "Tests", "settings-page.png")
IMAGE_UI_FILES = ["ui-1-translated", "ui-2-original", "ui-3-click", "ui-3-card", "ui-4-phrase",
                  "ui-4-phrase-card", "ui-5-sentence", "ui-5-sentence-card"]
# The loopback's one answer, to the window's numbered request and to every look-up.
IMAGE_UI_ANSWER = "[1] 账户设置 [2] 修改密码 [3] 保存更改"
IMAGE_UI_RUN = [
    r"翻译完：\d+ ms，状态「空格切换原图，看原图时点英文查词」，英文单词 15 个，窗口 640x332，"
    r"是键盘焦点：(true|false)",
    r"按空格 → 看原图：true",
    r"点「Account」 → 查词「Account」： " + re.escape(IMAGE_UI_ANSWER),
    r"  高亮 1 个词，小卡显示：true",
    r"拖选 3 个词 → 查词「Your password must」： " + re.escape(IMAGE_UI_ANSWER),
    r"  高亮 3 个词，小卡显示：true",
    r"拖选 8 个词 → 翻译「Your password must contain at least eight characters」：" +
    re.escape(IMAGE_UI_ANSWER),
    r"  高亮 8 个词，小卡显示：true",
    r"第二次按空格前：看原图 true",
    r"再按空格 → 看原图：false，小卡显示：false",
]


def image_ui_test(folder):
    """"--image-ui-test" on the settings-page picture against a loopback service that answers
    every request with one text: the window translated, Space to the original, a click on a word,
    drags over three and eight words, Space back; every snapshot written and showing its step."""
    log = os.path.join(folder, "image-ui.log")
    server = subprocess.Popen([LOOPBACK, "--log", log, "--translation", IMAGE_UI_ANSWER],
                              stdout=subprocess.PIPE, text=True)
    try:
        base = f"http://127.0.0.1:{int(server.stdout.readline().split()[1])}"
        out = os.path.join(folder, "image-ui")
        os.makedirs(out, exist_ok=True)
        # The lines are checked in the Chinese interface, whatever the machine's locale.
        status, lines = run(folder, base, ("--image-ui-test", SETTINGS_PAGE, out),
                            settings={"uiLanguage": "zh-Hans"})
        print("\n".join(lines))
        check(status == 0, f"--image-ui-test ended with {status}")
        matches(lines, IMAGE_UI_RUN, "image UI test")
        found = pngpixels.read_folder(out, IMAGE_UI_FILES)
        check(sorted(found) == sorted(IMAGE_UI_FILES), f"pictures written: {sorted(found)}")
        for name in ("ui-1-translated", "ui-2-original", "ui-4-phrase"):
            if name in found:
                check((found[name].width, found[name].height) == (640, 332),
                      f"{name}: {found[name].width}x{found[name].height}")

        def green(c):
            return c[1] > c[0] + 20 and c[1] > c[2] + 5

        # The picked words are highlighted on the original, and only once something is picked;
        # the picture starts under the window's 32-point bar, whose title and tools are green.
        if {"ui-2-original", "ui-4-phrase"} <= found.keys():
            check(found["ui-2-original"].count(green, top=32) < 50 <
                  found["ui-4-phrase"].count(green, top=32),
                  "no highlight on the dragged words")
        for card in ("ui-3-card", "ui-4-phrase-card", "ui-5-sentence-card"):
            if card in found:
                check(found[card].width > 40 and found[card].height > 20, f"{card}: too small")

        # A picture that cannot be read: one line, status 1, nothing written.
        empty = os.path.join(folder, "image-ui-none")
        os.makedirs(empty, exist_ok=True)
        status, lines = run(folder, base, ("--image-ui-test", log, empty),
                            settings={"uiLanguage": "zh-Hans"})
        check(status == 1 and lines == ["读不了图"] and not os.listdir(empty),
              f"unreadable picture: {status} {lines}")
    finally:
        server.terminate()
        server.wait()


def closed_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return f"http://127.0.0.1:{probe.getsockname()[1]}"


def refusing_service(folder):
    """A loopback service that answers every request with 401, as when the key is refused."""
    server = subprocess.Popen([LOOPBACK, "--log", os.path.join(folder, "refused.log"),
                               "--status", "401"], stdout=subprocess.PIPE, text=True)
    return server, f"http://127.0.0.1:{int(server.stdout.readline().split()[1])}"


STREAM_CASES = ("预热连接后·文字上下文+英文", "文字上下文+英文", "文字上下文 不要英文", "截图+英文",
                "截图 不要英文", "无上下文+英文")
ROLE_MODES = ("文字·旧（位置）", "文字·新（标说话人）", "截图·旧", "截图·新（附本地判断）")


def failed_direct_requests(folder, base):
    """The timing run's direct chat-completions requests to a closed port, or refused by the
    service: every other line as in a good run, the failures told in the interface language (or,
    for the refusal, the report line with nothing received), and status 1."""
    refused, refused_base = refusing_service(folder)
    try:
        for what, chat, expected in [
                ("to a closed port", closed_port(),
                 FULL_RUN[:-6] + [rf"{re.escape(c)}：失败 未能连接到服务器。" for c in STREAM_CASES]),
                ("refused", refused_base,
                 FULL_RUN[:-6] + [rf"{re.escape(c)}：响应头 \d+ms · 首字 -1ms · 第一条回复 -1ms · "
                                  r"全部 \d+ms · 输入 0 / 输出 0 tokens" for c in STREAM_CASES]),
        ]:
            status, lines = run(folder, base,
                                settings={"timingChatBaseURL": chat, "uiLanguage": "zh-Hans"})
            check(status == 1, f"the timing run {what} ended with {status}")
            matches(lines, expected, f"the timing run {what}")
    finally:
        refused.terminate()
        refused.wait()


def failed_demo_requests(folder, base):
    """"--context-demo" (its two text cases) and "--roles-demo" (its first scenario) against the
    loopback service, a closed port, a service refusing the key and no AI address: the lines as
    the demos give them, a failed request's error in the interface language under its line, and
    status 1 after a failure; a model that only answers wrongly is no failure. Without recognition
    data both demos fail too."""
    refused, refused_base = refusing_service(folder)
    replies = ["[] 好的，明天见", "[] 几点到？", "[] 收到，路上小心"]
    # The screenshot modes' upload tells a refusal as an answer it cannot read.
    refusal = r"请求失败\(401\)", r"请求失败\(401\)|服务器的回应无法解析。"
    try:
        # The error under a failed request's line, in the text and in the screenshot modes.
        for what, service, error in [("the loopback service", base, None),
                                     ("a closed port", closed_port(), ["未能连接到服务器。"] * 2),
                                     ("a refused key", refused_base, refusal),
                                     ("no AI address", "", ["AI 服务未设置"] * 2)]:
            settings = {"uiLanguage": "zh-Hans"}
            status, lines = run(folder, service, ("--context-demo", os.path.join(folder, "ctx")),
                                settings=settings, REPLY_CASES="0,1")
            expected = []
            for name in ("复制消息 · 无上下文", "复制消息 · 本地文字"):
                expected.append(rf"=== gpt-6-luna/none · {name} · \d+ms ===")
                expected += [rf"error {error[0]}"] if error else map(re.escape, replies)
            check(status == (1 if error else 0), f"--context-demo, {what}: status {status}")
            check(lines[:1] and lines[0].startswith("=== 裁剪：只留对话区 "),
                  f"--context-demo, {what}: {lines[:1]}")
            matches(lines[-len(expected):], expected, f"--context-demo, {what}")

            status, lines = run(folder, service, ("--roles-demo", os.path.join(folder, "roles")),
                                settings=settings, ROLE_CASES="0")
            expected = []
            for mode in ROLE_MODES:
                expected.append(re.escape(f"  {mode}：模型判断最后一条是「?」✗ · 第一条：" +
                                          ("(无)" if error else "好的，明天见")))
                expected += [rf"    error ({error['截图' in mode]})"] if error else []
            expected += ["", "本地判断最后一条：1/1"] + [re.escape(f"模型 {mode}：0/1")
                                                   for mode in sorted(ROLE_MODES)]
            check(status == (1 if error else 0), f"--roles-demo, {what}: status {status}")
            matches(lines[-len(expected):], expected, f"--roles-demo, {what}")
    finally:
        refused.terminate()
        refused.wait()
    tessdata = os.path.join(folder, "no-tessdata")
    os.makedirs(tessdata, exist_ok=True)
    for arguments, expected in [(("--context-demo", os.path.join(folder, "ctx")), ["ocr failed"]),
                                (("--roles-demo", os.path.join(folder, "roles")),
                                 ["", "本地判断最后一条：0/0"])]:
        status, lines = run(folder, base, arguments, TESSDATA_PREFIX=tessdata, ROLE_CASES="0")
        check(status == 1 and lines == expected,
              f"{arguments[0]} without recognition data: {status} {lines}")


def main():
    with tempfile.TemporaryDirectory() as folder:
        unbuilt_modes(folder)
        dictionary_test(folder)
        unreadable_pictures(folder)
        image_ui_test(folder)
        log = os.path.join(folder, "requests.log")
        server = subprocess.Popen([LOOPBACK, "--log", log], stdout=subprocess.PIPE, text=True)
        try:
            port = int(server.stdout.readline().split()[1])
            base = f"http://127.0.0.1:{port}"

            status, lines = run(folder, base)
            print("\n".join(lines))
            check(status == 0, f"the full run ended with {status}")
            matches(lines, FULL_RUN, "full run")
            with open(log, encoding="utf-8") as file:
                requests = [json.loads(line) for line in file if line.strip()]
            chats = [r for r in requests if r.get("model") == "gpt-6-luna"]
            check(len(chats) == 6 and all(r["stream"] for r in chats),
                  f"{len(chats)} streamed chat-completions requests")
            images = [r for r in chats if isinstance(r["messages"][1]["content"], list)]
            check(len(images) == 2, f"{len(images)} chat-completions requests with the picture")

            status, lines = run(folder, base, TIMING_COMPARE="+1")
            check(status == 0, f"the comparison ended with {status}")
            check(lines[-3:-2] == ["== 旧 vs 新，各 1 次 =="], f"comparison heading {lines[-3:-2]}")
            for line, case in zip(lines[-2:], ("文字上下文", "截图")):
                check(re.fullmatch(rf"{case}：旧·看到回复\(等全部\) 中位 (\d+)ms \[\1\] \| "
                                   r"新·看到第一条 中位 (-?\d+)ms \[\2\] · 新·三条全部 中位 \d+ms",
                                   line) is not None, f"comparison line {line!r}")
            check(not any("流式计时" in line for line in lines), "the comparison went on")

            hold_lookup_test(folder, base)

            status, lines = run(folder, base, ("--ai-relay-test", "你好", "再见"))
            translation = "It is a fine day today, and we are going to the park together."
            matches(lines, [
                rf"转发开着： true  地址： {re.escape(base)}/v1/ai/responses",
                rf"转发  首字 \d+\.\d\ds  总 \d+\.\d\ds  3 段  你好 → {translation}",
                r"Dify  总 \d+\.\d\ds  你好 → 好的，明天见 几点到？ 收到，路上小心|Dify  总 .*",
                rf"转发  首字 \d+\.\d\ds  总 \d+\.\d\ds  3 段  再见 → {translation}",
                r"Dify  总 \d+\.\d\ds  再见 → .+",
                r"转发：首字中位 \d+\.\d\ds 最慢 \d+\.\d\ds，总耗时中位 \d+\.\d\ds 最慢 \d+\.\d\ds",
                r"Dify（非流式，整句回来才显示）：总耗时中位 \d+\.\d\ds 最慢 \d+\.\d\ds",
            ], "relay test")
            check(status == 0, f"the relay test ended with {status}")

            replies = ["[] 好的，明天见", "[] 几点到？", "[] 收到，路上小心"]
            status, lines = run(folder, base, ("--lang", "zh-Hans", "--lang-demo"))
            headings = ["== [自动] 对方：Are you coming to the team dinner on Friday? Everyone "
                        "signed up already.", "== [自动] 对方：週末の飲み会、来られそう？みんな楽しみにしてるよ",
                        "== [自动] 对方：周末团建你来吗？大家都报名了，就差你了",
                        "== [English] 对方：周末团建你来吗？大家都报名了，就差你了"]
            check(status == 0, f"the language demo ended with {status}")
            check([line for line in lines if line.startswith("==")] == headings,
                  f"language demo headings {lines}")
            check(lines.count("  [] 几点到？") == 4, f"language demo replies {lines}")

            status, lines = run(folder, base, ("--reply-speed",), RUNS="1")
            check(status == 0, f"the reply timing ended with {status}")
            listed = '["好的，明天见", "几点到？", "收到，路上小心"]'
            matches(lines, [re.escape(f"{label} {listed}") for label in LABELS] +
                    [rf"{re.escape(label)}：第一条 中位 (\d+)ms \[\1\] · 三条全部 中位 \d+ms"
                     for label in LABELS], "reply timing")
            status, lines = run(folder, base, ("--reply-speed",), RUNS="0")
            check(status == 1 and lines == ["RUNS 至少是 1：0"], f"RUNS=0: {status} {lines}")

            status, lines = run(folder, base, ("--style-demo",), STYLE_MSG="在吗")
            check(status == 0, f"the style demo ended with {status}")
            check(lines[0].startswith("== 分析： ") and lines[1] == "(无)" and
                  lines[2:] == ["== 不带风格", *replies, "== 带我的风格（示例 0 条）", *replies],
                  f"style demo {lines}")

            failed_direct_requests(folder, base)
            failed_demo_requests(folder, base)

            if TEXTWINDOW and shutil.which("Xvfb"):
                capture_stage(folder, base)

            status, lines = run(folder, base, TIMING_COMPARE="-1")
            check(status == 1 and lines == ["TIMING_COMPARE 不能是负数：-1"],
                  f"a negative count: {status} {lines}")

            # No recognition data: the sample cannot be read into a capture, so the run ends
            # after the local stage's lines, and that is no failure of the run.
            tessdata = os.path.join(folder, "no-tessdata")
            os.makedirs(tessdata, exist_ok=True)
            status, lines = run(folder, base, TESSDATA_PREFIX=tessdata)
            local = FULL_RUN[:FULL_RUN.index(r"缩略图           \d+ms") + 1]
            unread = [pattern.replace(r"\d+ 行", "0 行") for pattern in local]
            check(status == 0, f"the run without recognition data ended with {status}")
            matches(lines, unread, "run without recognition data")
        finally:
            server.terminate()
            server.wait()

        # A service that is not there: every request fails, each says so, and the run fails.
        closed = closed_port()
        status, lines = run(folder, closed)
        check(status == 1, f"the run against a closed port ended with {status}")
        stream_failures = [line for line in lines if "：失败 " in line]
        check(len(stream_failures) == 6, f"{len(stream_failures)} failed streaming lines")
        check(any(line == "0ms" for line in lines), "a failed reply pass prints 0ms")
        status, lines = run(folder, closed, ("--ai-relay-test", "你好"))
        check(status == 1 and lines[-1] == "2 个请求失败" and "你好 → 失败" in lines[1],
              f"the relay test against a closed port: {status} {lines}")
    if failures:
        print(f"{len(failures)} failures")
        return 1
    print("timing run: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
