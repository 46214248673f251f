#include "MacApp/MarkdownHTML/MarkdownHTML.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MacApp/MarkdownHTML/Tests/CaseTable.h"

namespace torvik {
namespace {

// Whole answers through the entry point, pattern sanitiser and tree pass included: the block
// rules of the dialect down to the exact HTML.
TEST(MarkdownHTML, RendersBlocksToTheDialectsExactHTML) {
  testing::expectEach(
      {
          {"empty", "", ""},
          {"white space only", " \n\t\n", ""},
          {"line break inside a paragraph", "a\nb", "<p>a<br>b</p>\n"},
          {"blank line between paragraphs", "a\n\nb", "<p>a</p>\n<p>b</p>\n"},
          {"CR LF line ends", "a\r\nb", "<p>a<br>b</p>\n"},
          {"fence glued to text", "Here:```python\nprint(1)\n```",
           "<p>Here:</p>\n<pre><code class=\"lang-python\">print(1)</code></pre>\n"},
          {"code glued behind a fence", "```<div>x</div>",
           "<pre><code>&lt;div&gt;x&lt;/div&gt;</code></pre>\n"},
          {"fence without closing line", "```\na\n\nb", "<pre><code>a\n\nb</code></pre>\n"},
          {"tilde fence closed only by tildes", "~~~\n```\n~~~\nafter",
           "<pre><code>```</code></pre>\n<p>after</p>\n"},
          {"info text cut to 20 characters", "```abcdefghijklmnopqrstuvwxyz\nx\n```",
           "<pre><code class=\"lang-abcdefghijklmnopqrst\">x</code></pre>\n"},
          {"closing hashes dropped", "## Title ##", "<h2>Title</h2>\n"},
          {"hash glued to heading text", "## A#", "<h2>A</h2>\n"},
          {"hash without space", "#tag", "<p>#tag</p>\n"},
          {"seven hashes", "####### x", "<p>####### x</p>\n"},
          {"empty heading", "#", "<h1></h1>\n"},
          {"spaced stars rule", "* * *", "<hr>\n"},
          {"dashes rule", "---", "<hr>\n"},
          {"underscores rule", "___", "<hr>\n"},
          {"two dashes are text", "--", "<p>--</p>\n"},
          {"spaced dashes are a rule, not a list", "- - -", "<hr>\n"},
          {"table with centred column", "a | b\n--- | :-:",
           "<div class=\"table\"><table><thead><tr><th>a</th><th style=\"text-align:center\">b</th>"
           "</tr></thead><tbody></tbody></table></div>\n"},
          {"delimiter without pipe or colon", "a | b\n---", "<p>a | b</p>\n<hr>\n"},
          {"short rows padded, long rows cut", "a | b | c\n--|--|--\n1 | 2\n1|2|3|4\nafter",
           "<div class=\"table\"><table><thead><tr><th>a</th><th>b</th><th>c</th></tr></thead>"
           "<tbody><tr><td>1</td><td>2</td><td></td></tr><tr><td>1</td><td>2</td><td>3</td></tr>"
           "</tbody></table></div>\n<p>after</p>\n"},
          {"escaped pipe inside a cell", "x | y\n:--|--:\na \\| b | c",
           "<div class=\"table\"><table><thead><tr><th style=\"text-align:left\">x</th>"
           "<th style=\"text-align:right\">y</th></tr></thead><tbody><tr>"
           "<td style=\"text-align:left\">a | b</td><td style=\"text-align:right\">c</td></tr>"
           "</tbody></table></div>\n"},
          {"nested bullet list", "- a\n  - b\n- c",
           "<ul><li>a<ul><li>b</li></ul>\n</li><li>c</li></ul>\n"},
          {"ordered list from 3", "3. x\n4. y", "<ol start=\"3\"><li>x</li><li>y</li></ol>\n"},
          {"ordered then bullet", "1. x\n- y", "<ol><li>x</li></ol>\n<ul><li>y</li></ul>\n"},
          {"bullet characters mix in one list", "- a\n* b\n+ c",
           "<ul><li>a</li><li>b</li><li>c</li></ul>\n"},
          {"blank line inside a list", "- a\n\n- b", "<ul><li>a</li><li>b</li></ul>\n"},
          {"blank line then text ends the list", "- a\n\nnext",
           "<ul><li>a</li></ul>\n<p>next</p>\n"},
          {"indented paragraph after a blank line stays in the item", "1. a\n\n   more",
           "<ol><li>a<p>more</p>\n</li></ol>\n"},
          {"ten digits are no item", "1234567890. x", "<p>1234567890. x</p>\n"},
          {"open task box", "- [ ] buy milk",
           "<ul><li><span class=\"task\">\u2610</span> buy milk</li></ul>\n"},
          {"done task box", "- [X] paid",
           "<ul><li><span class=\"task\">\u2611</span> paid</li></ul>\n"},
          {"task box without text stays text", "- [x]", "<ul><li>[x]</li></ul>\n"},
          {"nested quote", "> a\n>> b",
           "<blockquote><p>a</p>\n<blockquote><p>b</p>\n</blockquote>\n</blockquote>\n"},
          {"raw block lines around a paragraph", "<div>\ntext\n</div>",
           "<div>\n<p>text</p>\n</div>\n"},
          {"inline tag line is paragraph text", "<b>x</b> y", "<p><b>x</b> y</p>\n"},
          {"four spaces make no code", "    x", "<p>x</p>\n"},
          {"full-width space trimmed", "\u3000x\u3000", "<p>x</p>\n"},
      },
      &MarkdownHTML::render);
}

TEST(MarkdownHTML, ReadsHeadingsRulesAndListItems) {
  using MarkdownHTML::ListItem;
  EXPECT_EQ(MarkdownHTML::heading("### a ###"), (std::pair<int, std::string>{3, "a"}));
  EXPECT_EQ(MarkdownHTML::heading("#\tx"), std::nullopt);
  EXPECT_TRUE(MarkdownHTML::isRule(" _ _ _"));
  EXPECT_FALSE(MarkdownHTML::isRule("-*-"));
  struct ItemCase {
    const char* line;
    std::optional<ListItem> item;
  };
  const std::vector<ItemCase> items = {
      {"- a", ListItem{0, false, 1, "a"}},
      {"  * b c", ListItem{2, false, 1, "b c"}},
      {"-", ListItem{0, false, 1, ""}},
      {"-x", std::nullopt},
      {"12) x", ListItem{0, true, 12, "x"}},
      {"7.", ListItem{0, true, 7, ""}},
      {"007. x", ListItem{0, true, 7, "x"}},
      {"1.x", std::nullopt},
      {"123456789. x", ListItem{0, true, 123456789, "x"}},
      {"   ", std::nullopt},
      {"* * *", std::nullopt},
  };
  for (const ItemCase& c : items) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(MarkdownHTML::listItem(c.line), c.item);
  }
}

TEST(MarkdownHTML, SplitsTableRowsAndDelimiters) {
  using Cells = std::vector<std::string>;
  EXPECT_EQ(MarkdownHTML::cells("|a||"), (Cells{"a", ""}));
  EXPECT_EQ(MarkdownHTML::cells("| a | b \\|"), (Cells{"a", "b |"}));
  EXPECT_EQ(MarkdownHTML::tableSeparator("|:-|-:|:-:|---|"),
            (Cells{"left", "right", "center", ""}));
  EXPECT_EQ(MarkdownHTML::tableSeparator("| -- | x |"), std::nullopt);
  EXPECT_EQ(MarkdownHTML::tableSeparator(":::|:"), std::nullopt);
}

TEST(MarkdownHTML, StartsHTMLBlocksOnlyAtBlockTags) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"<div class=x>", true}, {"</DIV>", true}, {"<h2>", true},    {"//<p>", false},
      {"<span>", false},       {"<b>", false},   {"<br>", false},   {"<!-- -->", false},
      {"<divx>", false},       {"<td1>", false}, {"<h2中>", false},
  };
  for (const auto& [line, start] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(MarkdownHTML::isHTMLBlockStart(line), start);
  }
}

}  // namespace
}  // namespace torvik
