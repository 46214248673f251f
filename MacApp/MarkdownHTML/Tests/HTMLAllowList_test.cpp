#include "MacApp/MarkdownHTML/HTMLAllowList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MacApp/MarkdownHTML/MarkdownHTML.h"
#include "MacApp/MarkdownHTML/Tests/CaseTable.h"

namespace torvik {
namespace {

using testing::Case;
using testing::expectEach;

TEST(HTMLAllowList, KeepsOnlyAllowedElementsAndAttributes) {
  expectEach(
      {
          {"unknown attributes dropped", "<p class=\"x\" id=\"y\" onclick=\"z\">t</p>",
           "<p class=\"x\">t</p>"},
          {"unknown element unwrapped", "<blink>t</blink>", "t"},
          {"script with content", "<script>x</script>y", "y"},
          {"svg with content", "<svg><a href=\"https://x\">t</a></svg>y", "y"},
          {"form control with value", "<textarea>x</textarea><select><option>o</select>y", "y"},
          {"comment", "a<!-- x -->b", "ab"},
          {"entities decoded and written again", "a &amp; b &lt;c&gt; &#39; &nbsp;",
           "a &amp; b &lt;c&gt; ' \u00A0"},
          {"attribute quoted and escaped", "<img alt='a\"b<'>", "<img alt=\"a&quot;b&lt;\">"},
          {"attribute without value", "<details open><summary>s</summary>x</details>",
           "<details open=\"\"><summary>s</summary>x</details>"},
          {"names lower-cased, source order kept", "<TD ROWSPAN=2 COLSPAN=3>x</TD>",
           "<td rowspan=\"2\" colspan=\"3\">x</td>"},
          {"alignment style kept", "<td style=\"text-align:center\">x</td>",
           "<td style=\"text-align:center\">x</td>"},
          {"other style dropped", "<div style=\"background:url(https://t/x)\">x</div>",
           "<div>x</div>"},
          {"void elements have no end tag", "a<br>b<hr>", "a<br>b<hr>"},
          {"unclosed element closed", "<div><b>x", "<div><b>x</b></div>"},
      {"document tags inside the fragment", "a</body></html><body onload=\"x\"><p>b</p>",
       "a<p>b</p>"},
          {"NUL read as replacement character", std::string("a\0b", 3), "a\uFFFDb"},
      },
      &HTMLAllowList::clean);
}

TEST(HTMLAllowList, LinksKeepOnlyWebAndMailAddresses) {
  expectEach(
      {
          {"https", "<a href=\"HTTPS://x.com/?a=1&amp;b=2\">t</a>",
           "<a href=\"HTTPS://x.com/?a=1&amp;b=2\">t</a>"},
          {"mailto", "<a href=\"mailto:a@b.c\">t</a>", "<a href=\"mailto:a@b.c\">t</a>"},
          {"entity-encoded script", "<a href=\"&#106;avascript:alert(1)\">t</a>",
           "<a href=\"#\">t</a>"},
          {"tab inside the scheme", "<a href=\"java&#x09;script:alert(1)\">t</a>",
           "<a href=\"#\">t</a>"},
          {"leading control characters", "<a href=\"&#x01; javascript:x\">t</a>",
           "<a href=\"#\">t</a>"},
          {"data page", "<a href=\"data:text/html,x\">t</a>", "<a href=\"#\">t</a>"},
          {"relative address", "<a href=\"page.html\">t</a>", "<a href=\"#\">t</a>"},
          {"https image", "<img src=\"https://i/x.png\">", "<img src=\"https://i/x.png\">"},
          {"raster data image", "<img src=\"data:image/png;base64,AA\">",
           "<img src=\"data:image/png;base64,AA\">"},
          {"svg data image", "<img src=\"data:image/svg+xml,<svg/>\">", "<img>"},
          {"plain http image", "<img src=\"http://i/x.png\">", "<img>"},
          {"script image", "<img src=\"javascript:x\" onerror=\"y\">", "<img>"},
      },
      &HTMLAllowList::clean);
}

TEST(HTMLAllowList, UnwrapsElementsNestedBeyondTheBound) {
  std::string html;
  for (int i = 0; i < HTMLAllowList::kMaxDepth + 50; ++i) html += "<span>";
  html += "x";
  const std::string out = HTMLAllowList::clean(html);
  size_t spans = 0;
  for (size_t at = out.find("<span>"); at != std::string::npos; at = out.find("<span>", at + 1)) {
    ++spans;
  }
  EXPECT_EQ(spans, static_cast<size_t>(HTMLAllowList::kMaxDepth));
  EXPECT_NE(out.find(">x<"), std::string::npos);
}

// What the pattern sanitiser lets through, in whole answers: the tree pass removes it.
TEST(HTMLAllowList, StopsWhatThePatternSanitizerLetsThrough) {
  const std::vector<Case> cases = {
      {"slash before a handler", "<img/onerror=alert(1) src=x>", "<p><img></p>\n"},
      {"entity-encoded script link in a tag", "<a href=\"&#106;avascript:alert(1)\">x</a>",
       "<p><a href=\"#\">x</a></p>\n"},
      {"entity-encoded script link in Markdown", "[x](&#106;avascript:alert(1))",
       "<p><a href=\"#\">x</a>)</p>\n"},
      {"tab-split script link in Markdown", "[x](java&#9;script:alert(1))",
       "<p><a href=\"#\">x</a>)</p>\n"},
      {"removal joins a script tag",
       "<div><scr<style></style>ipt>alert(1)</scr<style></style>ipt></div>", "<div></div>\n"},
      {"svg handler after slash", "<div><svg/onload=alert(1)>x</svg></div>", "<div></div>\n"},
      {"remote style image", "<div style=\"background:url(https://t/x)\">x</div>",
       "<div>x</div>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string patternsOnly = MarkdownHTML::renderWithoutAllowList(c.input);
    EXPECT_NE(patternsOnly, c.output) << "the pattern sanitiser alone already stops it";
    EXPECT_EQ(MarkdownHTML::render(c.input), c.output);
  }
}

}  // namespace
}  // namespace torvik
