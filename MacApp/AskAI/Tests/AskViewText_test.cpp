#include "MacApp/AskAI/AskViewText.h"

#include <gtest/gtest.h>

#include <vector>

#include "IMECore/L10n/L10n.h"

namespace torvik {
namespace {

TEST(AskViewText, WaitingLineChangesAfterThreeAndTwentySeconds) {
  L10n::setLanguage("zh-Hans");
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "正在想…"}, {3.0, "正在想…"}, {3.01, "可能在查资料，稍等…"},
      {20.0, "可能在查资料，稍等…"}, {20.5, "内容比较长，还在写…"}};
  for (const auto& [elapsed, text] : cases) {
    SCOPED_TRACE(elapsed);
    EXPECT_EQ(AskViewText::waiting(elapsed), text);
  }
}

TEST(AskViewText, SourceLinksAlwaysLeadSomewhereSafeAndReadable) {
  const std::string base = "https://svc.example:8443/api";
  struct Case {
    AskSource source;
    AskViewText::Link expected;
  };
  const std::vector<Case> cases = {
      {{"价格页", "https://vendor.example/pricing"}, {"价格页", "https://vendor.example/pricing"}},
      {{"", "https://user@vendor.example:8080/a?b"},
       {"vendor.example", "https://user@vendor.example:8080/a?b"}},
      {{"", "not a url"}, {"not a url", "https://svc.example"}},
      // An address that is no web page is labelled but never followed.
      {{"", "javascript://x/%0aalert(1)"}, {"x", "https://svc.example"}},
      {{"file", "file:///etc/passwd"}, {"file", "https://svc.example"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.url);
    EXPECT_EQ(AskViewText::sourceLink(c.source, base), c.expected);
  }
}

TEST(AskViewText, PagesAreFencedHtmlOrADoctypeAtTheVeryStart) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"看这里\n```html\n<p>x</p>\n```", true},
      {"<!DOCTYPE html><html></html>", true},
      {"<!doctype html>", true},
      {"  <!doctype html>", false},
      {"```htm\n```", false},
      {"plain", false},
  };
  for (const auto& [answer, page] : cases) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(AskViewText::holdsPage(answer), page);
  }
  EXPECT_EQ(AskViewText::pageAnchor("AB-12"), "page-AB-12");
}

}  // namespace
}  // namespace torvik
