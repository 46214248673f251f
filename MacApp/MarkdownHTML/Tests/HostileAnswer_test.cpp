// Answers no one would write on purpose: each must render what it has, in bounded memory and
// without running out of stack (a failure here is a crash or the ctest time-out, never a timing).

#include <gtest/gtest.h>

#include <string>

#include "IMECore/Text/Text.h"
#include "MacApp/MarkdownHTML/AnswerPart.h"
#include "MacApp/MarkdownHTML/MarkdownHTML.h"

namespace torvik {
namespace {

size_t count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

std::string repeated(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(HostileAnswer, RendersAMegabyteAnswerWhole) {
  const std::string chunk =
      "## 第一节\n普通的**文字**和`代码`，还有链接 https://example.com/a 。\n"
      "- 一\n  - 二\n| a | b |\n|---|:-:|\n| 1 | 2 |\n> 引用\n```js\nlet x = 1 < 2;\n```\n\n";
  const size_t times = (1 << 20) / chunk.size() + 1;
  const std::string answer = repeated(chunk, times) + "最后一行";
  const std::string html = MarkdownHTML::render(answer);
  EXPECT_EQ(count(html, "<h2>"), times);
  EXPECT_EQ(count(html, "<pre><code class=\"lang-js\">let x = 1 &lt; 2;</code></pre>"), times);
  EXPECT_TRUE(html.ends_with("<p>最后一行</p>\n"));
  EXPECT_EQ(AnswerPart::split(answer, false).size(), 1u);
}

TEST(HostileAnswer, BoundsTheNestingOfListsAndQuotes) {
  std::string list;
  for (int level = 0; level < 1000; ++level) list += std::string(2 * level, ' ') + "- x\n";
  const std::string listHTML = MarkdownHTML::render(list);
  EXPECT_EQ(count(listHTML, "<ul>"), static_cast<size_t>(MarkdownHTML::kMaxNesting));
  EXPECT_EQ(count(listHTML, "x"), 1000u);

  const std::string quotes = repeated(">", 100000) + " deep";
  const std::string quoteHTML = MarkdownHTML::render(quotes);
  EXPECT_EQ(count(quoteHTML, "<blockquote>"), static_cast<size_t>(MarkdownHTML::kMaxNesting));
  EXPECT_TRUE(quoteHTML.find("deep") != std::string::npos);

  const std::string tags = repeated("<div>", 100000) + "x";
  EXPECT_TRUE(MarkdownHTML::render(tags).find("x") != std::string::npos);
}

TEST(HostileAnswer, RendersUnterminatedFencesAndBrokenUtf8) {
  EXPECT_EQ(MarkdownHTML::render("text\n```c\nint a;\n\nint b;"),
            "<p>text</p>\n<pre><code class=\"lang-c\">int a;\n\nint b;</code></pre>\n");
  const std::string broken = "a\xff\xfe b \xe4\xb8 **c**\xc3";
  const std::string html = MarkdownHTML::render(broken);
  EXPECT_TRUE(text::isValidUtf8(html));
  EXPECT_EQ(html, "<p>a\uFFFD\uFFFD b \uFFFD <strong>c</strong>\uFFFD</p>\n");
  for (const AnswerPart& part : AnswerPart::split(broken, false)) {
    EXPECT_TRUE(text::isValidUtf8(part.text));
  }
}

// Lines on which some of the dialect's patterns backtrack quadratically: each finishes, and the
// text is still there, escaped.
TEST(HostileAnswer, FinishesLinesThatMakePatternsBacktrack) {
  const std::vector<std::string> lines = {
      repeated("[", 200000),
      repeated("**a ", 100000),
      repeated("`a ``", 60000),
      repeated("![x](", 60000),
      repeated("_a ", 100000),
      "<div>" + repeated(" ", 300000),
      "<div><script>" + repeated("<script>", 60000),
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line.substr(0, 12));
    const std::string html = MarkdownHTML::render(line);
    EXPECT_FALSE(html.empty());
    EXPECT_EQ(html.find("<script"), std::string::npos);
  }
}

}  // namespace
}  // namespace torvik
