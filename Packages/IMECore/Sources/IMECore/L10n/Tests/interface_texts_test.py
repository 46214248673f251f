"""The scanner of interface_texts.py on small sources and tables."""

import unittest

import interface_texts as it


def texts(source):
    uses, _ = it.scan_source("a.cpp", source)
    return [u.text for u in uses]


class ScanSourceTest(unittest.TestCase):
    def test_finds_the_texts_of_calls_in_any_layout(self):
        cases = [
            ('auto a = L("设置");', ["设置"]),
            ('auto a = LS( "设置" );', ["设置"]),
            ('f(L(\n    "共 %lld 条",\n    n));', ["共 %lld 条"]),
            ('L("上一条" "下一条")', ["上一条下一条"]),
            ('L("引号\\"里\\"的字\\n")', ['引号"里"的字\n']),
            ('L(u8"前缀")', ["前缀"]),
            ('L(R"(原样 \\n)")', ["原样 \\n"]),
            ('return L("返回");', ["返回"]),
            ('torvik::L("限定")', ["限定"]),
            ('// L("注释里的")\n/* L("块注释") */ L("真的")', ["真的"]),
            ('x.L("成员"); p->L("指针"); std::string L("变量");', []),
            ('char c = \'(\'; L("括号后")', ["括号后"]),
            ('#include "L(\\"头\\").h"\nL("头之后")', ["头之后"]),
        ]
        for source, expected in cases:
            with self.subTest(source=source):
                self.assertEqual(texts(source), expected)

    def test_follows_a_variable_to_the_array_or_constant_it_comes_from(self):
        cases = [
            ('const char* titles[] = {"低", "高", "x"};\nfor (i) L(titles[i]);', ["低", "高"]),
            ('struct S { const char* t; int n; };\n'
             'const S sizes[] = {{"小", 0}, {"大", 2}};\n'
             'for (const auto& size : sizes) L(size.t);', ["小", "大"]),
            ('const char* rows[] = {"甲"};\nfor (const char* row : rows) { g(L(row)); }', ["甲"]),
            ('constexpr std::string_view kTitle = "标题";\nL(kTitle);', ["标题"]),
        ]
        for source, expected in cases:
            with self.subTest(source=source):
                self.assertEqual(texts(source), expected)

    def test_reports_what_it_cannot_follow(self):
        uses, unfollowed = it.scan_source("a.cpp", 'int f() {\n  return L(model.title());\n}')
        self.assertEqual(uses, [])
        self.assertEqual([(u.path, u.line) for u in unfollowed], [("a.cpp", 2)])

    def test_a_broken_source_is_an_error_not_a_silent_pass(self):
        for source in ['L("不完整', 'L("x"', "/* 没结束"]:
            with self.subTest(source=source):
                with self.assertRaises(it.ScanError):
                    it.scan_source("a.cpp", source)


class TableKeysTest(unittest.TestCase):
    def test_reads_keys_as_the_strings_format_writes_them(self):
        table = ('\ufeff/* c */ "设置" = "Settings";\n// c\n"OK";\n'
                 '"删除“%@”？" = "Delete “%@”?";\n"\\u8bbe\\"x\\"" = "y";')
        self.assertEqual(it.table_keys(table), {"设置", "OK", "删除“%@”？", '设"x"'})

    def test_a_malformed_table_is_an_error(self):
        for table in ['"a" = "b"', '"a" = ;', '"a\\q" = "b";', "a = b;"]:
            with self.subTest(table=table):
                with self.assertRaises(it.ScanError):
                    it.table_keys(table)

    def test_missing_texts_name_every_place_of_use(self):
        uses = [it.Use("有", "a.cpp", 1), it.Use("无", "a.cpp", 2), it.Use("无", "b.cpp", 9)]
        missing = it.missing_texts(uses, {"有"})
        self.assertEqual(list(missing), ["无"])
        self.assertEqual([(u.path, u.line) for u in missing["无"]], [("a.cpp", 2), ("b.cpp", 9)])


if __name__ == "__main__":
    unittest.main()
