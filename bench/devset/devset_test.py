"""The development set's clause cutting, reading check and scoring, on inline fixtures."""

import math
import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import build_devset  # noqa: E402
import build_everyday  # noqa: E402
import evaluate  # noqa: E402


def cut(page):
    return [c for p in build_devset.page_paragraphs(page) for c in build_devset.clauses(p)]


class Clauses(unittest.TestCase):
    def test_cuts_running_text_into_han_clauses(self):
        cases = [
            # (roff source, clauses)
            (".SH 描述\n列出指定文件的信息。\n", ["列出指定文件的信息"]),
            # Escapes vanish; a clause touching an option name is not wholly Han.
            ("与 \\fB\\-l\\fP 同时使用时，打印文件大小\n", ["打印文件大小"]),
            ("\\fB按照名称排序\\fP；其它情况\n", ["按照名称排序", "其它情况"]),
            # Wrapped Han lines join without a space; Latin before a break keeps the clause mixed.
            ("如果该环境\n变量为空，显示 ctime\n并按照名称排序\n", ["如果该环境变量为空"]),
            # Request lines end the paragraph and their own text is dropped.
            ("第一个段落\n.TP\n第二个段落\n", ["第一个段落", "第二个段落"]),
            (".\\\" 注释里的句子不算\n", []),
            # 4 to 20 characters.
            ("三个字，四个字啊，" + "字" * 20 + "，" + "字" * 21 + "\n", ["四个字啊", "字" * 20]),
        ]
        for page, expected in cases:
            with self.subTest(page=page):
                self.assertEqual(cut(page), expected)


def readings(entries):
    r = build_devset.Readings()
    for word, pinyin, share in entries:
        r.add(word, pinyin.split(), math.log(share))
    return r


class Reading(unittest.TestCase):
    SOURCE = readings(
        [
            ("银行", "yin hang", 1.0),
            ("银", "yin", 1.0),
            ("行", "xing", 0.92),
            ("行", "hang", 0.08),
            ("了", "le", 0.99),
            ("了", "liao", 0.01),
            ("不", "bu", 1.0),
            ("略", "lve", 1.0),
            ("哪儿", "nar", 1.0),
        ]
    )

    def test_reads_fewest_words_and_flags_doubtful_readings(self):
        cases = [
            # (clause, reading, doubtful); None when a character is unknown
            ("银行", ("yin", "hang"), False),
            ("银行了", ("yin", "hang", "le"), False),
            ("不行", ("bu", "xing"), True),
            ("略", ("lue",), False),
            ("不好", None, None),
            ("哪儿", None, None),
        ]
        for clause, reading, doubtful in cases:
            with self.subTest(clause=clause):
                got = self.SOURCE.read(clause)
                self.assertEqual(got, None if reading is None else (reading, doubtful))


class Scoring(unittest.TestCase):
    def test_accuracy_counts_edits_against_reference_characters(self):
        items = [("a", "今天天气"), ("b", "很好"), ("c", "我们")]
        answers = [("今天天气", 1, [1]), ("很", 2, [2]), ("我门们", 3, [3])]
        f = evaluate.figures(items, answers)
        self.assertAlmostEqual(f["char"], 1 - 2 / 8)
        self.assertAlmostEqual(f["clause"], 1 / 3)

    def test_percentile_is_nearest_rank(self):
        cases = [([], 50, 0), ([7], 95, 7), ([1, 2, 3, 4], 50, 2), (list(range(1, 101)), 95, 95)]
        for values, p, expected in cases:
            with self.subTest(values=values, p=p):
                self.assertEqual(evaluate.percentile(values, p), expected)


class Sets(unittest.TestCase):
    def test_groups_come_from_the_third_field_only_in_grouped_sets(self):
        cases = [
            # (header line, third fields, groups)
            ("# pinyin\tclause\tgroup/origin [grouped]", ["saying/fortunes-zh/0", "dialogue/w"],
             ["saying", "dialogue"]),
            ("# pinyin\tclause\tpage", ["man1/ac.1", "man7/perlfaq8.7"], None),
            ("# pinyin\tclause\tpage, not [grouped]-like", ["man1/ac.1"], None),
        ]
        for header, thirds, groups in cases:
            with self.subTest(header=header), tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "set.tsv")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(header + "\n")
                    f.writelines(f"nihao\t你好\t{third}\n" for third in thirds)
                clause_set = evaluate.read_set(path, 0)
                self.assertEqual(clause_set.items, [("nihao", "你好")] * len(thirds))
                self.assertEqual(clause_set.groups, groups)

    def test_table_has_every_engine_then_each_groups_accuracy(self):
        clause_set = evaluate.ClauseSet("set.tsv", [("a", "你好"), ("b", "中国"), ("c", "我们")],
                                        ["saying", "dialogue", "saying"])
        right = [("你好", 1, [1]), ("中国", 1, [1]), ("我们", 1, [1])]
        wrong = [("你", 1, [1]), ("中国", 1, [1]), ("我门", 1, [1])]
        answers = {"TorvikIME": right, "sunpinyin": wrong}
        rows = evaluate.table_rows(clause_set, answers)
        self.assertEqual(
            [(name, f["clause"], latency) for name, f, latency in rows],
            [
                ("TorvikIME", 1.0, True),
                ("sunpinyin", 1 / 3, True),
                ("TorvikIME · saying", 1.0, False),
                ("sunpinyin · saying", 0.0, False),
                ("TorvikIME · dialogue", 1.0, False),
                ("sunpinyin · dialogue", 1.0, False),
            ],
        )
        clause_set.groups = None
        self.assertEqual([name for name, *_ in evaluate.table_rows(clause_set, answers)],
                         ["TorvikIME", "sunpinyin"])


def write_mo(path, messages):
    """A GNU message catalog holding `messages` ({English: translation}), in UTF-8."""
    messages = {"": "Content-Type: text/plain; charset=UTF-8\n", **messages}
    keys = sorted(messages)
    ids = b"".join(k.encode() + b"\0" for k in keys)
    strs = b"".join(messages[k].encode() + b"\0" for k in keys)
    start = 28 + 16 * len(keys)
    id_table, str_table, offset = b"", b"", start
    for k in keys:
        id_table += struct.pack("<II", len(k.encode()), offset)
        offset += len(k.encode()) + 1
    for k in keys:
        str_table += struct.pack("<II", len(messages[k].encode()), offset)
        offset += len(messages[k].encode()) + 1
    header = struct.pack("<7I", 0x950412DE, 0, len(keys), 28, 28 + 8 * len(keys), 0, 0)
    with open(path, "wb") as f:
        f.write(header + id_table + str_table + ids + strs)


class Everyday(unittest.TestCase):
    def test_takes_proverbs_only(self):
        fortunes = (
            "\x1b[32m一等二靠三落空，一想二干三成功。\x1b[m\n    --《谚语》\n%\n"
            "学而时习之，不亦说乎。\n    --《论语》\n%\n"
            "人在世上练，\n刀在石上磨。\n    --《谚语》\n"
        )
        with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".txt") as f:
            f.write(fortunes)
            f.flush()
            self.assertEqual(
                list(build_everyday.proverbs(f.name)),
                ["一等二靠三落空，一想二干三成功。", "人在世上练，刀在石上磨。"])

    def test_takes_speech_and_knows_invented_names(self):
        scenario = (
            '#textdomain wesnoth-httt\n[message]\n    speaker=Delfador\n'
            '    message= _ "We must ride to Elensefar, now!"\n[/message]\n'
            '[objective]\n    description= _ "Defeat the orcs"\n[/objective]\n'
            '[message]\n    message=_"He said ""never"" twice"\n[/message]\n'
        )
        catalog = {
            "We must ride to Elensefar, now!": "我们必须马上骑马去埃仁撒伐！",
            "Defeat the orcs": "击败兽人",
            'He said "never" twice': "他说了两次绝不",
            "Elensefar": "埃仁撒伐",
            "Orcs": "兽人",
        }
        with tempfile.TemporaryDirectory() as root:
            base = os.path.join(root, build_everyday.WESNOTH)
            for folder, domain in build_everyday.CAMPAIGNS.items():
                os.makedirs(os.path.join(base, "locale/zh_CN/LC_MESSAGES"), exist_ok=True)
                write_mo(os.path.join(base, "locale/zh_CN/LC_MESSAGES", f"wesnoth-{domain}.mo"),
                         catalog if domain == "httt" else {})
            folder = os.path.join(base, "data/campaigns/Heir_To_The_Throne/scenarios")
            os.makedirs(folder)
            with open(os.path.join(folder, "01_Start.cfg"), "w", encoding="utf-8") as f:
                f.write(scenario)
            catalogs = build_everyday.catalogs(root)
            self.assertEqual(list(build_everyday.speech(root, catalogs)), [
                ("我们必须马上骑马去埃仁撒伐！", "httt/01_Start"),
                ("他说了两次绝不", "httt/01_Start"),
            ])
            # "Orcs" is an English word, so 兽人 stays usable.
            self.assertEqual(build_everyday.invented_names(catalogs, {"orcs"}), {"埃仁撒伐"})


if __name__ == "__main__":
    unittest.main()
