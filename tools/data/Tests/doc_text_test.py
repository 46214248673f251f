"""Tests of the documentation text the character corpus takes from Debian's manuals."""

import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
# The generators run from the source tree, which gets no bytecode caches.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(HERE))

import doc_text  # noqa: E402
import generate_ngram as ngram  # noqa: E402

PAGE = """<html><head><title>手册 Manual</title><style>p { font: 汉字 }</style>
<script>var s = "脚本里的字";</script></head><body>
<!-- 注释里的字 -->
<p>如果<b>指定</b>了选项，  就&nbsp;使用它。</p>
<p>选择 A &amp; B</p><p>单</p><pre>ls -l</pre>
<p>如果指定了选项</p>
</body></html>"""


class HtmlLinesTest(unittest.TestCase):
    def test_text_between_tags_without_code_or_labels(self):
        self.assertEqual(doc_text.html_lines(PAGE),
                         ["手册 Manual", "如果", "指定", "了选项， 就 使用它。", "选择 A & B",
                          "如果指定了选项"])


class DocumentationTextTest(unittest.TestCase):
    def test_distinct_lines_of_html_pages_in_path_order(self):
        with tempfile.TemporaryDirectory() as root:
            pages = {"b/2.html": "<p>第二页的字</p><p>每页都有</p>",
                     "a/1.htm": "<p>第一页的字</p><p>每页都有</p>",
                     "a/notes.txt": "不是网页的字",
                     "b/latin1.html": None}
            for name, text in pages.items():
                path = os.path.join(root, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(text.encode() if text else "<p>é 汉字</p>".encode("gb18030"))
            os.symlink(os.path.join(root, "a/1.htm"), os.path.join(root, "b/link.html"))
            lines = doc_text.documentation_text(root)
        self.assertEqual(lines, ["第一页的字", "每页都有", "第二页的字"])
        self.assertEqual(doc_text.han_count(lines), 14)

    def test_corpus_takes_the_lines_repeatedly_and_an_empty_folder_stops_the_build(self):
        with tempfile.TemporaryDirectory() as folder:
            corpus = os.path.join(folder, "corpus.txt")
            with open(corpus, "w", encoding="utf-8") as f:
                f.write("采样的句子\n")
            self.assertEqual(ngram.append_documentation(corpus, ["手册的句子", "abc 二字"], 3), 7)
            with open(corpus, encoding="utf-8") as f:
                self.assertEqual(f.read(), "采样的句子\n" + "手册的句子\nabc 二字\n" * 3)
            with self.assertRaises(SystemExit):
                ngram.append_documentation(corpus, ["no Chinese"], 3)


if __name__ == "__main__":
    unittest.main()
