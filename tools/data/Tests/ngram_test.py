"""Tests of the n-gram table generator: the word model's gains, the values, hash collisions and
the character model's lines on inline fixtures; and, when the build passes the tools' paths
(TORVIK_CHAR_NGRAMS_TOOL, TORVIK_NGRAM_TOOL, TORVIK_NGRAM_CHECK, TORVIK_LEXICON_TOOL), the
sampler and the estimator on tiny inputs and small tables read back through the engine."""

import collections
import math
import os
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
# The generators run from the source tree, which gets no bytecode caches.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(HERE))

import generate_ngram as ngram  # noqa: E402

# Texts whose 32-bit FNV-1a hashes collide, and texts that hash to the unigram and back-off
# markers; HashTest makes sure they still do.
COLLIDING = ("丗亲", "僿勀")
COLLIDING_TOO = ("丗亳", "僿勁")
UNIGRAM_MARKER_TEXT = "U[-_4"
BACKOFF_MARKER_TEXT = ":beum"


def stats():
    return collections.Counter()


def model_text(unigrams, bigrams=(), trigrams=()):
    """A word model as `tslminfo -v` prints it, from probabilities: unigrams (id, p, bow),
    bigrams (id1, id2, p, bow), trigrams (id1, id2, id3, p)."""
    lines = ["\\0-gram\\1", " 12.2 15.9 (0,0)", f"\\1-gram\\{len(unigrams)}"]
    lines += [f"  {i}  {-math.log(p):.12f}  {-math.log(b):.12f} (0,0)" for i, p, b in unigrams]
    lines.append(f"\\2-gram\\{len(bigrams)}")
    lines += [f"  {a}  {b}  {-math.log(p):.12f}  {-math.log(bow):.12f} (1,1)"
              for a, b, p, bow in bigrams]
    lines.append(f"\\3-gram\\{len(trigrams)}")
    lines += [f"  {a}  {b}  {c}  {-math.log(p):.12f} (1,0)" for a, b, c, p in trigrams]
    return "\n".join(lines) + "\n"


# Ids: 0 the unknown token, 70 a punctuation mark, 100.. words.
WORDS = {70: "，", 100: "天气", 101: "很", 102: "好", 103: "冷"}
KNOWN = {"天气", "很", "好"}
UNIGRAMS = [(0, 0.1, 1.0), (70, 0.1, 1.0), (100, 0.3, 0.8), (101, 0.25, 0.9), (102, 0.2, 1.0),
            (103, 0.05, 1.0)]
BIGRAMS = [(100, 101, 0.6, 0.5), (101, 102, 0.5, 1.0), (100, 102, 0.16, 1.0),
           (0, 100, 0.3, 1.0), (100, 103, 0.02, 1.0)]


class HashTest(unittest.TestCase):
    def test_fnv1a_and_the_fixtures_that_rely_on_it(self):
        cases = [
            ("", 0x811C9DC5),
            ("^", 0xDB0C1B01),
            ("$", 0x210C8933),
            ("a", 0xE40C292C),
            (UNIGRAM_MARKER_TEXT, ngram.UNIGRAM_TOKEN),
            (BACKOFF_MARKER_TEXT, ngram.BACKOFF_TOKEN),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(ngram.fnv1a(text), expected)
        for a, b in (COLLIDING, COLLIDING_TOO):
            with self.subTest(pair=(a, b)):
                self.assertEqual(ngram.fnv1a(a), ngram.fnv1a(b))


class ValueTest(unittest.TestCase):
    def test_values_round_half_away_from_zero_and_clamp_into_int16(self):
        cases = [
            (0.0, 0, 0),
            (-0.0004, 0, 0),
            (0.0025, 3, 0),
            (-0.0025, -3, 0),
            (-1.2344, -1234, 0),
            (math.log(0.5), -693, 0),
            (32.7674, 32767, 0),
            (32.7676, 32767, 1),
            (-32.7684, -32768, 0),
            (-40.0, -32768, 1),
        ]
        for log_e, expected, clamped in cases:
            with self.subTest(log_e=log_e):
                counts = stats()
                self.assertEqual(ngram.table_value(log_e, counts), expected)
                self.assertEqual(counts["clamped"], clamped)


class WordModelTest(unittest.TestCase):
    def model(self, trigrams=(), bigrams=BIGRAMS):
        return ngram.parse_word_model(model_text(UNIGRAMS, bigrams, trigrams).splitlines(True))

    def test_gains_are_over_what_back_off_would_give(self):
        m = self.model()
        cases = [
            # P(很|天气) / (bow(天气) P(很)) = 0.6 / (0.8 * 0.25)
            ("stored pair", m.pair_gain(100, 101), math.log(3.0)),
            # 0.16 / (0.8 * 0.2): a stored pair no likelier than back-off gains nothing
            ("pair equal to back-off", m.pair_gain(100, 102), 0.0),
            ("pair below back-off", m.pair_gain(100, 103), math.log(0.02 / (0.8 * 0.05))),
            ("back-off answer", m.log_bigram(101, 103), math.log(0.9 * 0.05)),
            ("stored answer", m.log_bigram(101, 102), math.log(0.5)),
        ]
        for name, got, expected in cases:
            with self.subTest(name):
                self.assertAlmostEqual(got, expected, places=9)

    def test_triple_gain_is_over_the_bigram_levels_answer(self):
        cases = [
            # P(好|天气 很) / (bow(天气 很) * P(好|很)): the pair 很 好 is stored.
            ("stored lower pair", [(100, 101, 102, 0.8)], (100, 101, 102),
             math.log(0.8 / (0.5 * 0.5))),
            # P(冷|天气 很) / (bow(天气 很) * bow(很) * P(冷)): the pair 很 冷 backs off.
            ("backed-off lower pair", [(100, 101, 103, 0.1)], (100, 101, 103),
             math.log(0.1 / (0.5 * 0.9 * 0.05))),
            ("history is not a stored pair", [(101, 100, 102, 0.5)], (101, 100, 102), None),
        ]
        for name, trigrams, (a, b, c), expected in cases:
            with self.subTest(name):
                m = self.model(trigrams)
                got = m.triple_gain(a, b, c, m.trigrams[0][3])
                if expected is None:
                    self.assertIsNone(got)
                else:
                    self.assertAlmostEqual(got, expected, places=9)

    def test_tables_keep_lexicon_words_and_leave_out_zero_gains(self):
        m = self.model([(100, 101, 102, 0.8), (0, 100, 101, 0.7), (100, 101, 103, 0.1)])
        counts = stats()
        tables, tokens = ngram.word_tables(m, WORDS, KNOWN, counts)
        bigram, histories = tables["bigram.bin"]
        # A pair holds P(w2|w1) / P(w2): 0.6 / 0.25 and 0.5 / 0.2. 天气 好 is no likelier than
        # back-off, so it reads as a pair the model does not store.
        self.assertEqual(bigram, [
            ("unigram", "", "天气", -1204),
            ("unigram", "", "很", -1386),
            ("unigram", "", "好", -1609),
            ("pair", "天气", "很", 875),
            ("pair", "很", "好", 916),
        ])
        triple, triple_histories = tables["wordtri.bin"]
        self.assertEqual(triple, [("pair", "天气|很", "好", 1163)])
        self.assertAlmostEqual(triple_histories["天气|很"], math.log(0.3 * 0.6))
        self.assertAlmostEqual(tokens["很"], math.log(0.25))
        self.assertIs(histories, tokens)
        self.assertEqual((counts["unigram_unknown_word"], counts["pair_unknown_word"],
                          counts["pair_zero_gain"], counts["triple_unknown_word"]), (3, 2, 1, 2))

    def test_malformed_dump_stops_the_build(self):
        good = model_text(UNIGRAMS)
        cases = [
            ("value not a number", good.replace("2.302585092994", "x", 1)),
            ("entry before a section", " 100 1.0 0.0 (0,0)\n" + good),
            ("unknown section", "\\5-gram\\1\n 1 2 3 4 5 1.0 (0,0)\n"),
            ("missing field", "\\1-gram\\1\n 100 1.0\n"),
            ("no unigrams", "\\1-gram\\0\n\\2-gram\\0\n"),
            ("infinite", "\\1-gram\\1\n 100 inf 0.0 (0,0)\n"),
        ]
        for name, text in cases:
            with self.subTest(name), self.assertRaises(SystemExit):
                ngram.parse_word_model(text.splitlines(True))


# A stand-in for torvik-libime-lm over a small back-off trigram model by text, answering in its
# protocol (log10 P(last | before) per TAB-separated line; empty for an unknown word). --pairs and
# --triples print the stored entries' gains, which is all the generator reads of those modes.
FAKE_LIBIME = r"""#!/usr/bin/env python3
import math, sys
P = {"天气": 0.3, "很": 0.25, "好": 0.2, "冷": 0.1, "甲": 0.01, "乙": 0.01, "丙": 0.01}
BOW = {"天气": 0.5, "很": 0.8, ("天气", "很"): 0.4}
PAIRS = {("天气", "很"): 0.6, ("很", "好"): 0.5}
TRIPLES = {("天气", "很", "好"): 0.9}
def prob(words):
    if len(words) == 3:
        if tuple(words) in TRIPLES:
            return TRIPLES[tuple(words)]
        return BOW.get(tuple(words[:2]), 1.0) * prob(words[1:])
    if len(words) == 2:
        return PAIRS.get(tuple(words)) or BOW.get(words[0], 1.0) * P[words[1]]
    return P[words[0]]
if sys.argv[1] == "--triples":
    histories = [tuple(l.split("\t")) for l in open(sys.argv[3], encoding="utf-8").read().split("\n") if l]
    words = open(sys.argv[4], encoding="utf-8").read().split()
    for (a, b, c), p in TRIPLES.items():
        if (a, b) in histories and c in words:
            print(f"{a}\t{b}\t{c}\t{math.log10(p / (BOW.get((a, b), 1.0) * prob([b, c]))):.6f}")
    sys.exit(0)
if sys.argv[1] == "--pairs":
    words = open(sys.argv[3], encoding="utf-8").read().split()
    for (a, b), p in PAIRS.items():
        if a in words and b in words:
            print(f"{a}\t{b}\t{math.log10(p / (BOW.get(a, 1.0) * P[b])):.6f}")
    sys.exit(0)
for line in sys.stdin:
    words = line.rstrip("\n").split("\t")
    print(f"{math.log10(prob(words)):.6f}" if all(w in P for w in words) else "")
"""


class LibimeRescoringTest(unittest.TestCase):
    """The word tables rescored by a second back-off model that can only be asked, not listed."""

    WORDS = {100: "天气", 101: "很", 102: "好", 103: "冷", 110: "甲", 111: "乙", 112: "丙",
             113: "雾", 114: "晴"}
    # 晴 is a lexicon word only the first model knows.
    KNOWN = {"天气", "很", "好", "冷", "甲", "乙", "丙", "晴"}
    UNIGRAMS = [(100, 0.3, 0.8), (101, 0.25, 0.9), (102, 0.2, 1.0), (103, 0.05, 1.0),
                (110, 0.01, 1.0), (111, 0.01, 1.0), (112, 0.01, 1.0), (113, 0.01, 1.0),
                (114, 0.02, 1.0)]
    # The sunpinyin side stores 天气 好 and 很 冷, which the second model does not.
    BIGRAMS = [(100, 101, 0.6, 0.5), (101, 102, 0.5, 1.0), (100, 102, 0.3, 1.0),
               (101, 103, 0.2, 1.0)]
    TRIGRAMS = [(100, 101, 102, 0.8)]

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.dir]))
        self.tool = os.path.join(self.dir, "fake-libime-lm")
        with open(self.tool, "w", encoding="utf-8") as f:
            f.write(FAKE_LIBIME)
        os.chmod(self.tool, 0o755)
        self.model = ngram.parse_word_model(
            model_text(self.UNIGRAMS, self.BIGRAMS, self.TRIGRAMS).splitlines(True))

    def test_gains_are_recovered_through_probes(self):
        counts = stats()
        scores = ngram.libime_scores(self.model, self.WORDS, self.KNOWN, self.tool, "lm",
                                     self.dir, counts)
        cases = [
            ("stored pair", scores.pair_gains[(100, 101)], math.log(0.6 / (0.5 * 0.25))),
            ("stored pair, no back-off", scores.pair_gains[(101, 102)],
             math.log(0.5 / (0.8 * 0.2))),
            ("pair the model backs off", scores.pair_gains[(100, 102)], 0.0),
            ("stored triple", scores.triple_gains[(100, 101, 102)], math.log(0.9 / (0.4 * 0.5))),
            ("unigram", scores.unigrams[103], math.log(0.1)),
            ("grid pair", scores.grid_pairs[("天气", "很")], math.log(0.6 / (0.5 * 0.25))),
            ("grid triple", scores.grid_triples[("天气", "很", "好")],
             math.log(0.9 / (0.4 * 0.5))),
            ("back-off", scores.back_offs["天气"], math.log(0.5)),
            ("back-off the first model reads otherwise", scores.back_offs["很"], math.log(0.8)),
        ]
        for name, got, expected in cases:
            with self.subTest(name):
                self.assertAlmostEqual(got, expected, places=4)
        # Words outside the lexicon are never asked for.
        self.assertNotIn(113, scores.unigrams)
        self.assertEqual(len(scores.grid_pairs), 2)

    def test_only_the_core_of_the_grid_reaches_the_triples_and_the_sampled_text(self):
        with mock.patch.object(ngram, "GRID_CORE_WORDS", 1):
            scores = ngram.libime_scores(self.model, self.WORDS, self.KNOWN, self.tool, "lm",
                                         self.dir, stats())
        self.assertEqual(scores.grid_core, {"天气"})
        # Both pairs stay for the word tables, and so does the back-off of their first words.
        self.assertEqual(set(scores.grid_pairs), {("天气", "很"), ("很", "好")})
        self.assertAlmostEqual(scores.back_offs["很"], math.log(0.8), places=4)
        # 天气 很 is no longer a pair of the core, so no triple is asked after it.
        self.assertEqual(scores.grid_triples, {})
        scores.grid_pairs[("天气", "丁")] = math.log(2.0)
        scores.grid_unigrams["丁"] = math.log(0.001)
        model_path = os.path.join(self.dir, "sampling-model.txt")
        words_path = os.path.join(self.dir, "sampling-words.tsv")
        new_words = ngram.sampling_model(self.model, self.WORDS, scores, model_path, words_path)
        self.assertEqual(new_words, 0)
        with open(words_path, encoding="utf-8") as f:
            self.assertNotIn("丁", f.read())

    def test_tables_take_the_second_models_values_and_scale(self):
        counts = stats()
        scores = ngram.libime_scores(self.model, self.WORDS, self.KNOWN, self.tool, "lm",
                                     self.dir, counts)
        # The second model spreads its mass thinner: every unigram half the first model's.
        scores.unigrams = {w: v + math.log(0.5) for w, v in scores.unigrams.items()}
        # A pair only the second model stores, between words the first model lacks entirely.
        scores.grid_pairs[("冷", "丁")] = math.log(2.0)
        scores.back_offs["冷"] = math.log(0.7)
        scores.grid_unigrams["丁"] = math.log(0.001)
        # Its reverse, less likely than 冷 alone.
        scores.grid_pairs[("丁", "冷")] = math.log(2.0)
        scores.back_offs["丁"] = math.log(0.25)
        # A pair only the first model stores, after a word the second model knows.
        self.model.bigrams[(101, 114)] = (-math.log(0.1), 0.0)
        # A triple only the second model stores.
        scores.grid_triples[("很", "好", "冷")] = math.log(3.0)
        tables, tokens = ngram.word_tables(self.model, self.WORDS, self.KNOWN | {"丁"}, counts,
                                           scores)
        bigram = {(kind, h, t): v for kind, h, t, v in tables["bigram.bin"][0]}
        # Median of ln P(first) - ln P(second) over 天气 很 好 冷 甲 乙 丙: ln 2 for 天气 很 好
        # 甲 乙 丙, 0 for 冷. The second model's unigrams stand as they are; the first model's
        # move onto their scale.
        self.assertEqual(counts["libime_unigram_shift"], 693)
        self.assertEqual(bigram[("unigram", "", "冷")], ngram.table_value(math.log(0.05), counts))
        self.assertEqual(bigram[("unigram", "", "晴")], ngram.table_value(math.log(0.01), counts))
        self.assertNotIn(("unigram", "", "丁"), bigram)
        # Each pair holds its gain times the back-off of its first word under the model the gain
        # is from: P(w2|w1) / P(w2) of that model.
        cases = [
            ("the second model's pair", ("天气", "很"), math.log(0.6 / (0.5 * 0.25)) + math.log(0.5)),
            ("a grid pair", ("冷", "丁"), math.log(2.0 * 0.7)),
            ("a grid pair below the unigram", ("丁", "冷"), math.log(2.0 * 0.25)),
            ("the first model's pair", ("很", "晴"), math.log(0.1 / 0.02)),
        ]
        for name, (first, second), expected in cases:
            with self.subTest(name):
                self.assertEqual(bigram[("pair", first, second)],
                                 ngram.table_value(expected, counts))
        # The pairs the second model backs off are left out, whatever the first model's gain.
        self.assertNotIn(("pair", "天气", "好"), bigram)
        self.assertNotIn(("pair", "很", "冷"), bigram)
        self.assertAlmostEqual(tokens["丁"], math.log(0.001))
        # The grid's own 天气 很 好 is the stored triple already written once.
        self.assertEqual(tables["wordtri.bin"][0], [("pair", "天气|很", "好", 1504),
                                                    ("pair", "很|好", "冷", 1099)])


class SamplingModelTest(unittest.TestCase):
    """The word model the character text is drawn from: the word tables' values, normalised."""

    WORDS, KNOWN = LibimeRescoringTest.WORDS, LibimeRescoringTest.KNOWN
    UNIGRAMS, BIGRAMS = LibimeRescoringTest.UNIGRAMS, LibimeRescoringTest.BIGRAMS
    TRIGRAMS = LibimeRescoringTest.TRIGRAMS
    setUp = LibimeRescoringTest.setUp

    def written(self, scores):
        model_path = os.path.join(self.dir, "sampling-model.txt")
        words_path = os.path.join(self.dir, "sampling-words.tsv")
        new_words = ngram.sampling_model(self.model, self.WORDS, scores, model_path, words_path)
        with open(model_path, encoding="utf-8") as f:
            written = ngram.parse_word_model(f, model_path)
        with open(words_path, encoding="utf-8") as f:
            words = ngram.parse_word_ids(f.read(), words_path)
        return new_words, written, words

    def test_gains_survive_and_every_history_sums_to_one(self):
        scores = ngram.libime_scores(self.model, self.WORDS, self.KNOWN, self.tool, "lm",
                                     self.dir, stats())
        scores.grid_pairs[("冷", "丁")] = math.log(2.0)
        scores.grid_unigrams["丁"] = math.log(0.001)
        scores.grid_core.add("丁")
        scores.grid_triples[("天气", "很", "冷")] = math.log(3.0)
        new_words, written, words = self.written(scores)
        self.assertEqual(new_words, 1)
        ding = max(words)
        self.assertEqual(words[ding], "丁")
        p = {w: math.exp(-v[0]) for w, v in written.unigrams.items()}
        self.assertAlmostEqual(sum(p.values()), 1.0, places=5)
        by_text = {t: w for w, t in words.items()}

        def level(stored, below, tokens):
            """The whole distribution after a history: stored entries, the rest backed off."""
            bow = (1 - sum(stored.values())) / (1 - sum(below(t) for t in stored))
            return {t: stored.get(t, bow * below(t)) for t in tokens}, bow

        bigrams = collections.defaultdict(dict)
        for (w1, w2), (neg_log_p, _) in written.bigrams.items():
            bigrams[w1][w2] = math.exp(-neg_log_p)
        answers = {w1: level(stored, p.__getitem__, p) for w1, stored in bigrams.items()}
        for w1, (dist, _) in answers.items():
            with self.subTest(history=words.get(w1)):
                self.assertAlmostEqual(sum(dist.values()), 1.0, places=5)
        triples = collections.defaultdict(dict)
        for w1, w2, w3, neg_log_p in written.trigrams:
            triples[(w1, w2)][w3] = math.exp(-neg_log_p)
        tri = {h: level(stored, answers[h[1]][0].__getitem__, p) for h, stored in triples.items()}

        def pair_gain(first, second):
            w1, w2 = by_text[first], by_text[second]
            dist, bow = answers[w1]
            return math.log(dist[w2] / (bow * p[w2]))

        def triple_gain(first, second, third):
            history = (by_text[first], by_text[second])
            dist, bow = tri[history]
            w3 = by_text[third]
            return math.log(dist[w3] / (bow * answers[history[1]][0][w3]))

        cases = [
            ("libime's pair", pair_gain("天气", "很"), scores.pair_gains[(100, 101)]),
            ("a pair libime backs off", pair_gain("天气", "好"), 0.0),
            ("a grid pair with a new word", pair_gain("冷", "丁"), math.log(2.0)),
            ("libime's triple", triple_gain("天气", "很", "好"),
             scores.triple_gains[(100, 101, 102)]),
            ("a grid triple", triple_gain("天气", "很", "冷"), math.log(3.0)),
        ]
        for name, got, expected in cases:
            with self.subTest(name):
                self.assertAlmostEqual(got, expected, places=4)
        # libime's unigrams keep their ratios; the word outside the lexicon keeps the first
        # model's value relative to them.
        self.assertAlmostEqual(p[by_text["冷"]] / p[by_text["好"]], 0.1 / 0.2, places=4)
        self.assertAlmostEqual(p[113] / p[by_text["好"]], 0.01 / 0.2, places=4)


class CollisionTest(unittest.TestCase):
    def resolve(self, entries, histories, tokens):
        counts = stats()
        kept = ngram.resolve_collisions(entries, histories, tokens, counts)
        keys = []
        for kind, history, token, _ in kept:
            low = {"unigram": ngram.UNIGRAM_TOKEN, "backoff": ngram.BACKOFF_TOKEN}.get(kind)
            high = ngram.fnv1a(token if kind == "unigram" else history)
            keys.append((high << 32) | (low if low is not None else ngram.fnv1a(token)))
        self.assertEqual(len(keys), len(set(keys)), "a key is still shared")
        return kept, counts

    def test_the_most_frequent_text_keeps_a_shared_hash(self):
        a, b = COLLIDING
        c, d = COLLIDING_TOO
        cases = [
            ("histories: higher priority wins",
             [("pair", a, "的", 1), ("backoff", a, "", -5), ("pair", b, "的", 2),
              ("backoff", b, "", -6), ("pair", b, "了", 3)],
             {a: 5, b: 3}, {"的": 1, "了": 1},
             [("pair", a, "的", 1), ("backoff", a, "", -5)], ("history_collisions", 1)),
            ("histories: a tie goes to the smaller UTF-8 text",
             [("pair", b, "的", 2), ("pair", a, "的", 1)], {a: 4, b: 4}, {"的": 1},
             [("pair", a, "的", 1)], ("history_collisions", 1)),
            ("tokens: the loser loses its unigram and its pairs",
             [("unigram", "", a, -9), ("unigram", "", b, -7), ("pair", "的", a, 4),
              ("pair", "的", b, 5), ("pair", "了", a, 6)],
             {"的": 1, "了": 1}, {a: 1, b: 9},
             [("unigram", "", b, -7), ("pair", "的", b, 5)], ("token_collisions", 1)),
            ("a history and a token may share a hash",
             [("unigram", "", a, -9), ("pair", b, "的", 1), ("backoff", b, "", -2)],
             {b: 1}, {a: 1, "的": 1},
             [("unigram", "", a, -9), ("pair", b, "的", 1), ("backoff", b, "", -2)],
             ("history_collisions", 0)),
            ("two collisions at once",
             [("pair", a, c, 1), ("pair", a, d, 2), ("pair", b, c, 3)],
             {a: 2, b: 1}, {c: 1, d: 2},
             [("pair", a, d, 2)], ("dropped_for_history_collision", 1)),
        ]
        for name, entries, histories, tokens, expected, (stat, count) in cases:
            with self.subTest(name):
                kept, counts = self.resolve(entries, histories, tokens)
                self.assertEqual(kept, expected)
                self.assertEqual(counts[stat], count)

    def test_pairs_whose_token_hashes_to_a_marker_are_dropped(self):
        entries = [("unigram", "", UNIGRAM_MARKER_TEXT, -3), ("pair", "的", UNIGRAM_MARKER_TEXT, 1),
                   ("pair", "的", BACKOFF_MARKER_TEXT, 2), ("backoff", "的", "", -4),
                   ("pair", UNIGRAM_MARKER_TEXT, "的", 5)]
        kept, counts = self.resolve(
            entries, {"的": 1, UNIGRAM_MARKER_TEXT: 1},
            {UNIGRAM_MARKER_TEXT: 1, BACKOFF_MARKER_TEXT: 1, "的": 1})
        self.assertEqual(kept, [("unigram", "", UNIGRAM_MARKER_TEXT, -3), ("backoff", "的", "", -4),
                                ("pair", UNIGRAM_MARKER_TEXT, "的", 5)])
        self.assertEqual(counts["dropped_marker_hash"], 2)

    def test_text_form_lines(self):
        cases = [
            (("unigram", "", "天", -2000), "\t天\t-2000"),
            (("backoff", "天气", "", -15), "天气\t\t-15"),
            (("pair", "天气|很", "好", 7), "天气|很\t好\t7"),
        ]
        for entry, line in cases:
            with self.subTest(entry=entry):
                self.assertEqual(ngram.text_line(entry), line)


class CharEntriesTest(unittest.TestCase):
    def test_lines_go_to_the_table_of_their_order(self):
        lines = ["p\t的\t-3.0\t90\n", "p\t$\t-2.5\t80\n", "p\t^我\t-1.0004\t7\n",
                 "b\t^\t-0.5\t70\n", "p\t我们\t-0.2\t6\n", "b\t我\t0.0001\t9\n",
                 "p\t^我们\t-0.1\t5\n", "b\t我们\t-0.3\t4\n", "p\t我们的$\t-0.05\t3\n",
                 "b\t^我们\t-0.25\t2\n"]
        got = list(ngram.char_entries(lines, stats()))
        self.assertEqual(got, [
            ("charlm.bin", ("unigram", "", "的", -3000), 90),
            ("charlm.bin", ("unigram", "", "$", -2500), 80),
            ("charlm.bin", ("pair", "^", "我", -1000), 7),
            ("charlm.bin", ("backoff", "^", "", -500), 70),
            ("charlm.bin", ("pair", "我", "们", -200), 6),
            ("charlm.bin", ("backoff", "我", "", 0), 9),
            ("chartri.bin", ("pair", "^我", "们", -100), 5),
            ("chartri.bin", ("backoff", "我们", "", -300), 4),
            ("charquad.bin", ("pair", "我们的", "$", -50), 3),
            ("charquad.bin", ("backoff", "^我们", "", -250), 2),
        ])
        histories, tokens = ngram.char_priorities(lines)
        self.assertEqual(histories, {"charlm.bin": {"^": 70, "我": 9}, "chartri.bin": {"我们": 4},
                                     "charquad.bin": {"^我们": 2}})
        self.assertEqual(tokens, {"的": 90, "$": 80})

    def test_malformed_lines_stop_the_build(self):
        cases = ["p\t的的的的的\t-1\t2", "p\t^\t-1\t1", "p\t的$的\t-1\t2", "b\t的$\t-1\t1",
                 "b\t的的的的\t-1\t1", "x\t的\t-1\t1", "p\tab\t-1\t1", "p\t的\tnan\t1",
                 "p\t的\tinf\t1", "p\t的\t-1\t-3", "p\t的\t-1", "p\t\t-1\t1", "p\t的我^\t-1\t1"]
        for line in cases:
            with self.subTest(line=line), self.assertRaises(SystemExit):
                list(ngram.char_entries([line + "\n"], stats()))


def tool(name):
    path = os.environ.get(name)
    return path if path and os.path.isfile(path) else None


def run(argv):
    result = subprocess.run(argv, capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"{argv[0]} failed: {result.stdout}{result.stderr}")
    return result.stdout


def read_estimate(path):
    """({n-gram: ln p}, {history: ln bow}) of an estimate file."""
    probabilities, backoffs = {}, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            kind, text, value, _ = line.rstrip("\n").split("\t")
            (probabilities if kind == "p" else backoffs)[text] = float(value)
    return probabilities, backoffs


def backed_off(probabilities, backoffs, history, token):
    """ln P(token | history) as the tables answer it."""
    if history + token in probabilities:
        return probabilities[history + token]
    if not history:
        return -math.inf
    return backoffs.get(history, 0.0) + backed_off(probabilities, backoffs, history[1:], token)


@unittest.skipUnless(tool("TORVIK_CHAR_NGRAMS_TOOL"), "the build's tools are not given")
class CharModelToolTest(unittest.TestCase):
    """torvik-char-ngrams on tiny inputs."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        return path

    def estimate(self, corpus, *options):
        out = os.path.join(self.dir, "model.tsv")
        run([tool("TORVIK_CHAR_NGRAMS_TOOL"), "estimate", *options,
             self.write("corpus.txt", corpus), out])
        return read_estimate(out)

    def test_kneser_ney_values_of_a_corpus_small_enough_to_work_by_hand(self):
        # Continuation counts: 甲 1 (after ^), 乙 1, 丙 1, $ 2; discount 0.5 (too few counts for
        # the estimate), so P(w) = (a - 0.5) / 5 + (0.5 * 4 / 5) / 4. The pairs are raw counts:
        # 甲 is followed 3 times by 2 tokens, so its back-off weight is (0.5 * 2) / 3.
        p, b = self.estimate("甲乙\n甲乙，甲丙\n", "--order", "2")
        cases = [
            ("unigram 甲", p["甲"], math.log(0.2)),
            ("unigram $", p["$"], math.log(0.4)),
            ("pair 甲乙", p["甲乙"], math.log(1.5 / 3 + 0.2 / 3)),
            ("pair 甲丙", p["甲丙"], math.log(0.5 / 3 + 0.2 / 3)),
            ("pair ^甲", p["^甲"], math.log(2.5 / 3 + (0.5 / 3) * 0.2)),
            ("back-off 甲", b["甲"], math.log(1 / 3)),
        ]
        for name, got, expected in cases:
            with self.subTest(name):
                self.assertAlmostEqual(got, expected, places=5)
        self.assertNotIn("^", p, "the start marker is never predicted")

    def test_every_history_sums_to_one_with_and_without_pruning(self):
        corpus = "今天天气很好\n今天天气不好\n天气很冷，今天很冷\n明天天气很好吗\n好的\n今天好\n"
        for options in ([], ["--min-count", "1"], ["--prune-from", "2", "--min-count", "2"]):
            with self.subTest(options=options):
                p, b = self.estimate(corpus, *options)
                vocabulary = [t for t in p if len(t) == 1]
                histories = {t[:-1] for t in p if len(t) > 1}
                for history in sorted(histories | {""}):
                    total = sum(math.exp(backed_off(p, b, history, token))
                                for token in vocabulary)
                    self.assertAlmostEqual(total, 1.0, places=4, msg=f"history {history!r}")

    def test_pruning_drops_rare_trigrams_and_keeps_every_pair(self):
        p, _ = self.estimate("今天天气很好\n今天天气很好\n今天下雨\n")
        self.assertIn("今天天", p)
        self.assertNotIn("今天下", p)
        self.assertIn("天下", p)
        self.assertIn("^今天天", p)
        self.assertNotIn("天下雨$", p)

    def sample(self, threads, chars=20000):
        model = self.write("model.txt", model_text(
            [(0, 0.2, 1.0), (100, 0.5, 0.4 / 0.7), (101, 0.3, 1.0)],
            [(100, 101, 0.6, 1.0), (101, 100, 0.5, 0.14)],
            [(101, 100, 100, 0.9)]))
        words = self.write("words.tsv", "70\t，\n100\t甲\n101\t乙\n")
        out = os.path.join(self.dir, f"corpus{threads}.txt")
        run([tool("TORVIK_CHAR_NGRAMS_TOOL"), "sample", "--chars", str(chars), "--seed", "7",
             "--shards", "3", "--threads", str(threads), model, words, out])
        with open(out, encoding="utf-8") as f:
            return f.read()

    def test_samples_follow_the_model_and_do_not_depend_on_threads(self):
        text = self.sample(threads=1)
        self.assertEqual(text, self.sample(threads=3))
        self.assertGreaterEqual(sum(len(line) for line in text.split("\n")), 20000)
        after = {"甲": collections.Counter(), "乙甲": collections.Counter()}
        for clause in text.split("\n"):
            for i, c in enumerate(clause):
                if c != "甲":
                    continue
                following = clause[i + 1] if i + 1 < len(clause) else "$"
                after["乙甲" if i > 0 and clause[i - 1] == "乙" else "甲"][following] += 1
        expected = {
            # After 甲 without 乙 before it: 乙 0.6 stored, the rest backs off with 乙 excluded.
            "甲": {"乙": 0.6, "甲": 0.5 * 0.4 / 0.7, "$": 0.2 * 0.4 / 0.7},
            # After 乙甲 the stored triple gives 甲 0.9.
            "乙甲": {"甲": 0.9},
        }
        for history, shares in expected.items():
            total = sum(after[history].values())
            for token, share in shares.items():
                with self.subTest(history=history, token=token):
                    self.assertAlmostEqual(after[history][token] / total, share, delta=0.03)


@unittest.skipUnless(tool("TORVIK_CHAR_NGRAMS_TOOL") and tool("TORVIK_NGRAM_TOOL")
                     and tool("TORVIK_NGRAM_CHECK") and tool("TORVIK_LEXICON_TOOL"),
                     "the build's tools are not given")
class ThroughTheEngineTest(unittest.TestCase):
    """Small tables written by the generator and the writer, read back by the engine."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        return path

    def test_tables_answer_through_the_engine(self):
        counts = collections.Counter()
        model = ngram.parse_word_model(model_text(
            UNIGRAMS, BIGRAMS, [(100, 101, 102, 0.8)]).splitlines(True))
        tables, tokens = ngram.word_tables(model, WORDS, KNOWN, counts)
        ngram.write_word_tables(tables, tokens, tool("TORVIK_NGRAM_TOOL"), self.dir, self.dir,
                                counts)
        corpus = self.write("corpus.txt", "今天天气很好\n今天天气很好\n今天很冷\n天气很好\n"
                                          "金子很贵\n")
        estimate = os.path.join(self.dir, "chars.tsv")
        run([tool("TORVIK_CHAR_NGRAMS_TOOL"), "estimate", corpus, estimate])
        ngram.write_char_tables(estimate, tool("TORVIK_NGRAM_TOOL"), self.dir, self.dir, counts)
        lexicon_text = self.write("lexicon.tsv", "今天\tjin tian\t-8000\n")
        run([tool("TORVIK_LEXICON_TOOL"), "build", lexicon_text,
             os.path.join(self.dir, "lexicon.bin")])
        checks = self.write("checks.tsv", "\n".join("\t".join(c) for c in [
            ("bigram.bin", "unigram", "很", "=-1386"),
            ("bigram.bin", "unigram", "冷", "absent"),
            ("bigram.bin", "pair", "天气 很", "=875"),
            ("bigram.bin", "pair", "天气 好", "=0"),
            ("wordtri.bin", "pair", "天气 很 好", "=1163"),
            ("charlm.bin", "unigram", "$", "<0"),
            ("charlm.bin", "prefer", "今天天气很好 金天天气很好", ">0"),
            ("charlm.bin", "prefer4", "今天天气很好 金天天气很好", ">0"),
        ]) + "\n")
        run([tool("TORVIK_NGRAM_CHECK"), self.dir, checks])
        self.assertEqual(counts["clamped"], 0)
        self.assertEqual({f for f in os.listdir(self.dir) if f.endswith(".bin.txt")}, set(),
                         "the text forms are removed")


if __name__ == "__main__":
    unittest.main()
