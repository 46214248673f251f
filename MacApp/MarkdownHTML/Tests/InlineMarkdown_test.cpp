#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MacApp/MarkdownHTML/MarkdownHTML.h"
#include "MacApp/MarkdownHTML/Tests/CaseTable.h"

namespace torvik {
namespace {

using testing::expectEach;

TEST(InlineMarkdown, EscapesTextAndRendersSpans) {
  expectEach(
      {
          {"bare ampersand and angles", "a < b & c", "a &lt; b &amp; c"},
          {"entities stay", "&amp; &#39; &nbsp;", "&amp; &#39; &nbsp;"},
          {"code span escapes its content", "`<b>`", "<code>&lt;b&gt;</code>"},
          {"double backticks hold a single one", "``a`b``", "<code>a`b</code>"},
          {"code span is not trimmed", "` x `", "<code> x </code>"},
          {"backslash escapes", "\\*not em\\*", "*not em*"},
          {"escaped angle is text", "\\<b>", "&lt;b&gt;"},
          {"allowed tag kept, others escaped", "<b>bold</b> and <script>",
           "<b>bold</b> and &lt;script&gt;"},
          {"allowed tag matched without regard to case", "<KBD>x</KBD>", "<KBD>x</KBD>"},
          {"five emphasis kinds", "**bold** and *em* and ~~gone~~ and __bold__ and _em_",
           "<strong>bold</strong> and <em>em</em> and <del>gone</del> and "
           "<strong>bold</strong> and <em>em</em>"},
          {"no emphasis inside words", "snake_case_name and 2*3*4", "snake_case_name and 2*3*4"},
          {"strong inside a word", "a**b**c", "a<strong>b</strong>c"},
          {"Chinese characters are word characters", "中_文_字", "中_文_字"},
          {"delimiters must touch text", "** a **", "** a **"},
      },
      &MarkdownHTML::inlineHTML);
}

TEST(InlineMarkdown, RendersLinksImagesAndBareAddresses) {
  expectEach(
      {
          {"script address", "[x](javascript:alert(1))", "<a href=\"#\">x</a>)"},
          {"title dropped", "[a](https://x.com \"Title\")", "<a href=\"https://x.com\">a</a>"},
          {"address in angle brackets", "[a](<https://x.com>)", "<a href=\"https://x.com\">a</a>"},
          {"data image kept", "![logo](data:image/png;base64,AAAA)",
           "<img src=\"data:image/png;base64,AAAA\" alt=\"logo\">"},
          {"data text page refused", "![x](data:text/html,hi)", "<img src=\"#\" alt=\"x\">"},
          {"quote in alt text", "![a\"b](https://i.png)",
           "<img src=\"https://i.png\" alt=\"a&quot;b\">"},
          {"full stop after a bare address", "see https://example.com/a.",
           "see <a href=\"https://example.com/a\">https://example.com/a</a>."},
          {"full-width parentheses", "（https://example.com）",
           "（<a href=\"https://example.com\">https://example.com</a>）"},
          {"address after equals sign", "x=https://a.com", "x=https://a.com"},
          {"address after a quote", "\"https://a.com\"", "\"https://a.com\""},
          {"address after a word character", "链接https://a.com", "链接https://a.com"},
          {"code span as link text", "[`code`](page.html)",
           "<a href=\"page.html\"><code>code</code></a>"},
          {"emphasis in link text", "[**b**](https://x)",
           "<a href=\"https://x\"><strong>b</strong></a>"},
          {"three pieces nested", "[![`c`](https://i.png)](https://x)",
           "<a href=\"https://x\"><img src=\"https://i.png\" alt=\"<code>c</code>\"></a>"},
          {"bare address inside link text is not linked twice", "[https://a.com](https://a.com)",
           "<a href=\"https://a.com\">https://a.com</a>"},
      },
      &MarkdownHTML::inlineHTML);
}

// The answer's own U+E000 never acts as a placeholder: it comes out as the same character,
// written as a reference, and never pulls in a held piece.
TEST(InlineMarkdown, TreatsPlaceholderCharactersInTheAnswerAsText) {
  expectEach(
      {
          {"number naming no piece", "\uE0005\uE001", "&#57344;5\uE001"},
          {"number naming a piece", "`a` \uE0000\uE001", "<code>a</code> &#57344;0\uE001"},
      },
      &MarkdownHTML::inlineHTML);
  // A link whose text refers to itself a thousand times would grow to gigabytes over three
  // passes of putting pieces back.
  std::string selfReferences;
  for (int i = 0; i < 1000; ++i) selfReferences += "\uE0000\uE001";
  const std::string html = MarkdownHTML::inlineHTML("[" + selfReferences + "](https://x)");
  EXPECT_LT(html.size(), 20 * selfReferences.size());
}

TEST(InlineMarkdown, SafeURLRefusesScriptAndTextDataAddresses) {
  expectEach(
      {
          {"javascript", "javascript:alert(1)", "#"},
          {"upper case with blanks", "  JavaScript:x", "#"},
          {"vbscript", "vbscript:x", "#"},
          {"data text", "data:text/html;base64,PHNjcmlwdD4=", "#"},
          {"data image", "data:image/png;base64,AA", "data:image/png;base64,AA"},
          {"https kept as given", " HTTPS://X ", " HTTPS://X "},
          {"entity-encoded scheme is not seen", "&#106;avascript:x", "&#106;avascript:x"},
      },
      &MarkdownHTML::safeURL);
}

// The pattern sanitiser on its own, including what it lets through: each of the last cases
// reaches the page unless the tree pass behind it removes it.
TEST(InlineMarkdown, PatternSanitizerRemovesActiveMarkupAndLetsSomeThrough) {
  expectEach(
      {
          {"event handler", "<div onclick=\"x()\">a</div>", "<div>a</div>"},
          {"script address", "<a href=\"javascript:alert(1)\">x</a>",
           "<a href=\"#alert(1)\">x</a>"},
          {"single-quoted script address", "<img src='  vbscript:x'>", "<img src='#x'>"},
          {"frame with content", "<iframe src=x></iframe>", ""},
          {"style with content", "<style>p{color:red}</style>ok", "ok"},
          {"script in upper case", "<SCRIPT>alert(1)</SCRIPT >", ""},
          {"unclosed script loses its tag only", "<script>alert(1)", "alert(1)"},
          {"form controls lose their tags", "<form><input></form>", ""},
          {"content of a form stays", "<form>kept</form>", "kept"},
          {"handler-like text in a sentence", "a onclick=x b", "a b"},
          {"bypass: slash before handler", "<img/onerror=alert(1) src=x>",
           "<img/onerror=alert(1) src=x>"},
          {"bypass: entity-encoded scheme", "<a href=\"&#106;avascript:alert(1)\">x</a>",
           "<a href=\"&#106;avascript:alert(1)\">x</a>"},
          {"bypass: data page link", "<a href=\"data:text/html,x\">x</a>",
           "<a href=\"data:text/html,x\">x</a>"},
          {"bypass: removal joins a script tag",
           "<scr<style></style>ipt>alert(1)</scr<style></style>ipt>", "<script>alert(1)</script>"},
          {"bypass: svg handler after slash", "<svg/onload=alert(1)>", "<svg/onload=alert(1)>"},
      },
      &MarkdownHTML::sanitize);
}

}  // namespace
}  // namespace torvik
