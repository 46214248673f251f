#include "MacApp/MarkdownHTML/AnswerPart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvik {
namespace {

using Parts = std::vector<AnswerPart>;
const auto md = AnswerPart::markdown;
const auto page = AnswerPart::page;

struct Case {
  const char* name;
  std::string text;
  bool done;
  Parts parts;
};

TEST(AnswerPart, SplitsAnswersIntoMarkdownAndPages) {
  const std::string doc = "<!DOCTYPE html>\n<head></head>\n<body>x</body>\n</html>";
  const std::vector<Case> cases = {
      {"only a page, white space around", "\n  " + doc + "\n ", false, {page(doc, true)}},
      {"page still arriving",
       "<!doctype html>\n<body>",
       false,
       {page("<!doctype html>\n<body>", false)}},
      {"page still arriving, answer done", "<html>\n<body>", true, {page("<html>\n<body>", true)}},
      {"text, html fence, text",
       "a\n```html\n<p>x</p>\n```\nb",
       false,
       {md("a"), page("<p>x</p>", true), md("b")}},
      {"fence info lower-cased", "```HTML\n<p>x</p>\n```", false, {page("<p>x</p>", true)}},
      {"plain fence holding a document",
       "```\n\n<!doctype html>\n<p>x</p>\n```",
       false,
       {page("\n<!doctype html>\n<p>x</p>", true)}},
      {"plain fence holding a div", "```\n<div>\n```", false, {md("```\n<div>\n```")}},
      {"python fence kept with its fences",
       "x\n```python\nprint(1)\n```",
       false,
       {md("x\n```python\nprint(1)\n```")}},
      {"unclosed page fence", "```html\n<p>", false, {page("<p>", false)}},
      {"unclosed page fence, answer done", "```html\n<p>", true, {page("<p>", true)}},
      {"fence glued to text",
       "Here is the page:```html\n<p>x</p>\n```",
       false,
       {md("Here is the page:"), page("<p>x</p>", true)}},
      {"bare document in the text",
       "a\n<html>\n<p>x</p>\n</HTML> tail\nb",
       false,
       {md("a"), page("<html>\n<p>x</p>\n</HTML> tail", true), md("b")}},
      {"bare document to the end",
       "a\n  <html>\n<p>",
       false,
       {md("a"), page("  <html>\n<p>", false)}},
      {"white space only", " \n\t\n", true, {}},
      {"white-space run between pages gives no part",
       "```html\na\n```\n \n```htm\nb\n```",
       true,
       {page("a", true), page("b", true)}},
      {"CR LF", "a\r\nb", false, {md("a\nb")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AnswerPart::split(c.text, c.done), c.parts);
  }
}

TEST(AnswerBlock, GivesTheFirstPageTheAnchor) {
  const AnswerBlock block{"a\n```html\nx\n```\nb\n```html\ny", false, "page-7"};
  const std::vector<AnswerBlock::Row> rows = block.rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (AnswerBlock::Row{0, md("a"), ""}));
  EXPECT_EQ(rows[1], (AnswerBlock::Row{1, page("x", true), "page-7"}));
  EXPECT_EQ(rows[2], (AnswerBlock::Row{2, md("b"), ""}));
  EXPECT_EQ(rows[3], (AnswerBlock::Row{3, page("y", false), ""}));
  EXPECT_EQ(AnswerBlock({"```html\nx", true, std::nullopt}).rows().front().identity, "");
}

}  // namespace
}  // namespace torvik
