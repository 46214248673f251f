#include "MacIME/PreviewRender/SentenceChecks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvik {
namespace {

using Lines = std::vector<std::string>;

TEST(SentenceChecks, TheRealJudgementAgreesWithEveryField) {
  const auto report = SentenceChecks::sensitiveTest(&SensitiveInput::judge);
  ASSERT_EQ(report.lines.size(), 22u);
  for (const auto& line : report.lines) EXPECT_NE(line.rfind("✗", 0), 0u) << line;
  EXPECT_EQ(report.lines.back(), "错 0 个 / 共 21 个");
  EXPECT_EQ(report.status, 0);
  EXPECT_EQ(report.lines[15], "✓ entry [\"pinyin input\"] → 普通");
  EXPECT_EQ(report.lines[20], "✓ entry [] → 普通");
}

TEST(SentenceChecks, OneWrongVerdictFailsTheRun) {
  const auto report = SentenceChecks::sensitiveTest(
      [](std::string_view role, std::string_view subrole, const std::vector<std::string>& hints) {
        auto verdict = SensitiveInput::judge(role, subrole, hints);
        if (!hints.empty() && hints[0] == "Spinner") verdict = {true, "pin"};
        return verdict;
      });
  EXPECT_EQ(report.lines[16], "✗ entry [\"Spinner\"] → 敏感（pin）");
  EXPECT_EQ(report.lines.back(), "错 1 个 / 共 21 个");
  EXPECT_EQ(report.status, 1);
}

TEST(SentenceChecks, SentenceLengthReport) {
  struct Case {
    std::vector<std::string> texts;
    int64_t limit;
    Lines lines;
  };
  const Case cases[] = {
      {{}, 30, {"上限： 30 个字"}},
      {{"你好。我有2个apple", " 。！ ", "我用iPhone15拍照"},
       5,
       {"上限： 5 个字", "「我有2个apple」→ 5 个字，自动翻", "「 。！ 」→ 没有要翻的句子",
        "「我用iPhone15拍照」→ 5 个字，自动翻"}},
      {{"今天天气很好"}, 5, {"上限： 5 个字", "「今天天气很好」→ 6 个字，不自动翻"}},
      {{"今天天气很好"}, 0, {"上限： 不限", "「今天天气很好」→ 6 个字，自动翻"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    const auto report = SentenceChecks::sentenceLengthTest(c.texts, c.limit);
    EXPECT_EQ(report.lines, c.lines);
    EXPECT_EQ(report.status, 0);
  }
}

}  // namespace
}  // namespace torvik
