"""Tests of the order in which the resource generation installs its outputs."""

import os
import sys
import threading
import time
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(HERE))

import real_resources  # noqa: E402


def output(name, files, derived=(), uses_lexicon=False):
    return real_resources.Output(name, files, None, [], [], [], "", uses_lexicon=uses_lexicon,
                                 derived=derived)


OUTPUTS = [output("lexicon", ["lexicon.bin"]),
           output("english", ["english_rank.txt"], uses_lexicon=True),
           output("ngram", ["bigram.bin"], uses_lexicon=True),
           output("floor", ["floor.tsv"], derived=["bigram.bin"], uses_lexicon=True),
           output("audio", ["audio.pack"], derived=["english_rank.txt"]),
           output("wubi", ["wubi86.bin"])]


class InstallOrderTest(unittest.TestCase):
    def test_prerequisites_come_from_the_lexicon_and_derived_files(self):
        self.assertEqual(real_resources.prerequisites(OUTPUTS), {
            "lexicon": set(), "english": {"lexicon"}, "ngram": {"lexicon"},
            "floor": {"lexicon", "ngram"}, "audio": {"english"}, "wubi": set()})

    def test_each_output_starts_after_its_prerequisites_finished(self):
        events = []
        lock = threading.Lock()

        def install(ctx, o):
            with lock:
                events.append(("start", o.name))
            time.sleep(0.01)
            with lock:
                events.append(("end", o.name))

        with mock.patch.object(real_resources, "install", install):
            real_resources.install_all(None, OUTPUTS, workers=2)
        needs = real_resources.prerequisites(OUTPUTS)
        for o in OUTPUTS:
            start = events.index(("start", o.name))
            for before in needs[o.name]:
                self.assertLess(events.index(("end", before)), start, (before, o.name))
        self.assertEqual(len(events), 2 * len(OUTPUTS))

    def test_a_failed_output_stops_the_run_and_nothing_after_it_starts(self):
        started = []

        def install(ctx, o):
            started.append(o.name)
            if o.name == "ngram":
                raise SystemExit(1)

        with mock.patch.object(real_resources, "install", install), \
                self.assertRaises(SystemExit):
            real_resources.install_all(None, OUTPUTS, workers=1)
        self.assertNotIn("floor", started)


if __name__ == "__main__":
    unittest.main()
