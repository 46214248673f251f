"""torvik-typing's interface on a tiny lexicon written by the real lexicon tool: the line format,
one answer per input line, and the exit codes. Needs TORVIK_TYPING and TORVIK_LEXICON_TOOL."""

import os
import subprocess
import tempfile
import unittest

TYPING = os.environ.get("TORVIK_TYPING", "")
LEXICON_TOOL = os.environ.get("TORVIK_LEXICON_TOOL", "")

WORDS = """\
你好	ni hao	-5000
你	ni	-4000
泥	ni	-6000
好	hao	-4000
号	hao	-6000
中国	zhong guo	-5500
中	zhong	-4500
国	guo	-4600
"""


class TypingProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        words = os.path.join(cls.folder.name, "words.tsv")
        with open(words, "w", encoding="utf-8") as f:
            f.write(WORDS)
        subprocess.run(
            [LEXICON_TOOL, "build", words, os.path.join(cls.folder.name, "lexicon.bin")],
            check=True,
            capture_output=True,
        )

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def typing(self, stdin, *args):
        return subprocess.run(
            [TYPING, *args], input=stdin, capture_output=True, text=True, timeout=120
        )

    def test_answers_each_line_in_the_four_field_format(self):
        cases = [
            # (input line, pinyin field, top candidate, keys)
            ("nihao", "nihao", "你好", 5),
            ("zhongguo\r", "zhongguo", "中国", 8),
            ("  ni  ", "ni", "你", 2),
            ("", "", "", 0),
        ]
        stdin = "".join(c[0] + "\n" for c in cases)
        for clock in ([], ["--cpu-time"]):
            run = self.typing(stdin, "--resources", self.folder.name, *clock)
            self.assertEqual(run.returncode, 0, run.stderr)
            lines = run.stdout.split("\n")
            self.assertEqual(lines[-1], "")
            self.assertEqual(len(lines) - 1, len(cases))
            for line, (given, pinyin, top, keys) in zip(lines, cases):
                with self.subTest(given=given, clock=clock):
                    fields = line.split("\t")
                    self.assertEqual(len(fields), 4)
                    self.assertEqual(fields[:2], [pinyin, top])
                    self.assertTrue(fields[2].isdigit())
                    per_key = fields[3].split(",") if fields[3] else []
                    self.assertEqual(len(per_key), keys)
                    self.assertTrue(all(t.isdigit() for t in per_key))

    def test_commits_through_a_partial_pick(self):
        # No word covers "nizhong": Space picks 你, then 中 commits the rest.
        run = self.typing("nizhong\n", "--resources", self.folder.name)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.split("\t")[1], "你中")

    def test_exit_codes(self):
        cases = [
            (["--resources", os.path.join(self.folder.name, "missing")], 1),
            (["--resources"], 2),
            (["--verbose"], 2),
        ]
        for args, code in cases:
            with self.subTest(args=args):
                run = self.typing("nihao\n", *args)
                self.assertEqual(run.returncode, code)
                self.assertEqual(run.stdout, "")


if __name__ == "__main__":
    unittest.main()
