"""Tests of the resource generators' conversions on small inline fixtures. The end-to-end cases
write the tables with the project's writers and read them back through the engine's readers
(torvik-resource-check); they run when the build passes the tools' paths in TORVIK_WUBI_TOOL,
TORVIK_TABLES_TOOL and TORVIK_RESOURCE_CHECK, and are skipped otherwise."""

import math
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
# The generators run from the source tree, which gets no bytecode caches.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(HERE))

import datasources  # noqa: E402
import generate_emoji  # noqa: E402
import generate_english  # noqa: E402
import generate_follow  # noqa: E402
import generate_lexicon  # noqa: E402
import generate_glosses  # noqa: E402
import generate_names  # noqa: E402
import generate_wubi  # noqa: E402

SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
VALID = datasources.load_syllables(
    os.path.join(SOURCE_ROOT, "Packages/IMECore/Sources/IMECore/Pinyin/Syllables.cpp"))


def entry(traditional, simplified, pinyin, *senses):
    return datasources.CedictEntry(traditional, simplified, pinyin, list(senses))


def lexicon(*records):
    return datasources.Lexicon([(w, tuple(s.split()), weight) for w, s, weight in records])


def counter(*names):
    return {name: 0 for name in names}


class ReadingTest(unittest.TestCase):
    def test_cedict_readings_spell_the_engine_syllables(self):
        cases = [
            ("ni3 hao3", ("ni", "hao")),
            ("Zhang1", ("zhang",)),
            ("lu:4", ("lv",)),
            ("nu:e4", ("nue",)),
            ("lu:e4", ("lue",)),
            ("yi1 dian3 r5", ("yi", "dian", "er")),
            ("san1 D da3 yin4", None),
            ("Ma3 ke4 · Tu3 wen1", None),
            ("yi1 , er4", None),
            ("", None),
        ]
        for pinyin, expected in cases:
            with self.subTest(pinyin=pinyin):
                self.assertEqual(datasources.cedict_syllables(pinyin, VALID), expected)


class SpokenLexiconTest(unittest.TestCase):
    # libime's single characters with their readings, as the generator sees them.
    LIBIME = [(ch, (s,), 0.0) for ch, s in [
        ("一", "yi"), ("不", "bu"), ("做", "zuo"), ("二", "er"), ("休", "xiu"), ("马", "ma"),
        ("虎", "hu"), ("行", "xing"), ("行", "hang"), ("家", "jia"), ("里", "li"), ("手", "shou"),
        ("牛", "niu"), ("逼", "bi")]]

    def test_cedict_spoken_entries_are_read_and_split_at_pauses(self):
        cases = [
            # (entry, words added)
            (entry("馬虎", "马虎", "ma3 hu5", "(coll.) careless"), [("马虎", ("ma", "hu"))]),
            # A saying in halves: each half and the whole.
            (entry("一不做，二不休", "一不做，二不休", "yi1 bu4 zuo4 , er4 bu4 xiu1",
                   "(idiom) in for a penny, in for a pound"),
             [("一不做", ("yi", "bu", "zuo")), ("二不休", ("er", "bu", "xiu")),
              ("一不做二不休", ("yi", "bu", "zuo", "er", "bu", "xiu"))]),
            (entry("行家裡手", "行家里手", "hang2 jia1 li3 shou3", "(idiom) expert"),
             [("行家里手", ("hang", "jia", "li", "shou"))]),
            # Not marked as spoken, a proper noun, a reading libime does not list for its
            # character, erhua, a Latin letter.
            (entry("一二", "一二", "yi1 er4", "one or two"), []),
            (entry("馬虎", "马虎", "Ma3 hu3", "(slang) a name"), []),
            (entry("牛逼", "牛逼", "niu2 pi1", "(slang) awesome"), []),
            (entry("一家兒", "一家儿", "yi1 jia1 r5", "(coll.) a family"), []),
            (entry("牛B", "牛B", "niu2 B", "(slang) awesome"), []),
        ]
        readings = generate_lexicon.character_readings(self.LIBIME)
        for cedict, expected in cases:
            with self.subTest(word=cedict.simplified):
                stats = counter("cedict_unreadable")
                self.assertEqual(generate_lexicon.spoken_cedict([cedict], VALID, readings, stats),
                                 expected)

    def test_rare_jieba_idioms_and_cedict_words_join_on_the_lexicon_scale(self):
        libime = self.LIBIME + [("马虎", ("ma", "hu"), 0.0)]
        jieba = {"马虎": 1000, "一不做": 3, "二不休": 3, "牛逼": 3, "行家": 2}
        total = 1_000_000
        stats = counter("from_libime", "from_jieba_only", "jieba_only_rare",
                        "jieba_only_unreadable", "jieba_only_too_long", "from_cedict_spoken",
                        "libime_floor", "duplicate", "clamped")
        entries, floor = generate_lexicon.build_entries(
            libime, jieba, total, stats, jieba_phrases={"一不做", "二不休"},
            cedict_spoken=[("马虎", ("ma", "hu")), ("一不做", ("yi", "bu", "zuo")),
                           ("一不做二不休", ("yi", "bu", "zuo", "er", "bu", "xiu"))])
        weight = lambda count: round(1000 * (math.log(count) - math.log(total)))  # noqa: E731
        # A rare word tagged as an idiom comes in with its count; an untagged one stays out.
        self.assertEqual(entries[("二不休", ("er", "bu", "xiu"))], weight(3))
        self.assertNotIn(("牛逼", ("niu", "bi")), entries)
        # CC-CEDICT adds no second copy of a word another source gave; a word jieba does not
        # count sits at the floor.
        self.assertEqual(entries[("一不做", ("yi", "bu", "zuo"))], weight(3))
        self.assertEqual(entries[("马虎", ("ma", "hu"))], weight(1000))
        self.assertEqual(entries[("一不做二不休", ("yi", "bu", "zuo", "er", "bu", "xiu"))],
                         round(floor))
        self.assertEqual(stats["from_cedict_spoken"], 1)


class SenseTest(unittest.TestCase):
    def test_first_usable_sense(self):
        cases = [
            (["variant of 乾[qian2]", "to dry"], "to dry"),
            (["old variant of 瞭[liao4]"], None),
            (["erhua variant of 一點|一点[yi1 dian3]"], None),
            (["see 一點|一点[yi1 dian3]"], None),
            (["CL:個|个[ge4]", "sheet"], "sheet"),
            (["surname Zhang", "to open up"], "to open up"),
            (["two-character surname Sima", "Minister of War"], "Minister of War"),
            (["surname and given name; full name"], "surname and given name; full name"),
            (["used in 單于|单于[chan2 yu2]"], None),
            (["(bound form) row; line"], "row; line"),
            (["(completed action marker)"], "(completed action marker)"),
            (["to understand clearly (variant of 瞭|了[liao3])"],
             "to understand clearly (variant of 了)"),
            (["abbr. for 北京大學|北京大学[Bei3 jing1 Da4 xue2]", "Peking University"],
             "Peking University"),
            (["abbr. for 北京大學|北京大学[Bei3 jing1 Da4 xue2]"], "abbr. for 北京大学"),
            (["好", "  spaced   out  "], "spaced out"),
        ]
        for senses, expected in cases:
            with self.subTest(senses=senses):
                self.assertEqual(datasources.first_usable_sense(senses), expected)

    def test_cedict_module_takes_one_sense_or_a_list(self):
        text = ('export default {"all":[["你好","你好","ni3 hao3","hello; hi",[],[]],'
                '["行","行","xing2",["to walk","capable"],[],[]]],"variantLookup":[]};\n')
        entries = datasources.parse_cedict_module(text)
        self.assertEqual([(e.simplified, e.senses) for e in entries],
                         [("你好", ["hello; hi"]), ("行", ["to walk", "capable"])])

    def test_cedict_module_in_another_shape_stops_the_build(self):
        for text in ('{"all": []}', 'export default {"all": [["x"]]}', "export default [1, 2"):
            with self.subTest(text=text), self.assertRaises(SystemExit):
                datasources.parse_cedict_module(text)


class GlossTest(unittest.TestCase):
    def lines(self, entries, lex):
        stats = counter("unusable_word", "no_usable_sense", "reading_not_pinyin",
                        "words_in_lexicon")
        words = generate_glosses.word_glosses(entries, VALID, stats)
        return generate_glosses.table_lines(words, lex, stats)

    def test_readings_follow_the_lexicon_weight_and_common_nouns_beat_names(self):
        entries = [
            entry("行", "行", "hang2", "(bound form) row; line"),
            entry("行", "行", "xing2", "to walk"),
            entry("行", "行", "heng2", "used in 道行[dao4 heng2]"),
            entry("蘋果", "苹果", "Ping2 guo3", "Apple (company)"),
            entry("蘋果", "苹果", "ping2 guo3", "apple"),
            entry("3D打印", "3D打印", "san1 D da3 yin4", "3D printing"),
            entry("好久不見", "好久不见", "hao3 jiu3 bu5 jian4", "long time no see"),
        ]
        lex = lexicon(("行", "xing", -8000), ("行", "hang", -10000), ("苹果", "ping guo", -9000))
        gloss, phrase = self.lines(entries, lex)
        self.assertEqual(gloss, [
            "行\txing\tto walk",
            "行\thang\trow; line",
            "苹果\tpingguo\tapple",
            "3D打印\t\t3D printing",
            "好久不见\thaojiubujian\tlong time no see",
        ])
        self.assertEqual(phrase, ["苹果\t\tapple", "3D打印\t\t3D printing",
                                  "好久不见\t\tlong time no see"])

    def test_a_phrase_gets_one_translation_where_its_word_gets_the_whole_gloss(self):
        # The translation service types a phrase's gloss in place of the phrase.
        cases = [
            ("你好", "ni3 hao3", "hello; hi", "hello"),
            ("一丝不挂", "yi1 si1 bu4 gua4", "not wearing one thread (idiom); absolutely naked",
             "absolutely naked"),
            ("一丘之貉", "yi1 qiu1 zhi1 he2",
             "jackals of the same tribe (idiom); fig. all just as bad as each other",
             "all just as bad as each other"),
            ("画蛇添足", "hua4 she2 tian1 zu2", "to draw legs on a snake (idiom)",
             "to draw legs on a snake"),
            ("一下", "yi1 xia4", "a bit; a little (indicating brief duration; softening)",
             "a bit"),
            ("K书", "K shu1", "to cram (from Taiwanese [khè-su]; lit. gnaw a book); to study",
             "to cram"),
            ("三反", "san1 fan3", "Three Anti campaign (against waste, etc), early PRC purge",
             "Three Anti campaign, early PRC purge"),
            ("早上好", "zao3 shang5 hao3", "Good morning!", "Good morning!"),
            ("哈哈", "ha1 ha1", "(onom.)", "(onom.)"),
        ]
        for word, reading, sense, translation in cases:
            with self.subTest(word=word):
                gloss, phrase = self.lines([entry(word, word, reading, sense)], lexicon())
                self.assertEqual(gloss[0].split("\t")[2], sense)
                self.assertEqual(phrase, [f"{word}\t\t{translation}"])


class WubiTest(unittest.TestCase):
    HEADER = "---\nname: wubi86\n...\n"

    def test_rows_drop_wildcard_and_long_codes(self):
        text = self.HEADER + "\n".join([
            "中\tk\t563673763", "中\tkhk\t2720000000\tkh", "χ\tzzxx\t450.5", "中国\tkhlgx\t1",
            "你好\twqvb\t70500000", "你好\twqvb\t3", "# comment", "半\tuf\t2.5", "无\tfqv"]) + "\n"
        stats = counter("read", "dropped_z_code", "dropped_long_code", "duplicate")
        rows = generate_wubi.parse_dict(text, stats)
        self.assertEqual(rows, {("k", "中"): 563673763, ("khk", "中"): 2720000000,
                                ("wqvb", "你好"): 70500000, ("uf", "半"): 3, ("fqv", "无"): 0})
        self.assertEqual((stats["dropped_z_code"], stats["dropped_long_code"],
                          stats["duplicate"]), (1, 1, 1))

    def test_malformed_dictionary_stops_the_build(self):
        for text in ("中\tk\t1\n", self.HEADER + "中\tK\t1\n", self.HEADER + "中\tk\tmany\n",
                     self.HEADER + "中\n"):
            with self.subTest(text=text), self.assertRaises(SystemExit):
                generate_wubi.parse_dict(text, counter("read", "dropped_z_code",
                                                       "dropped_long_code", "duplicate"))


class EmojiTest(unittest.TestCase):
    EMOJI_TEST = "\n".join([
        "# group: Smileys",
        "1F604 ; fully-qualified # 😄 E0.6 grinning face with smiling eyes",
        "1F638 ; fully-qualified # 😸 E0.6 grinning cat",
        "2764 FE0F ; fully-qualified # ❤️ E0.6 red heart",
        "2764 ; unqualified # ❤ E0.6 red heart",
        "1F408 ; fully-qualified # 🐈 E0.7 cat",
        "1F431 ; fully-qualified # 🐱 E0.6 cat face",
        "1F3FB ; component # 🏻 E1.0 light skin tone",
    ])

    def build(self, rime, simplified, names=None, keywords=()):
        qualified, order = generate_emoji.parse_emoji_test(self.EMOJI_TEST)
        stats = counter("skipped_key", "dropped_token")
        text = generate_emoji.build(rime, simplified, names or {}, list(keywords), qualified,
                                    order, stats)
        return text, stats

    def test_emoji_are_qualified_and_merged_in_source_order(self):
        rime = [("笑", ["笑", "😄\ufe0f", "😸"]), ("愛", ["愛", "❤"]), ("貓", ["🐈", "🏻", "x"]),
                ("猫", ["🐱", "🐈"]), ("a b", ["😄"])]
        text, stats = self.build(rime, ["笑", "爱", "猫", "猫", "a b"],
                                 names={"🐱": "猫脸"}, keywords=[("😸", ["笑", "猫"])])
        self.assertEqual(text, "爱\t❤\ufe0f\n猫\t🐈 🐱 😸\n猫脸\t🐱\n笑\t😄 😸\n")
        self.assertEqual((stats["dropped_token"], stats["skipped_key"]), (2, 1))

    def test_spoken_name_comes_before_keywords_and_lists_are_capped(self):
        names = {"🐈": "猫"}
        keywords = [("🐱", ["猫"]), ("😸", ["猫"]), ("🐈", ["猫"])]
        text, _ = self.build([], [], names, keywords)
        self.assertEqual(text, "猫\t🐈 😸 🐱\n")
        many = [(f"k{i}", ["😄", "😸", "🐈", "🐱", "❤"]) for i in range(1)]
        saved = generate_emoji.MAX_PER_WORD
        generate_emoji.MAX_PER_WORD = 3
        try:
            text, _ = self.build(many, ["k0"])
        finally:
            generate_emoji.MAX_PER_WORD = saved
        self.assertEqual(text, "k0\t😄 😸 🐈\n")


class FollowTest(unittest.TestCase):
    def test_followers_by_score_with_ties_in_dump_order(self):
        text = "我们|的 -4.0\n我们|是 -5.0\n我们|都 -4.5\n我们|在 -4.5\n你|好 -3\n你|好 -2\n"
        stats = counter("pairs", "unusable_word", "duplicate")
        pairs = generate_follow.parse_pairs(text, stats)
        self.assertEqual(generate_follow.table_lines(pairs), ["我们\t的 都 在 是", "你\t好"])
        self.assertEqual(stats["duplicate"], 1)

    def test_malformed_pair_stops_the_build(self):
        for text in ("我们的 -4\n", "我们|的|了 -4\n", "我们|的 high\n", "我们|的 nan\n"):
            with self.subTest(text=text), self.assertRaises(SystemExit):
                generate_follow.parse_pairs(text, counter("pairs", "unusable_word", "duplicate"))


class NamesTest(unittest.TestCase):
    def test_names_need_a_surname_a_reading_and_no_common_word(self):
        jieba = [("毛泽东", 1000), ("欧阳修", 100), ("王哥", 500), ("明白", 900), ("李乐", 50),
                 ("李娜", 10), ("乐华", 20), ("张", 3000), ("司马光", 40)]
        surnames = {"毛": ("mao",), "欧阳": ("ou", "yang"), "王": ("wang",), "李": ("li",),
                    "明": ("ming",), "司马": ("si", "ma")}
        lex = lexicon(("泽", "ze", -9000), ("东", "dong", -8000), ("修", "xiu", -9000),
                      ("乐", "le", -8000), ("乐", "yue", -8500), ("娜", "na", -11000),
                      ("司马光", "si ma guang", -12000))
        stats = counter("not_2_or_3_han", "rare", "no_surname", "common_word",
                        "form_of_address", "undecided_reading")
        lines = generate_names.build_lines(jieba, {"明白"}, surnames, lex, stats)
        self.assertEqual(lines, ["毛泽东\tmao ze dong\t0", "欧阳修\tou yang xiu\t-2303",
                                 "司马光\tsi ma guang\t-3219", "李娜\tli na\t-4605"])
        self.assertEqual((stats["form_of_address"], stats["common_word"],
                          stats["undecided_reading"], stats["no_surname"],
                          stats["not_2_or_3_han"]), (1, 1, 1, 1, 1))


class EnglishTest(unittest.TestCase):
    def test_pronunciations_in_ipa_with_stress_before_the_syllable(self):
        cases = [
            ("AE1 P AH0 L", "ˈæpəl"),
            ("AH0 B AW1 T", "əˈbaʊt"),
            ("S T R IH1 NG", "strɪŋ"),
            ("K AH0 N S T R AH1 K T", "kənˈstrʌkt"),
            ("EH1 K S T R AH0", "ˈɛkstrə"),
            ("K AH0 M P Y UW1 T ER0", "kəmˈpjutɚ"),
            ("HH AE1 P IY0", "ˈhæpi"),
            ("IH2 N F ER0 M EY1 SH AH0 N", "ˌɪnfɚˈmeɪʃən"),
            ("S IH1 NG ER0", "ˈsɪŋɚ"),
            ("G UH1 D", "ɡʊd"),
            ("AE1 P XX L", None),
        ]
        for phones, expected in cases:
            with self.subTest(phones=phones):
                self.assertEqual(generate_english.arpabet_to_ipa(phones), expected)

    def test_cmudict_module_keeps_first_pronunciations(self):
        text = ('export const dictionary = {\n  "a": "AH0",\n  "a(2)": "EY1",\n'
                '  "apple": "AE1 P AH0 L",\n  "x": "bad"\n}\n')
        self.assertEqual(generate_english.parse_cmudict(text), {"a": "AH0", "apple": "AE1 P AH0 L"})

    def test_word_list_ranks_and_meanings(self):
        word_list = "\n".join(["apple", "Apple", "I", "OK", "didn't", "taking", "Paris", "run",
                               "sorry", "the", "naïve", "e-mail", "x", "a", "God", "god"])
        subtlex = [("the", 500), ("I", 400), ("a", 300), ("ok", 200), ("OK", 50), ("didn", 300),
                   ("takin", 100), ("gonna", 90), ("ya", 900), ("God", 80), ("s", 1000),
                   ("apple", 40), ("rare", 10), ("Run", 5), ("run", 5)]
        entries = [
            entry("蘋果", "苹果", "ping2 guo3", "apple"),
            entry("蘋", "苹", "ping2", "apple", "duckweed"),
            entry("跑", "跑", "pao3", "to run", "to escape"),
            entry("經營", "经营", "jing1 ying2", "to engage in (business etc)", "to run"),
            entry("對不起", "对不起", "dui4 bu5 qi3", "I'm sorry; excuse me"),
            entry("愴", "怆", "chuang4", "sorry; sad"),
            entry("巴黎", "巴黎", "Ba1 li2", "Paris, capital of France"),
        ]
        lex = lexicon(("苹果", "ping guo", -9000), ("苹", "ping", -9000), ("跑", "pao", -8000),
                      ("经营", "jing ying", -7000), ("对不起", "dui bu qi", -9000),
                      ("怆", "chuang", -14000))
        stats = counter("added_from_subtlex", "subtlex_debris")
        files = generate_english.build(word_list, subtlex, entries, lex,
                                       {"apple": "AE1 P AH0 L"}, stats)
        self.assertEqual(files["english.txt"], ["a", "Apple", "apple", "God", "god", "gonna",
                                                "I", "OK", "Paris", "run", "sorry", "taking",
                                                "the", "x"])
        self.assertEqual(files["english_rank.txt"],
                         ["the", "I", "a", "OK", "gonna", "God", "apple", "run"])
        self.assertEqual(files["en_dict.tsv"], [
            "apple\t/ˈæpəl/\t苹果，苹\t",
            "run\t\t跑，经营\t",
            "sorry\t\t对不起，怆\t",
        ])
        self.assertEqual((stats["added_from_subtlex"], stats["subtlex_debris"]), (1, 2))


def tool(name):
    path = os.environ.get(name)
    return path if path and os.path.isfile(path) else None


@unittest.skipUnless(tool("TORVIK_WUBI_TOOL") and tool("TORVIK_TABLES_TOOL")
                     and tool("TORVIK_RESOURCE_CHECK"), "the build's tools are not given")
class ThroughTheReadersTest(unittest.TestCase):
    """Small tables written by the generators and the project's writers, read back by the
    engine's readers."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def write(self, name, lines):
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write("".join(line + "\n" for line in lines))
        return path

    def sorted_table(self, kind, name, lines):
        unsorted = self.write(name + ".unsorted", lines)
        subprocess.run([tool("TORVIK_TABLES_TOOL"), "sort", kind, unsorted,
                        os.path.join(self.dir, name)], check=True)

    def check(self, checks):
        path = self.write("checks.tsv", ["\t".join(c) for c in checks])
        result = subprocess.run([tool("TORVIK_RESOURCE_CHECK"), self.dir, path],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_every_table_answers_through_its_reader(self):
        wubi = generate_wubi.parse_dict(
            "...\n中\tk\t5\n中\tkhk\t9\n国\tlgyi\t8\n中国\tkhlg\t7\n跨国\tkhlg\t3\nx\tzz\t1\n",
            counter("read", "dropped_z_code", "dropped_long_code", "duplicate"))
        tsv = os.path.join(self.dir, "wubi86.tsv")
        with open(tsv, "w", encoding="utf-8") as f:
            f.write(generate_wubi.text_form(wubi))
        subprocess.run([tool("TORVIK_WUBI_TOOL"), "build", tsv,
                        os.path.join(self.dir, "wubi86.bin")], check=True)

        pairs = generate_follow.parse_pairs("谢谢|你 -3\n谢谢|大家 -2\n谢|谢 -1\n",
                                            counter("pairs", "unusable_word", "duplicate"))
        self.sorted_table("follow", "follow.tsv", generate_follow.table_lines(pairs))

        stats = counter("unusable_word", "no_usable_sense", "reading_not_pinyin",
                        "words_in_lexicon")
        words = generate_glosses.word_glosses(
            [entry("行", "行", "hang2", "row"), entry("行", "行", "xing2", "to walk"),
             entry("行李", "行李", "xing2 li5", "luggage"),
             entry("好久不見", "好久不见", "hao3 jiu3 bu5 jian4", "long time no see")],
            VALID, stats)
        gloss, phrase = generate_glosses.table_lines(
            words, lexicon(("行", "xing", -8000), ("行", "hang", -9000)), stats)
        self.sorted_table("gloss", "gloss.tsv", gloss)
        self.sorted_table("gloss", "phrase_gloss.tsv", phrase)

        names = generate_names.build_lines(
            [("李娜", 10), ("李明", 20)], set(), {"李": ("li",)},
            lexicon(("娜", "na", -9000), ("明", "ming", -9000)),
            counter("not_2_or_3_han", "rare", "no_surname", "common_word", "form_of_address",
                    "undecided_reading"))
        self.write("names.tsv", names)

        qualified, order = generate_emoji.parse_emoji_test(EmojiTest.EMOJI_TEST)
        self.write("emoji.tsv", [generate_emoji.build(
            [("貓", ["🐈"])], ["猫"], {}, [], qualified, order,
            counter("skipped_key", "dropped_token")).rstrip("\n")])

        files = generate_english.build(
            "hello\nworld\napple\nOK\n", [("hello", 9), ("world", 8), ("ok", 7)],
            [entry("蘋果", "苹果", "ping2 guo3", "apple")], lexicon(("苹果", "ping guo", -9000)),
            {}, counter("added_from_subtlex", "subtlex_debris"))
        for name, lines in files.items():
            self.write(name, lines)

        self.check([
            ("wubi86.bin", "wubi", "khlg", "中国"),
            ("wubi86.bin", "wubicode", "中国", "khlg"),
            ("follow.tsv", "follow", "谢谢", "大家"),
            ("gloss.tsv", "gloss", "行", "to walk"),
            ("gloss.tsv", "gloss", "行 hang", "row"),
            ("gloss.tsv", "gloss", "行李", "luggage"),
            ("phrase_gloss.tsv", "phrase", "好久不见！", "long time no see"),
            ("names.tsv", "name", "liming", "李明"),
            ("emoji.tsv", "emoji", "猫", "🐈"),
            ("english.txt", "meaning", "apple", "苹果"),
            ("english.txt", "t9", "65", "OK"),
            ("english.txt", "split", "helloworld", "hello world"),
            ("english.txt", "common", "world", "yes"),
        ])


if __name__ == "__main__":
    unittest.main()
