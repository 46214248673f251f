#!/usr/bin/env python3
"""Tests of the layering check over a small tree of its own: each planted include is found."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECKER = Path(__file__).with_name("check_layering.py")

# Three core modules: text (no dependencies), lexicon (text, public) and engine (lexicon).
# engine may reach text through lexicon's public dependency; text may reach nothing.
FILES = {
    "Packages/IMECore/Sources/IMECore/Text/Text.h": "#pragma once\n#include <string>\n",
    "Packages/IMECore/Sources/IMECore/Text/Text.cpp": '#include "IMECore/Text/Text.h"\n',
    "Packages/IMECore/Sources/IMECore/Lexicon/Lexicon.h": '#include "IMECore/Text/Text.h"\n',
    "Packages/IMECore/Sources/IMECore/Lexicon/Lexicon.cpp": '#include "Lexicon.h"\n',
    "Packages/IMECore/Sources/IMECore/Engine/Engine.cpp":
        '#include "IMECore/Lexicon/Lexicon.h"\n#include "IMECore/Text/Text.h"\n',
    "MacIME/Panels/Bar.h": "#pragma once\n",
}


def manifest_line(root, name, folder, sources, deps="", public=""):
    return "\t".join([name, name.replace("_", "::"), str(root / folder),
                      str(root / "Packages/IMECore/Sources"), sources, deps, public])


class LayeringCheck(unittest.TestCase):
    def run_check(self, planted=None):
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            files = dict(FILES)
            if planted:
                path, line = planted
                files[path] = files[path] + line
            for path, text in files.items():
                (root / path).parent.mkdir(parents=True, exist_ok=True)
                (root / path).write_text(text, encoding="utf-8")
            base = "Packages/IMECore/Sources/IMECore/"
            manifest = root / "modules.tsv"
            manifest.write_text("\n".join([
                manifest_line(root, "imecore_text", base + "Text", "Text.cpp"),
                manifest_line(root, "imecore_lexicon", base + "Lexicon", "Lexicon.cpp",
                              public="imecore_text"),
                manifest_line(root, "imecore_engine", base + "Engine", "Engine.cpp",
                              deps="imecore_lexicon"),
            ]) + "\n", encoding="utf-8")
            result = subprocess.run(
                [sys.executable, str(CHECKER), "--manifest", str(manifest), "--source-root",
                 str(root)], capture_output=True, text=True)
            return result.returncode, result.stdout

    def test_a_clean_tree_passes_with_a_dependency_reached_through_a_public_one(self):
        status, out = self.run_check()
        self.assertEqual((status, out), (0, ""))

    def test_each_planted_include_fails_and_names_its_line(self):
        text_cpp = "Packages/IMECore/Sources/IMECore/Text/Text.cpp"
        cases = [
            ("Qt in the core", (text_cpp, "#include <QString>\n"), "<QString>"),
            ("Qt module path", (text_cpp, "#include <QtCore/qstring.h>\n"), "<QtCore/"),
            ("X11 in the core", (text_cpp, "#include <X11/Xlib.h>\n"), "<X11/Xlib.h>"),
            ("a program folder", (text_cpp, '#include "MacIME/Panels/Bar.h"\n'), "MacIME/"),
            ("an undeclared module", (text_cpp, '#include "IMECore/Lexicon/Lexicon.h"\n'),
             "does not declare"),
        ]
        for name, planted, expected in cases:
            with self.subTest(name):
                status, out = self.run_check(planted)
                self.assertEqual(status, 1)
                self.assertIn("Text.cpp:2:", out)
                self.assertIn(expected, out)


if __name__ == "__main__":
    unittest.main()
