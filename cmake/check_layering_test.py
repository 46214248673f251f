#!/usr/bin/env python3
"""Tests of the layering check over a small tree of its own: each planted include is found."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECKER = Path(__file__).with_name("check_layering.py")
sys.path.insert(0, str(CHECKER.parent))
import check_layering  # noqa: E402  (the layers and families under test)

# One include line of each outside header family, as a source of that library would write it.
SAMPLES = {
    "Qt": "<QWidget>",
    "X11": "<X11/extensions/XTest.h>",
    "fcitx5": "<dbus_public.h>",
    "GLib": "<gio/gio.h>",
    "D-Bus": "<dbus/dbus.h>",
    "AT-SPI": "<atspi/atspi.h>",
    "libcurl": "<curl/curl.h>",
    "OpenSSL": "<openssl/evp.h>",
    "libsecret": "<libsecret/secret.h>",
    "ICU": "<unicode/ubrk.h>",
    "nlohmann-json": "<nlohmann/json.hpp>",
    "libuuid": "<uuid/uuid.h>",
    "SQLite": "<sqlite3.h>",
    "libarchive": "<archive_entry.h>",
    "Tesseract": "<tesseract/baseapi.h>",
    "speech and sound": "<pulse/simple.h>",
    "fontconfig": "<fontconfig/fontconfig.h>",
    "libxml2": "<libxml/HTMLparser.h>",
    "OpenMP": "<omp.h>",
    "GoogleTest": "<gmock/gmock.h>",
    "cpp-httplib": "<httplib.h>",
    "Google Benchmark": "<benchmark/benchmark.h>",
}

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
    "Platform/Foundation/Http.cpp": "#include <curl/curl.h>\n",
    "Platform/Events/Keys.cpp": "#include <X11/Xlib.h>\n",
    "Platform/Accessibility/Tests/Tree_test.cpp": "#include <QWidget>\n",
    "Frontend/fcitx5/Addon.cpp": "#include <fcitx/addoninstance.h>\n",
}


def manifest_line(root, name, folder, sources, deps="", public=""):
    return "\t".join([name, name.replace("_", "::"), str(root / folder),
                      str(root / "Packages/IMECore/Sources"), sources, deps, public])


class LayeringCheck(unittest.TestCase):
    def run_check(self, planted=None, create=False, extra=None):
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            files = dict(FILES)
            files.update(extra or {})
            if planted:
                path, line = planted
                files[path] = files.get(path, "#pragma once\n" if create else None) + line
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
        core = "Packages/IMECore/Sources/IMECore/Text/Text.cpp"
        foundation = "Platform/Foundation/Http.cpp"
        events = "Platform/Events/Keys.cpp"
        frontend = "Frontend/fcitx5/Addon.cpp"
        program = "MacIME/Panels/Bar.h"
        # (what, file, planted line, text the fault names); every file holds one line before.
        cases = [
            ("Qt in the core", core, "#include <QString>", "<QString> of Qt"),
            ("a Qt module path", core, "#include <QtCore/qstring.h>", "of Qt"),
            ("X11 in the core", core, "#include <X11/Xlib.h>", "of X11"),
            ("libcurl in the core", core, "#include <curl/curl.h>", "of libcurl"),
            ("fcitx5 in the core", core, "#include <fcitx/inputcontext.h>", "of fcitx5"),
            ("GLib in the core", core, "#include <glib.h>", "of GLib"),
            ("D-Bus in the core", core, "#include <dbus/dbus.h>", "of D-Bus"),
            ("GoogleTest outside tests", core, "#include <gtest/gtest.h>", "of GoogleTest"),
            ("Qt in Foundation", foundation, "#include <QObject>", "of Qt"),
            ("libarchive in Foundation", foundation, "#include <archive.h>", "of libarchive"),
            ("AT-SPI in Events", events, "#include <atspi/atspi.h>", "of AT-SPI"),
            ("Qt in the addon", frontend, "#include <QString>", "of Qt"),
            ("X11 in a program", program, "#include <X11/Xlib.h>", "of X11"),
            ("fcitx5 in a program", program, "#include <fcitx-utils/log.h>", "of fcitx5"),
            ("a program folder", core, '#include "MacIME/Panels/Bar.h"', "MacIME/"),
            ("an undeclared module", core, '#include "IMECore/Lexicon/Lexicon.h"',
             "does not declare"),
        ]
        for name, path, line, expected in cases:
            with self.subTest(name):
                status, out = self.run_check((path, line + "\n"))
                self.assertEqual(status, 1)
                self.assertIn(f"{path}:2:", out)
                self.assertIn(expected, out)

    def test_every_family_a_layer_may_not_use_fails_there(self):
        # Each layer gets one file per family it is not allowed, all in one tree; each file must
        # be named with its family, and nothing else may be reported.
        self.assertEqual(set(SAMPLES), set(check_layering.FAMILIES))
        planted = {}
        for prefix, allowed, _ in check_layering.LAYERS:
            for family in sorted(set(SAMPLES) - allowed):
                name = "".join(c for c in family if c.isalnum())
                path = f"{prefix}Planted{name}.cpp"
                planted[path] = (family, f"#pragma once\n#include {SAMPLES[family]}\n")
        status, out = self.run_check(extra={p: text for p, (_, text) in planted.items()})
        self.assertEqual(status, 1)
        lines = out.splitlines()
        self.assertEqual(len(lines), len(planted))
        for path, (family, _) in planted.items():
            with self.subTest(path):
                self.assertIn(f"{path}:2: {path.split('/Planted')[0]} includes", out)
                self.assertTrue(any(l.startswith(f"{path}:2:") and f"of {family}," in l
                                    for l in lines))

    def test_a_platform_folder_outside_every_layer_fails(self):
        status, out = self.run_check(("Platform/Radio/Tuner.cpp", "#include <vector>\n"),
                                     create=True)
        self.assertEqual((status, out), (1, "Platform/Radio: sources in no layer of the check\n"))

    def test_a_layer_may_use_its_own_libraries(self):
        # The fixture itself holds libcurl in Foundation, X11 in Events, fcitx5 in the addon and
        # Qt in a Tests folder whose layer allows it there; these are more of the same.
        cases = [
            ("ICU in the core", "Packages/IMECore/Sources/IMECore/Text/Text.cpp",
             "#include <unicode/ustring.h>"),
            ("GoogleTest in core tests", "Packages/IMECore/Sources/IMECore/Text/Tests/T_test.cpp",
             "#include <gtest/gtest.h>"),
            ("Qt in a program", "MacIME/Panels/Bar.h", "#include <QWidget>"),
            ("OpenMP in recognition", "Platform/Vision/Ocr.cpp", "#include <omp.h>"),
            ("an HTML parser in the app", "MacApp/Html.cpp", "#include <libxml/tree.h>"),
            ("the sound server in audio", "Platform/AVFAudio/Sink.cpp", "#include <pulse/simple.h>"),
        ]
        for name, path, line in cases:
            with self.subTest(name):
                status, out = self.run_check((path, line + "\n"), create=True)
                self.assertEqual((status, out), (0, ""))


if __name__ == "__main__":
    unittest.main()
