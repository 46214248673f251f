#!/usr/bin/env python3
"""Writes the n-gram tables "bigram.bin", "wordtri.bin", "charlm.bin", "chartri.bin" and
"charquad.bin" from sunpinyin's open-gram word trigram model, through the tables' text form and
their writer torvik-ngram.

The word model: sunpinyin-data's "lm_sc.t3g", a normalised back-off trigram model over the words
of its dictionary, printed by sunpinyin-utils' `tslminfo -v` as word ids with -ln p and -ln
back-off; torvik-sunpinyin-words maps the ids to words through the dictionary "pydict_sc.bin".

Word tables. Only words that the lexicon spells are kept (the engine asks for no others). The
sunpinyin model was trained on 2009-era web text; every entry whose words libime's language model
(libime-data-language-model "zh_CN.lm", modern web text) also knows takes libime's value instead,
asked through torvik-libime-lm (see LibimeScores), and the pairs libime stores among its GRID_WORDS
most probable lexicon words are added (pairs the sunpinyin model keeps as one word, such as 多个, and
libime as two; pairs of words the sunpinyin model lacks or knows no pairs of, such as 的 兽人), with
the triples it stores after the GRID_HISTORIES likeliest of the pairs among its GRID_CORE_WORDS most
probable. libime's unigrams stand as they are, true log-probabilities; the sunpinyin model's
unigrams of the words libime lacks are moved onto libime's scale by the median difference over the
words both know (libime's larger vocabulary spreads the same mass thinner). The floor table is put
on the same scale from the unigrams written here.
- unigram of w: 1000 * ln P(w);
- pair w1 w2 ("bigram.bin"): the decoder adds it as a bonus on top of the unigram, an absent pair
  counting 0, so it holds how much likelier w2 is after w1 than alone: 1000 * ln[P(w2|w1) / P(w2)],
  under the model the pair's value is taken from. The decoder has no back-off term, so a pair the
  model does not store reads as w2 alone. Held as the gain over back-off instead, ln[P(w2|w1) /
  (bow(w1) * P(w2))], every stored pair would be raised by -ln bow(w1) as well, most after the
  frequent words with many stored pairs, and paths of frequent short words would win (在 受 人 攻击 over
  在 兽人 攻击; on everyday text 46.1 % whole clauses that way, 47.4 % this way);
- triple w1 w2 w3 ("wordtri.bin", history "w1|w2"): added on top of the pair, so it holds the
  gain of the stored trigram over the back-off: 1000 * ln[P(w3|w1 w2) / (bow(w1 w2) * Pb(w3|w2))],
  Pb being the bigram level's own answer (the stored bigram, else bow(w2) * P(w3)).
Triples whose value rounds to 0 are left out, as an absent one reads the same, and so are pairs
whose gain over back-off does: they are no likelier than the back-off, so they read as every pair
the model does not store (so are the sunpinyin model's pairs and triples that libime backs off).
Words that the sunpinyin model gives no unigram (微信 and other recent words) get none here, even
where a libime pair names them; the floor table covers them.

Character tables. torvik-char-ngrams draws text from the word model as the word tables hold it
(libime's values where it knows the words, the grid's core added, normalised again: sampling_model)
with a fixed seed and shard count, so the result is reproducible. The running text of Debian's
translated manuals (--documentation, doc_text.py) is added DOC_TEXT_REPEAT times: the sampled text
has the word model's choices but no sentence anyone wrote, and the manuals, though under a million
characters, carry how people write (其格式如下, 指定的参数, 使用它). The corpus is cut into clauses of Han
characters and an interpolated modified Kneser-Ney character 4-gram model is estimated over "^" +
clause + "$", pruning 3- and 4-grams seen once. The decoder reads these tables as conditional
log-probabilities with back-off, so they hold true values: "charlm.bin" the unigrams 1000 * ln P(c)
(with "$"), the pairs 1000 * ln P(c|p1) (p1 may be "^") and the back-off weights of one-character
histories; "chartri.bin" and "charquad.bin" the same for two- and three-character histories. A
back-off weight that rounds to 0 is left out.

Values are rounded half away from zero and clamped into int16 (the clamps are counted).

Hash collisions. Keys are made of 32-bit FNV-1a hashes, so a table knows a text only by its
hash, and different texts can share one. When histories (or tokens) of one table share a hash,
the most frequent keeps it and every entry naming another is dropped, as the reader could not tell
them apart; a pair whose token hashes to the unigram or back-off marker is dropped, as the reader
would take it for that entry. Frequency is the count in the sampled text for the character tables
and the probability under the word model for the word tables; a tie goes to the smaller UTF-8
text.

Python 3 standard library only. Prints "name TAB value" statistics; exits non-zero with a message
on any failure.
"""

import argparse
import math
import os
import re
import subprocess
import sys
import tempfile

# The generators run from the source tree, which gets no bytecode caches.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from datasources import fail, read_lexicon, run  # noqa: E402
from doc_text import documentation_text, han_count  # noqa: E402

TOOL = "generate_ngram"

# The sampled text. 35 M characters give the 4-gram table about 2 M entries seen twice or more,
# while sampling and estimating stay within two minutes and 1.5 GB.
SAMPLE_CHARACTERS = 35_000_000
SAMPLE_SEED = 1
SAMPLE_SHARDS = 8
# The manuals' text is counted this many times: about a sixth of the corpus. Its n-grams then
# survive pruning and outweigh the sampled text where the two disagree, while the sampled text
# still covers the many words the manuals never use.
DOC_TEXT_REPEAT = 10
CHAR_ORDER = 4
PRUNE_FROM_ORDER = 3
PRUNE_MIN_COUNT = 2

INT16_MIN, INT16_MAX = -32768, 32767
UNIGRAM_TOKEN = 0xFFFFFFFF
BACKOFF_TOKEN = 0xFFFFFFFE

WORD_FILES = ("bigram.bin", "wordtri.bin")
CHAR_FILES = ("charlm.bin", "chartri.bin", "charquad.bin")
# The character table that holds the n-grams of each order: unigrams and pairs in charlm.bin.
CHAR_FILE_BY_ORDER = {1: "charlm.bin", 2: "charlm.bin", 3: "chartri.bin", 4: "charquad.bin"}


def fnv1a(text):
    """32-bit FNV-1a over the UTF-8 bytes of `text`."""
    h = 0x811C9DC5
    for byte in text.encode("utf-8"):
        h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
    return h


def half_away(x):
    """`x` rounded to a whole number, halves away from zero (int() truncates toward zero, and
    fails on NaN and infinities)."""
    return int(x + 0.5) if x >= 0 else -int(0.5 - x)


def table_value(log_e, stats):
    """The stored value of a natural-log quantity: 1000 * log_e rounded, clamped into int16."""
    value = half_away(1000.0 * log_e)
    if value < INT16_MIN or value > INT16_MAX:
        stats["clamped"] += 1
        return INT16_MIN if value < 0 else INT16_MAX
    return value


# --- the word model ----------------------------------------------------------------------------

class WordModel:
    """A back-off trigram model by word id, as `tslminfo -v` prints it: unigrams {id: (-ln p,
    -ln bow)}, bigrams {(id1, id2): (-ln p, -ln bow)} and trigrams [(id1, id2, id3, -ln p)], the
    last two in the dump's order."""

    def __init__(self, unigrams, bigrams, trigrams):
        self.unigrams = unigrams
        self.bigrams = bigrams
        self.trigrams = trigrams

    def log_bigram(self, w1, w2):
        """ln P(w2|w1) as the model answers it: the stored bigram, else bow(w1) * P(w2); None
        when w2 has no unigram."""
        stored = self.bigrams.get((w1, w2))
        if stored is not None:
            return -stored[0]
        if w2 not in self.unigrams:
            return None
        bow = self.unigrams.get(w1, (0.0, 0.0))[1]
        return -bow - self.unigrams[w2][0]

    def pair_gain(self, w1, w2):
        """ln[P(w2|w1) / (bow(w1) * P(w2))] of a stored bigram; None when a unigram is missing."""
        if w1 not in self.unigrams or w2 not in self.unigrams:
            return None
        return -self.bigrams[(w1, w2)][0] + self.unigrams[w1][1] + self.unigrams[w2][0]

    def triple_gain(self, w1, w2, w3, neg_log_p):
        """ln[P(w3|w1 w2) / (bow(w1 w2) * Pb(w3|w2))] of a stored trigram; None when the history
        is not a stored bigram or w3 has no unigram."""
        history = self.bigrams.get((w1, w2))
        if history is None or w3 not in self.unigrams:
            return None
        below = self.log_bigram(w2, w3)
        return -neg_log_p + history[1] - below


LN10 = math.log(10)


class LibimeScores:
    """The word model's entries rescored by libime's language model (libime-data-language-model
    "zh_CN.lm", a modern web-text model the sunpinyin model predates: 字符 over 自负, 显示 over
    现实, 调试 over 挑食) through torvik-libime-lm, all in natural logs:
    - unigrams {id: ln P(w)} of the words libime knows;
    - pair gains {(id1, id2): ln[P(w2|w1) / (bow(w1) * P(w2))]}, 0 where libime stores no such
      bigram (its answer is then the back-off itself);
    - triple gains {(id1, id2, id3): ln[P(w3|w1 w2) / (bow(w1 w2) * Pb(w3|w2))]}.
    libime's back-off weights cannot be read through its interface, so bow(h) is read as the
    median, over three probe words, of P(probe|h) / P(probe|shorter history): the probes are the
    rarest words both models know, which no stored n-gram ends in. libime's n-grams cannot be
    listed, so the entries asked for are the sunpinyin model's own and those of a grid of libime's
    most probable words (libime_grid)."""

    PROBES = 3

    def __init__(self, unigrams, pair_gains, triple_gains, grid_unigrams=None, grid_pairs=None,
                 grid_triples=None, back_offs=None, grid_core=None):
        self.unigrams = unigrams
        self.pair_gains = pair_gains
        self.triple_gains = triple_gains
        # The pairs libime stores among its GRID_WORDS most probable words of the lexicon, by
        # text {(w1, w2): ln gain}, and those words' ln P {word: ln P}: they hold what the
        # sunpinyin model keeps as one word and libime as two (多 个, 是 个).
        self.grid_unigrams = grid_unigrams or {}
        self.grid_pairs = grid_pairs or {}
        # The triples libime stores after its GRID_HISTORIES likeliest grid pairs, ending in one
        # of its GRID_TRIPLE_WORDS most probable words: {(w1, w2, w3): ln gain}.
        self.grid_triples = grid_triples or {}
        # ln bow(w) {word: ln bow} of every word whose pairs were asked for.
        self.back_offs = back_offs or {}
        # The GRID_CORE_WORDS most probable grid words; None: all of them.
        self.grid_core = grid_core

    def pair_gain(self, model, w1, w2):
        """The gain of the stored pair w1 w2 that the tables take: libime's where it was asked,
        else the word model's own (None without a unigram)."""
        gain = self.pair_gains.get((w1, w2))
        return gain if gain is not None else model.pair_gain(w1, w2)

    def in_core(self, word):
        return self.grid_core is None or word in self.grid_core

    def triple_gain(self, model, w1, w2, w3, neg_log_p):
        """As pair_gain, for the stored triple w1 w2 w3 of -ln p `neg_log_p`."""
        gain = self.triple_gains.get((w1, w2, w3))
        return gain if gain is not None else model.triple_gain(w1, w2, w3, neg_log_p)


def ask_libime(tool, language_model, sequences, work_dir):
    """log10 P(last | the words before) per sequence (a tuple of words) from torvik-libime-lm, None
    where libime does not know a word."""
    queries = os.path.join(work_dir, "libime-queries.txt")
    answers = os.path.join(work_dir, "libime-answers.txt")
    with open(queries, "w", encoding="utf-8", newline="\n") as f:
        for sequence in sequences:
            f.write("\t".join(sequence))
            f.write("\n")
    with open(queries, "rb") as stdin, open(answers, "wb") as stdout:
        done = subprocess.run([tool, language_model], stdin=stdin, stdout=stdout,
                              stderr=subprocess.PIPE)
    if done.returncode != 0:
        fail(TOOL, f"torvik-libime-lm failed: {done.stderr.decode(errors='replace').strip()}")
    values = []
    with open(answers, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            values.append(float(line) if line else None)
    os.unlink(queries)
    os.unlink(answers)
    if len(values) != len(sequences):
        fail(TOOL, f"torvik-libime-lm answered {len(values)} of {len(sequences)} sequences")
    return values


# Every ordered pair of this many of libime's most probable lexicon words is asked for (2.5 G
# queries, under a minute over 8 threads; about 1.87 M stored pairs, 1.45 M of them among the
# GRID_CORE_WORDS most probable). Past the core they are mostly a frequent word and a rarer one
# (的 兽人, 的 权杖). With the pairs as the top of this file says, 12,000 words gave 46.6 % whole
# clauses on everyday text and 65.9 % on the manual pages, 50,000 words 47.4 % and 66.3 %;
# 80,000 no more.
GRID_WORDS = 50000
# The sampled text and the triple search take only the pairs among this many: the sampled text
# is the neural models' training text, which stays what they were trained on.
GRID_CORE_WORDS = 12000
# Histories and final words of the triples asked for (250 M queries, a minute or two).
GRID_HISTORIES = 50000
GRID_TRIPLE_WORDS = 5000


def libime_grid(tool, language_model, known, probes, work_dir, stats):
    """(grid unigrams, grid pairs, grid triples, back-offs of the pairs' first words, core words)
    of LibimeScores, through torvik-libime-lm --pairs and --triples; the triples' histories are
    the core's pairs likeliest as a whole (P(w1) P(w2) times the pair's gain, which leaves out
    w1's back-off)."""
    ordered = sorted(known)
    answers = ask_libime(tool, language_model, [(w,) for w in ordered], work_dir)
    scored = sorted(((a * LN10, w) for w, a in zip(ordered, answers) if a is not None),
                    key=lambda item: (-item[0], item[1].encode("utf-8")))
    top = scored[:GRID_WORDS]
    words_path = os.path.join(work_dir, "grid-words.txt")
    probes_path = os.path.join(work_dir, "grid-probes.txt")
    with open(words_path, "w", encoding="utf-8", newline="\n") as f:
        f.writelines(w + "\n" for _, w in top)
    with open(probes_path, "w", encoding="utf-8", newline="\n") as f:
        f.writelines(w + "\n" for w in probes)
    found = run(TOOL, [tool, "--pairs", language_model, words_path, probes_path])
    pairs = {}
    for line in found.split("\n"):
        if not line:
            continue
        first, second, gain = line.split("\t")
        pairs[(first, second)] = float(gain) * LN10
    stats["libime_grid_pairs"] = len(pairs)
    unigrams = {w: p for p, w in top}
    core = {w for _, w in top[:GRID_CORE_WORDS]}
    firsts = sorted({first for first, _ in pairs})
    back_offs = probe_back_offs(tool, language_model, firsts, probes, work_dir)

    core_pairs = [pair for pair in pairs if pair[0] in core and pair[1] in core]
    histories = sorted(core_pairs, key=lambda pair: (-(unigrams[pair[0]] + unigrams[pair[1]]
                                                  + pairs[pair]),
                                                pair[0].encode("utf-8"), pair[1].encode("utf-8")))
    histories_path = os.path.join(work_dir, "grid-histories.txt")
    with open(histories_path, "w", encoding="utf-8", newline="\n") as f:
        f.writelines(f"{a}\t{b}\n" for a, b in histories[:GRID_HISTORIES])
    with open(words_path, "w", encoding="utf-8", newline="\n") as f:
        f.writelines(w + "\n" for _, w in top[:GRID_TRIPLE_WORDS])
    with open(probes_path, "w", encoding="utf-8", newline="\n") as f:
        f.writelines(w + "\n" for w in probes)
    found = run(TOOL, [tool, "--triples", language_model, histories_path, words_path,
                       probes_path])
    for path in (histories_path, words_path, probes_path):
        os.unlink(path)
    triples = {}
    for line in found.split("\n"):
        if not line:
            continue
        first, second, third, gain = line.split("\t")
        triples[(first, second, third)] = float(gain) * LN10
    stats["libime_grid_triples"] = len(triples)
    return unigrams, pairs, triples, back_offs, core


def probe_back_offs(tool, language_model, histories, probes, work_dir):
    """{word: ln bow(word)} under libime's model for the one-word `histories`, read as the median
    over the `probes` of ln P(probe|word) - ln P(probe) (see LibimeScores)."""
    alone = [a * LN10 for a in ask_libime(tool, language_model, [(p,) for p in probes], work_dir)]
    answers = ask_libime(tool, language_model, [(w, p) for w in histories for p in probes],
                         work_dir)
    k = len(probes)
    return {w: sorted(answers[i * k + j] * LN10 - alone[j] for j in range(k))[k // 2]
            for i, w in enumerate(histories)}


def libime_scores(model, words, known, tool, language_model, work_dir, stats):
    """LibimeScores for the words of `model` that the lexicon spells (`known`)."""
    text = {i: w for i, w in words.items() if w in known}.get
    ids = [w for w in model.unigrams if text(w) is not None]
    answers = ask_libime(tool, language_model, [(text(w),) for w in ids], work_dir)
    unigrams = {w: a * LN10 for w, a in zip(ids, answers) if a is not None}
    stats["libime_unigrams"] = len(unigrams)
    if len(unigrams) < LibimeScores.PROBES:
        fail(TOOL, "libime's model knows too few of the words")
    probes = sorted(unigrams, key=lambda w: (unigrams[w], text(w).encode("utf-8")))
    probes = probes[: LibimeScores.PROBES]

    def median(values):
        return sorted(values)[len(values) // 2]

    # Pairs, and the back-off of every first word.
    pairs = [(w1, w2) for (w1, w2) in model.bigrams if w1 in unigrams and w2 in unigrams]
    firsts = sorted({w1 for w1, _ in pairs} | {w1 for w1, _, _, _ in model.trigrams
                                               if w1 in unigrams})
    answers = ask_libime(tool, language_model, [(text(w1), text(w2)) for w1, w2 in pairs],
                         work_dir)
    pair_log = {pair: a * LN10 for pair, a in zip(pairs, answers)}
    back_offs = probe_back_offs(tool, language_model, [text(w1) for w1 in firsts],
                                [text(p) for p in probes], work_dir)
    bow = {w1: back_offs[text(w1)] for w1 in firsts}
    pair_gains = {(w1, w2): pair_log[(w1, w2)] - bow[w1] - unigrams[w2] for w1, w2 in pairs}
    stats["libime_pairs_asked"] = len(pairs)
    del pair_log, answers

    # Triples: P(w3|w1 w2), the bigram level's answer P(w3|w2) and the back-off of w1 w2.
    triples = [(w1, w2, w3) for w1, w2, w3, _ in model.trigrams
               if w1 in unigrams and w2 in unigrams and w3 in unigrams]
    histories = sorted({(w1, w2) for w1, w2, _ in triples})
    sequences = [(text(w1), text(w2), text(w3)) for w1, w2, w3 in triples]
    sequences += [(text(w2), text(w3)) for _, w2, w3 in triples]
    sequences += [(text(w1), text(w2), text(p)) for w1, w2 in histories for p in probes]
    sequences += [(text(w2), text(p)) for _, w2 in histories for p in probes]
    answers = ask_libime(tool, language_model, sequences, work_dir)
    n, h, k = len(triples), len(histories), len(probes)
    history_bow = {}
    for i, history in enumerate(histories):
        longer = answers[2 * n + i * k: 2 * n + (i + 1) * k]
        shorter = answers[2 * n + h * k + i * k: 2 * n + h * k + (i + 1) * k]
        history_bow[history] = median([(a - b) * LN10 for a, b in zip(longer, shorter)])
    triple_gains = {}
    for i, (w1, w2, w3) in enumerate(triples):
        triple_gains[(w1, w2, w3)] = ((answers[i] - answers[n + i]) * LN10
                                      - history_bow[(w1, w2)])
    stats["libime_triples_asked"] = len(triples)
    grid_unigrams, grid_pairs, grid_triples, grid_back_offs, core = libime_grid(
        tool, language_model, known, [text(p) for p in probes], work_dir, stats)
    back_offs.update(grid_back_offs)
    return LibimeScores(unigrams, pair_gains, triple_gains, grid_unigrams, grid_pairs,
                        grid_triples, back_offs, core)


def parse_word_model(lines, source="model dump"):
    """The WordModel of `tslminfo -v` output lines: sections "\\N-gram\\COUNT", entries of ids,
    -ln p, -ln back-off (not at the top order) and a trailing "(a,b)" field."""
    unigrams, bigrams, trigrams = {}, {}, []
    order = None
    number = 0
    try:
        for number, line in enumerate(lines, 1):
            if line.startswith("\\"):
                if len(line) < 3 or line[1] not in "0123":
                    fail(TOOL, f"{source}:{number}: unknown section {line.strip()!r}")
                order = int(line[1])
                continue
            f = line.split()
            if not f or order == 0:
                continue
            if order == 1:
                p, bow = float(f[1]), float(f[2])
                unigrams[int(f[0])] = (p, bow)
            elif order == 2:
                p, bow = float(f[2]), float(f[3])
                bigrams[(int(f[0]), int(f[1]))] = (p, bow)
            elif order == 3:
                p = bow = float(f[3])
                trigrams.append((int(f[0]), int(f[1]), int(f[2]), p))
            else:
                fail(TOOL, f"{source}:{number}: entry before the first section")
            # Comparisons are false for NaN, so this also turns NaN away.
            if not (-1e6 < p < 1e6 and -1e6 < bow < 1e6):
                fail(TOOL, f"{source}:{number}: value out of range")
    except (ValueError, IndexError):
        fail(TOOL, f"{source}:{number}: expected word ids and -ln values")
    if not unigrams:
        fail(TOOL, f"{source}: no unigrams")
    return WordModel(unigrams, bigrams, trigrams)


def parse_word_ids(text, source="word map"):
    """{id: word} from "id TAB word" lines."""
    words = {}
    for number, line in enumerate(text.split("\n"), 1):
        if not line:
            continue
        fields = line.split("\t")
        if len(fields) != 2 or not fields[0].isdigit() or not fields[1]:
            fail(TOOL, f"{source}:{number}: expected id TAB word")
        words[int(fields[0])] = fields[1]
    return words


def libime_shift(model, libime):
    """The median of ln P under the sunpinyin model minus ln P under libime's over the words both
    know: what moves the sunpinyin model's unigrams onto libime's scale (subtracted)."""
    shared = [-model.unigrams[w][0] - libime.unigrams[w] for w in libime.unigrams]
    return sorted(shared)[len(shared) // 2] if shared else 0.0


def sampling_model(model, words, rescored, model_path, words_path):
    """Writes the word model the character text is drawn from, as `tslminfo -v` prints it (the
    back-off fields 0: the sampler reads only stored probabilities), and its "id TAB word" map.

    Every entry takes the value the word tables give it: libime's where libime knows its words
    (unigrams on the sunpinyin model's scale), the sunpinyin model's own elsewhere (punctuation,
    which ends clauses, included), with libime's grid pairs among the GRID_CORE_WORDS and its grid
    triples added; core words the sunpinyin dictionary lacks get ids after its last. The result is
    made a normalised back-off model again: the unigrams are scaled to sum to one, and after a
    history h whose stored entries gain g(w) over the back-off answer Pb(w) (the unigram after one
    word, the bigram level after two), P(w|h) = e^g(w) * bow(h) * Pb(w) with bow(h) = 1 / (1 + sum
    Pb(w)(e^g(w) - 1)), so that the stored entries and the back-off share sum to one. Text drawn
    from it reads like libime's model where the grid reaches, so the character tables learn the same
    choices as the word tables (字符 over 自负)."""
    libime = rescored or LibimeScores({}, {}, {})
    shift = libime_shift(model, libime)
    id_of = {}
    for i in sorted(words):
        if i in model.unigrams and words[i] not in id_of:
            id_of[words[i]] = i
    new_words = {}
    next_id = max(max(words, default=0), max(model.unigrams)) + 1

    def id_for(word):
        nonlocal next_id
        if word not in id_of:
            id_of[word] = next_id
            new_words[next_id] = word
            next_id += 1
        return id_of[word]

    log_unigram = {}
    for w, (neg_log_p, _) in model.unigrams.items():
        log_unigram[w] = libime.unigrams[w] + shift if w in libime.unigrams else -neg_log_p
    for word, log_p in libime.grid_unigrams.items():
        if not libime.in_core(word):
            continue
        w = id_for(word)
        if w not in log_unigram:
            log_unigram[w] = log_p + shift
    top = max(log_unigram.values())
    total = top + math.log(sum(math.exp(v - top) for v in log_unigram.values()))
    for w in log_unigram:
        log_unigram[w] -= total
    unigram = {w: math.exp(v) for w, v in log_unigram.items()}

    def normalised(gains, below):
        """({token: P(token|h)}, bow(h)) of one history's stored gains over the back-off
        answers."""
        base = {t: below(t) for t in gains}
        bow = 1.0 / (1.0 + sum(base[t] * (math.exp(g) - 1.0) for t, g in gains.items()))
        return {t: math.exp(g) * bow * base[t] for t, g in gains.items()}, bow

    pair_gains = {}
    for (w1, w2) in model.bigrams:
        gain = libime.pair_gain(model, w1, w2)
        if gain is not None:
            pair_gains.setdefault(w1, {})[w2] = gain
    for (first, second), gain in libime.grid_pairs.items():
        if libime.in_core(first) and libime.in_core(second):
            pair_gains.setdefault(id_for(first), {}).setdefault(id_for(second), gain)
    bigram, back_off = {}, {}
    for w1, gains in pair_gains.items():
        stored, back_off[w1] = normalised(gains, unigram.__getitem__)
        for w2, p in stored.items():
            bigram[(w1, w2)] = p
    del pair_gains

    triple_gains = {}
    for w1, w2, w3, neg_log_p in model.trigrams:
        if (w1, w2) not in bigram:
            continue
        gain = libime.triple_gain(model, w1, w2, w3, neg_log_p)
        if gain is not None:
            triple_gains.setdefault((w1, w2), {})[w3] = gain
    for (first, second, third), gain in libime.grid_triples.items():
        history = (id_for(first), id_for(second))
        if history in bigram:
            triple_gains.setdefault(history, {}).setdefault(id_for(third), gain)

    with open(model_path, "w", encoding="utf-8", newline="\n") as f:
        f.write(f"\\1-gram\\{len(unigram)}\n")
        for w in sorted(unigram):
            f.write(f"{w} {-log_unigram[w]:.6f} 0 (0,0)\n")
        f.write(f"\\2-gram\\{len(bigram)}\n")
        for w1, w2 in sorted(bigram):
            f.write(f"{w1} {w2} {-math.log(bigram[(w1, w2)]):.6f} 0 (0,0)\n")
        lines = []
        for (w1, w2) in sorted(triple_gains):
            def below(w3, w2=w2):
                stored = bigram.get((w2, w3))
                return stored if stored is not None else back_off.get(w2, 1.0) * unigram[w3]
            stored, _ = normalised(triple_gains[(w1, w2)], below)
            lines += [f"{w1} {w2} {w3} {-math.log(stored[w3]):.6f} (0,0)\n"
                      for w3 in sorted(stored)]
        f.write(f"\\3-gram\\{len(lines)}\n")
        f.writelines(lines)
    with open(words_path, "w", encoding="utf-8", newline="\n") as f:
        f.writelines(f"{i}\t{words[i]}\n" for i in sorted(words))
        f.writelines(f"{i}\t{new_words[i]}\n" for i in sorted(new_words))
    return len(new_words)


def word_tables(model, words, known, stats, rescored=None):
    """The entries of "bigram.bin" and "wordtri.bin", {file: (entries, {history: priority})},
    and the token priorities {word: ln P(word)}. An entry is (kind, history, token, value), kind
    "unigram", "pair" or "backoff"; a history's priority is ln P of its words in a row. `known`
    holds the words worth keeping. With `rescored` (LibimeScores), libime's values stand wherever
    libime knows every word of an entry; the sunpinyin model's own values stand for the rest, its
    unigrams moved onto libime's scale by the median difference over the words both know."""
    texts = {i: w for i, w in words.items() if w in known}
    text = texts.get
    libime = rescored or LibimeScores({}, {}, {})
    shift = libime_shift(model, libime)
    stats["libime_unigram_shift"] = half_away(1000.0 * shift)

    def unigram(w):
        if w in libime.unigrams:
            return libime.unigrams[w]
        return -model.unigrams[w][0] - shift

    bigram, unigram_log, emitted = [], {}, set()
    for w in model.unigrams:
        word = text(w)
        if word is None:
            stats["unigram_unknown_word"] += 1
            continue
        log_p = unigram(w)
        bigram.append(("unigram", "", word, table_value(log_p, stats)))
        unigram_log[word] = log_p
    def add(entries, emitted, key, history, token, gain, zero_stat):
        """Appends the entry of `gain` unless `key` was written already or the value rounds to 0
        (an absent entry reads the same); True when appended."""
        if key in emitted:
            return False
        value = table_value(gain, stats)
        if value == 0:
            stats[zero_stat] += 1
            return False
        entries.append(("pair", history, token, value))
        emitted.add(key)
        return True

    for (w1, w2), (neg_log_p, _) in model.bigrams.items():
        first, second = text(w1), text(w2)
        if first is None or second is None:
            stats["pair_unknown_word"] += 1
            continue
        gain = libime.pair_gain(model, w1, w2)
        if gain is None:
            stats["pair_without_unigram"] += 1
            continue
        if abs(gain) < 0.0005:  # rounds to 0
            stats["pair_zero_gain"] += 1
            continue
        back_off = (libime.back_offs[first] if (w1, w2) in libime.pair_gains
                    else -model.unigrams[w1][1])
        add(bigram, emitted, (first, second), first, second, gain + back_off, "pair_zero_gain")
    for (first, second), gain in libime.grid_pairs.items():
        if not add(bigram, emitted, (first, second), first, second,
                   gain + libime.back_offs[first], "pair_zero_gain"):
            continue
        stats["grid_pairs_added"] += 1
        # Tokens without a unigram here still need a priority for the collision filter.
        for word in (first, second):
            if word not in unigram_log:
                unigram_log[word] = libime.grid_unigrams[word]

    triple, triple_histories, emitted_triples = [], {}, set()
    for w1, w2, w3, neg_log_p in model.trigrams:
        first, second, third = text(w1), text(w2), text(w3)
        if first is None or second is None or third is None:
            stats["triple_unknown_word"] += 1
            continue
        gain = libime.triple_gain(model, w1, w2, w3, neg_log_p)
        if gain is None:
            stats["triple_without_back_off"] += 1
            continue
        history = f"{first}|{second}"
        if add(triple, emitted_triples, (first, second, third), history, third, gain,
               "triple_zero_gain") and history not in triple_histories:
            triple_histories[history] = (unigram_log.get(first, -math.inf)
                                         - model.bigrams[(w1, w2)][0])
    for (first, second, third), gain in libime.grid_triples.items():
        history = f"{first}|{second}"
        if not add(triple, emitted_triples, (first, second, third), history, third, gain,
                   "triple_zero_gain"):
            continue
        stats["grid_triples_added"] += 1
        if history not in triple_histories:
            triple_histories[history] = (libime.grid_unigrams[first]
                                         + libime.grid_pairs.get((first, second), 0.0)
                                         + libime.grid_unigrams[second])
        if third not in unigram_log:
            unigram_log[third] = libime.grid_unigrams[third]
    tables = {"bigram.bin": (bigram, unigram_log), "wordtri.bin": (triple, triple_histories)}
    return tables, unigram_log


# --- the character model -----------------------------------------------------------------------

# An n-gram of the character model: Han characters, "^" only in front, "$" only at the end.
_CHAR_GRAM = re.compile(r"\^?[\u3400-\u9fff]*\$?\Z")


def char_entries(lines, stats, source="character model"):
    """(file, entry, count) for every line of torvik-char-ngrams' estimate, "p TAB n-gram TAB
    ln p TAB count" or "b TAB history TAB ln bow TAB history count", in line order; an entry is
    (kind, history, token, value) as in word_tables."""
    number = 0
    try:
        for number, line in enumerate(lines, 1):
            kind, text, log_value, count = line.split("\t")
            count = int(count)
            value = table_value(float(log_value), stats)
            n = len(text)
            if count < 0 or not _CHAR_GRAM.match(text):
                raise ValueError
            if kind == "b":
                if not 1 <= n < CHAR_ORDER or text[-1] == "$":
                    raise ValueError
                yield CHAR_FILE_BY_ORDER[n + 1], ("backoff", text, "", value), count
            elif kind == "p":
                if not 1 <= n <= CHAR_ORDER or text[-1] == "^":
                    raise ValueError
                if n == 1:
                    yield "charlm.bin", ("unigram", "", text, value), count
                else:
                    yield CHAR_FILE_BY_ORDER[n], ("pair", text[:-1], text[-1], value), count
            else:
                raise ValueError
    except (ValueError, OverflowError):
        fail(TOOL, f"{source}:{number}: expected p|b TAB character n-gram TAB ln value TAB count")


def char_priorities(lines):
    """The counts that settle hash collisions in the character tables, from the lines of
    torvik-char-ngrams' estimate: ({file: {history: count}}, {token: unigram count}). Only the
    back-off and unigram lines are read, and only as far as their counts: this pass runs over
    millions of lines before char_entries reads them all, which fails on any malformed line, so
    one that cannot be read here is left to it."""
    histories = {name: {} for name in CHAR_FILES}
    tokens = {}
    for line in lines:
        try:
            if line.startswith("b\t"):
                _, text, _, count = line.split("\t")
                name = CHAR_FILE_BY_ORDER.get(len(text) + 1)
                if name:
                    histories[name][text] = int(count)
            elif line.startswith("p\t") and line[3:4] == "\t":
                tokens[line[2]] = int(line.rsplit("\t", 1)[1])
        except ValueError:
            continue
    return histories, tokens


# --- collisions and the text form --------------------------------------------------------------

def losing_texts(priorities):
    """The texts of `priorities` ({text: priority}) that share their hash with a text of higher
    priority (or of equal priority and smaller UTF-8 bytes)."""
    groups = {}
    for text in priorities:
        groups.setdefault(fnv1a(text), []).append(text)
    losers = set()
    for group in groups.values():
        if len(group) > 1:
            winner = min(group, key=lambda t: (-priorities[t], t.encode("utf-8")))
            losers.update(t for t in group if t != winner)
    return losers


class CollisionFilter:
    """Decides which entries of one table keep their key unique. Within a table a text is known
    only by its hash, so when texts share one, the most frequent (by `history_priority` for
    histories, `token_priority` for tokens) keeps it and every entry naming another is dropped:
    the reader could not tell them apart. A pair whose token hashes to the unigram or back-off
    marker is dropped as well, as the reader would take it for that entry. Every token of the
    table's pairs and unigrams must be in `token_priority`."""

    def __init__(self, history_priority, token_priority, stats):
        self.stats = stats
        self.lost_histories = losing_texts(history_priority)
        self.lost_tokens = losing_texts(token_priority)
        self.marker_tokens = {t for t in token_priority
                              if fnv1a(t) in (UNIGRAM_TOKEN, BACKOFF_TOKEN)}
        stats["history_collisions"] += len(self.lost_histories)
        stats["token_collisions"] += len(self.lost_tokens)

    def keeps(self, entry):
        kind, history, token = entry[0], entry[1], entry[2]
        if kind != "unigram" and history in self.lost_histories:
            self.stats["dropped_for_history_collision"] += 1
            return False
        if kind != "backoff" and token in self.lost_tokens:
            self.stats["dropped_for_token_collision"] += 1
            return False
        if kind == "pair" and token in self.marker_tokens:
            self.stats["dropped_marker_hash"] += 1
            return False
        return True


def resolve_collisions(entries, history_priority, token_priority, stats):
    """The entries that CollisionFilter keeps, in order."""
    keep = CollisionFilter(history_priority, token_priority, stats).keeps
    return [entry for entry in entries if keep(entry)]


def text_line(entry):
    """An entry in torvik-ngram's text form, without its LF."""
    kind, history, token, value = entry
    if kind == "unigram":
        return f"\t{token}\t{value}"
    if kind == "backoff":
        return f"{history}\t\t{value}"
    return f"{history}\t{token}\t{value}"


def build_table(ngram_tool, source, target):
    """Builds `target` from the text form `source` with the writer, which must find no shared
    key left, and deletes `source`."""
    result = subprocess.run([ngram_tool, "build", source, target], capture_output=True, text=True)
    if result.returncode != 0:
        sys.stderr.write(result.stderr)
        fail(TOOL, f"torvik-ngram could not build {os.path.basename(target)}")
    if "dropped" in result.stderr:
        fail(TOOL, f"{os.path.basename(target)}: the writer still found shared keys: "
                   f"{result.stderr.strip()}")
    os.unlink(source)


def write_word_tables(tables, token_priority, ngram_tool, work_dir, out_dir, stats):
    """Writes "bigram.bin" and "wordtri.bin" into `out_dir` (their text forms go to `work_dir`)."""
    for name in WORD_FILES:
        entries, history_priority = tables.pop(name)
        source = os.path.join(work_dir, name + ".txt")
        with open(source, "w", encoding="utf-8", newline="\n") as f:
            for entry in resolve_collisions(entries, history_priority, token_priority, stats):
                f.write(text_line(entry))
                f.write("\n")
                stats[f"{name}_entries"] += 1
        build_table(ngram_tool, source, os.path.join(out_dir, name))


def write_char_tables(model_path, ngram_tool, work_dir, out_dir, stats):
    """Writes the three character tables into `out_dir` from the estimate at `model_path`, in two
    passes: the counts that settle collisions, then the entries (text forms in `work_dir`)."""
    with open(model_path, encoding="utf-8") as f:
        histories, tokens = char_priorities(f)
    filters = {name: CollisionFilter(histories[name], tokens, stats) for name in CHAR_FILES}
    sources = {name: os.path.join(work_dir, name + ".txt") for name in CHAR_FILES}
    outputs = {name: open(sources[name], "w", encoding="utf-8", newline="\n")
               for name in CHAR_FILES}
    try:
        with open(model_path, encoding="utf-8") as f:
            for name, entry, _ in char_entries(f, stats, model_path):
                if entry[0] == "backoff" and entry[3] == 0:
                    stats["zero_back_off"] += 1
                    continue
                if filters[name].keeps(entry):
                    outputs[name].write(text_line(entry))
                    outputs[name].write("\n")
                    stats[f"{name}_entries"] += 1
    finally:
        for out in outputs.values():
            out.close()
    for name in CHAR_FILES:
        build_table(ngram_tool, sources[name], os.path.join(out_dir, name))


def append_documentation(corpus, lines, repeat):
    """Appends `lines` to the clause file `corpus` `repeat` times; returns the Han characters of
    one copy. Fails when there are none: a documentation folder without text means the packages
    changed their layout, and the tables would silently lose what they learn from it."""
    characters = han_count(lines)
    if characters == 0:
        fail(TOOL, "the documentation folder holds no Chinese text")
    text = "".join(line + "\n" for line in lines)
    with open(corpus, "a", encoding="utf-8", newline="\n") as f:
        for _ in range(repeat):
            f.write(text)
    return characters


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tslminfo", required=True, help="sunpinyin-utils' tslminfo")
    parser.add_argument("--model", required=True, help="sunpinyin's lm_sc.t3g")
    parser.add_argument("--dictionary", required=True, help="sunpinyin's pydict_sc.bin")
    parser.add_argument("--words-tool", default="", help="torvik-sunpinyin-words")
    parser.add_argument("--char-ngrams-tool", required=True, help="torvik-char-ngrams")
    parser.add_argument("--ngram-tool", required=True, help="torvik-ngram")
    parser.add_argument("--lexicon", required=True)
    parser.add_argument("--lexicon-tool", required=True)
    parser.add_argument("--libime-lm-tool", default="", help="torvik-libime-lm")
    parser.add_argument("--language-model", required=True, help="libime's zh_CN.lm")
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--documentation", default="",
                        help="folder holding the extracted documentation packages whose HTML "
                             "manuals are added to the character corpus")
    parser.add_argument("--threads", type=int,
                        default=max(1, min(8, len(os.sched_getaffinity(0)))))
    parser.add_argument("--sampling-model-dir", default="",
                        help="keep the word model the character text is drawn from here "
                             "(sampling-model.txt, sampling-words.tsv), as the neural models' "
                             "recipe asks")
    args = parser.parse_args()
    if not args.words_tool or not os.path.isfile(args.words_tool):
        fail(TOOL, "torvik-sunpinyin-words was not built: install libsunpinyin-dev "
                   "(bash scripts/deps.sh data) and configure the build again")
    if not args.libime_lm_tool or not os.path.isfile(args.libime_lm_tool):
        fail(TOOL, "torvik-libime-lm was not built: install libimecore-dev "
                   "(bash scripts/deps.sh data) and configure the build again")

    stats = {k: 0 for k in (
        "clamped", "unigram_unknown_word", "pair_unknown_word", "pair_without_unigram",
        "pair_zero_gain", "triple_unknown_word", "triple_without_back_off", "triple_zero_gain",
        "zero_back_off", "history_collisions", "token_collisions", "grid_pairs_added",
        "grid_triples_added",
        "dropped_for_history_collision", "dropped_for_token_collision", "dropped_marker_hash")}
    for name in WORD_FILES + CHAR_FILES:
        stats[f"{name}_entries"] = 0
    with tempfile.TemporaryDirectory(dir=args.out_dir) as tmp:
        dump = os.path.join(tmp, "model.txt")
        with open(dump, "w", encoding="utf-8") as f:
            printed = subprocess.run([args.tslminfo, "-v", args.model], stdout=f)
        if printed.returncode != 0:
            fail(TOOL, f"tslminfo -v {args.model} failed")
        word_map = os.path.join(tmp, "words.tsv")
        with open(word_map, "w", encoding="utf-8") as f:
            f.write(run(TOOL, [args.words_tool, args.dictionary]))
        with open(word_map, encoding="utf-8") as f:
            words = parse_word_ids(f.read(), word_map)

        known = set(read_lexicon(args.lexicon_tool, args.lexicon).word_weight)
        with open(dump, encoding="utf-8") as f:
            model = parse_word_model(f, dump)
        os.unlink(dump)
        stats.update(word_unigrams=len(model.unigrams), word_bigrams=len(model.bigrams),
                     word_trigrams=len(model.trigrams))
        rescored = libime_scores(model, words, known, args.libime_lm_tool, args.language_model,
                                 tmp, stats)
        kept = args.sampling_model_dir or tmp
        os.makedirs(kept, exist_ok=True)
        sample_model = os.path.join(kept, "sampling-model.txt")
        sample_words = os.path.join(kept, "sampling-words.tsv")
        stats["sampling_new_words"] = sampling_model(model, words, rescored, sample_model,
                                                     sample_words)
        tables, token_priority = word_tables(model, words, known, stats, rescored)
        del rescored
        del model
        write_word_tables(tables, token_priority, args.ngram_tool, tmp, args.out_dir, stats)
        del tables

        corpus = os.path.join(tmp, "corpus.txt")
        sampled = run(TOOL, [args.char_ngrams_tool, "sample", "--chars", str(SAMPLE_CHARACTERS),
                             "--seed", str(SAMPLE_SEED), "--shards", str(SAMPLE_SHARDS),
                             "--threads", str(args.threads), sample_model, sample_words,
                             corpus])
        if args.documentation:
            stats["documentation_characters"] = append_documentation(
                corpus, documentation_text(args.documentation), DOC_TEXT_REPEAT)
        char_model = os.path.join(tmp, "chars.tsv")
        estimated = run(TOOL, [args.char_ngrams_tool, "estimate", "--order", str(CHAR_ORDER),
                               "--prune-from", str(PRUNE_FROM_ORDER), "--min-count",
                               str(PRUNE_MIN_COUNT), corpus, char_model])
        os.unlink(corpus)
        write_char_tables(char_model, args.ngram_tool, tmp, args.out_dir, stats)

    for key in sorted(stats):
        print(f"{key}\t{stats[key]}")
    sys.stdout.write(sampled)
    sys.stdout.write(estimated)


if __name__ == "__main__":
    main()
