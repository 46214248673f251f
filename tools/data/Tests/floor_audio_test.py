"""Tests of the floor table's and the word audio pack's generators. The cases through the tools
run when the build passes their paths (TORVIK_CLOUD_FLOOR_TOOL with TORVIK_NGRAM_TOOL,
TORVIK_WORDAUDIO_ENCODE with TORVIK_WORDAUDIO_TOOL and TORVIK_RESOURCE_CHECK) and are skipped
otherwise."""

import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import wave
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(HERE))

import datasources  # noqa: E402
import generate_cloud_floor as floor  # noqa: E402
import generate_word_audio as audio  # noqa: E402

LIBIME_MODEL = "/usr/lib/x86_64-linux-gnu/libime/zh_CN.lm"


def lexicon(*records):
    return datasources.Lexicon([(w, tuple(s.split()), weight) for w, s, weight in records])


def tool(name):
    path = os.environ.get(name)
    return path if path and os.path.isfile(path) else None


class FloorTest(unittest.TestCase):
    def stats(self):
        return {k: 0 for k in ("known_to_bigram", "unknown_to_both", "words", "clamped",
                               "minor_reading_caps")}

    def test_weights_sit_on_the_bigram_scale_and_split_by_reading(self):
        # Calibration: bigram - libime over the multi-character words both know is -1000, -500
        # and 0 (median -500); the single character does not count.
        lex = lexicon(("中国", "zhong guo", -7000), ("银行", "yin hang", -8000),
                      ("你好", "ni hao", -9000), ("的", "de", -3000),
                      ("微信", "wei xin", -9000),
                      ("长大", "zhang da", -5000), ("长大", "chang da", -7197),
                      ("奇怪词", "qi guai ci", -12000))
        scores = {"中国": (-6000.0, -7000), "银行": (-7500.0, -8000), "你好": (-9000.0, -9000),
                  "的": (-100.0, -3000), "微信": (-10000.0, None), "长大": (-9000.0, None),
                  "奇怪词": (None, None)}
        stats = self.stats()
        with mock.patch.object(floor, "MIN_CALIBRATION_WORDS", 3):
            lines = floor.floor_lines(lex, scores, stats)
        # 长大: ln shares of e^-5000 and e^-7197 (about 0.9 and 0.1).
        self.assertEqual(lines, [("长大", "zhangda", -9605), ("微信", "weixin", -10500),
                                 ("长大", "changda", -11802)])
        self.assertEqual((stats["offset"], stats["known_to_bigram"], stats["unknown_to_both"],
                          stats["words"]), (-500, 4, 1, 2))

    def test_minor_readings_of_known_words_are_capped_below_the_unigram(self):
        # 和: he holds almost all the weight, so huo and hu are capped at the unigram plus their
        # log shares. 长大: zhang da holds 55 % and keeps the unigram; chang da (45 %) is capped.
        lex = lexicon(("中国", "zhong guo", -7000), ("银行", "yin hang", -8000),
                      ("你好", "ni hao", -9000),
                      ("和", "he", -4684), ("和", "huo", -13010), ("和", "hu", -15065),
                      ("长大", "zhang da", -5000), ("长大", "chang da", -5200))
        scores = {"中国": (-6000.0, -7000), "银行": (-7500.0, -8000), "你好": (-9000.0, -9000),
                  "和": (-4000.0, -5000), "长大": (-9000.0, -9000)}
        stats = self.stats()
        with mock.patch.object(floor, "MIN_CALIBRATION_WORDS", 3):
            lines = floor.floor_lines(lex, scores, stats)
        shares = floor.reading_shares([("he", -4684), ("huo", -13010), ("hu", -15065)])
        self.assertEqual(lines, [("长大", "changda", -9798),
                                 ("和", "huo", round(-5000 + shares["huo"])),
                                 ("和", "hu", round(-5000 + shares["hu"]))])
        self.assertLess(lines[1][2], -5000 - 8000)
        self.assertEqual((stats["minor_reading_caps"], stats["words"]), (3, 0))

    def test_weights_clamp_into_the_table_range(self):
        lex = lexicon(("甲乙", "jia yi", -1), ("戊己", "wu ji", -1), ("丙丁", "bing ding", -1))
        scores = {"甲乙": (-1000.0, -1000), "戊己": (-2000.0, -2000), "丙丁": (-99000.0, None)}
        stats = self.stats()
        with mock.patch.object(floor, "MIN_CALIBRATION_WORDS", 2):
            lines = floor.floor_lines(lex, scores, stats)
        self.assertEqual((lines, stats["clamped"]), ([("丙丁", "bingding", -32768)], 1))

    def test_too_few_words_to_calibrate_stop_the_build(self):
        lex = lexicon(("中国", "zhong guo", -7000), ("微信", "wei xin", -9000))
        scores = {"中国": (-6000.0, -7000), "微信": (-10000.0, None)}
        with self.assertRaises(SystemExit):
            floor.floor_lines(lex, scores, self.stats())


class WordSelectionTest(unittest.TestCase):
    def test_first_word_of_each_key_letters_only_up_to_the_limit(self):
        cases = [
            ("you\nI\nthe\n", 2, ["you", "I"]),
            ("OK\nok\nOk\nyes\n", 5, ["OK", "yes"]),
            ("don't\nx-ray\n3d\n\n  hi  \ncafé\n", 5, ["don't", "hi"]),
            ("'tis\nthe\n", 5, ["the"]),
            ("", 5, []),
        ]
        for text, limit, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(audio.select_words(text, limit), expected)


def run(argv, **kwargs):
    result = subprocess.run(argv, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{argv[0]} failed: {result.stdout}{result.stderr}")
    return result.stdout


class ToolCase(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)


@unittest.skipUnless(tool("TORVIK_CLOUD_FLOOR_TOOL") and tool("TORVIK_NGRAM_TOOL")
                     and os.path.isfile(LIBIME_MODEL), "the tools or libime's model are missing")
class CloudFloorToolTest(ToolCase):
    def test_scores_come_from_libime_and_unigrams_from_the_table(self):
        with open(self.path("bigram.tsv"), "w", encoding="utf-8") as f:
            f.write("\t中国\t-7191\n")
        run([tool("TORVIK_NGRAM_TOOL"), "build", self.path("bigram.tsv"), self.path("bigram.bin")])
        out = run([tool("TORVIK_CLOUD_FLOOR_TOOL"), LIBIME_MODEL, self.path("bigram.bin")],
                  input="中国\n\n微信\r\n龘龘龘龘\n")
        rows = [line.split("\t") for line in out.splitlines()]
        self.assertEqual([(r[0], r[2]) for r in rows],
                         [("中国", "-7191"), ("微信", ""), ("龘龘龘龘", "")])
        self.assertLess(float(rows[0][1]), 0)
        self.assertGreater(float(rows[1][1]), -8)
        self.assertEqual(rows[2][1], "")

    def test_a_line_with_a_tab_stops_the_run(self):
        with open(self.path("bigram.tsv"), "w", encoding="utf-8") as f:
            f.write("\t中国\t-7191\n")
        run([tool("TORVIK_NGRAM_TOOL"), "build", self.path("bigram.tsv"), self.path("bigram.bin")])
        result = subprocess.run([tool("TORVIK_CLOUD_FLOOR_TOOL"), LIBIME_MODEL,
                                 self.path("bigram.bin")], input="中\t国\n",
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 1)


@unittest.skipUnless(tool("TORVIK_WORDAUDIO_ENCODE") and tool("TORVIK_WORDAUDIO_TOOL")
                     and tool("TORVIK_RESOURCE_CHECK"), "the build's tools are not given")
class WordAudioEncodeTest(ToolCase):
    def write_tone(self, name, frames):
        with wave.open(self.path(name), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(16000)
            w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(i / 5.0)))
                                   for i in range(frames)))

    def test_clips_are_caf_and_answer_through_the_pack(self):
        self.write_tone("hello.wav", 4000)
        self.write_tone("world.wav", 1)
        with open(self.path("list.tsv"), "w", encoding="utf-8") as f:
            f.write("# source\tclip\nhello.wav\thello.caf\nworld.wav\tworld.caf\n")
        run([tool("TORVIK_WORDAUDIO_ENCODE"), "list.tsv"], cwd=self.dir)
        with open(self.path("index.tsv"), "w", encoding="utf-8") as f:
            f.write("Hello\thello.caf\nworld\tworld.caf\nquiet\t\n")
        run([tool("TORVIK_WORDAUDIO_TOOL"), "build", self.path("index.tsv"), self.dir])
        with open(self.path("checks.tsv"), "w", encoding="utf-8") as f:
            f.write("word_audio.pack\taudio\thello\tcaf\nword_audio.pack\taudio\tWorld\tcaf\n"
                    "word_audio.pack\taudio\tquiet\tnone\nword_audio.pack\taudio\tabsent\tnone\n")
        run([tool("TORVIK_RESOURCE_CHECK"), self.dir, self.path("checks.tsv")])

    def test_a_source_that_is_no_sound_stops_the_run_and_leaves_no_clip(self):
        self.write_tone("good.wav", 100)
        with open(self.path("bad.wav"), "wb") as f:
            f.write(b"RIFF not a sound")
        with open(self.path("list.tsv"), "w", encoding="utf-8") as f:
            f.write("good.wav\tgood.caf\nbad.wav\tbad.caf\n")
        result = subprocess.run([tool("TORVIK_WORDAUDIO_ENCODE"), "list.tsv"], cwd=self.dir,
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("list.tsv:2", result.stderr)
        self.assertFalse(os.path.exists(self.path("bad.caf")))


if __name__ == "__main__":
    unittest.main()
