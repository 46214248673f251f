#include "IMECore/AI/PromptFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "IMECore/AI/ReplyPrompt.h"
#include "IMECore/AI/Tests/UserFileHelpers.h"
#include "IMECore/AI/TranslatePrompt.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using test::TempFolder;

using test::contents;

void writeAt(const std::filesystem::path& path, std::string_view bytes, int64_t seconds) {
  test::writeFile(path, bytes);
  test::setModificationTime(path, static_cast<double>(seconds));
}

class PromptFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReplyPrompt::resetState();
    TranslatePrompt::resetForTesting();
  }
  void TearDown() override {
    ReplyPrompt::resetState();
    TranslatePrompt::resetForTesting();
  }

  TempFolder folder_;
};

TEST_F(PromptFilesTest, FirstUseWritesTheReplyTemplateAndKeepsTheBuiltInPersona) {
  const auto support = folder_ / "Torvik";
  ReplyPromptFile file(support);
  ASSERT_EQ(file.url(), support / "reply_prompt.txt");
  EXPECT_EQ(contents(file.url()), std::string(ReplyPromptFile::kTemplateHeader) +
                                      std::string(ReplyPrompt::kDefaultStyle) + "\n");
  EXPECT_EQ(test::permissions(file.url()), 0600u);
  EXPECT_EQ(test::permissions(support), 0700u);
  file.reloadIfChanged();
  EXPECT_EQ(ReplyPrompt::state().customStyle, std::nullopt);
}

TEST_F(PromptFilesTest, ReplyStyleFollowsTheFileByItsDate) {
  ReplyPromptFile file(folder_.path());
  const std::string legacy(ReplyPrompt::kLegacyDefaultStyles[0]);
  struct Step {
    const char* name;
    std::optional<std::string> bytes;  // none: delete the file
    int64_t date;
    std::optional<std::string> style;
  };
  const Step steps[] = {
      {"own persona", "# 说明\n  你是我的嘴替。\n", 1000, "你是我的嘴替。"},
      {"same date, new text: not read", "你是别人。", 1000, "你是我的嘴替。"},
      {"comments edited only",
       std::string(ReplyPromptFile::kTemplateHeader) + "# 多一行\n" +
           std::string(ReplyPrompt::kDefaultStyle) + "\n",
       1001, std::nullopt},
      {"indented comments and a hash inside a line", "\t# a\n  # b\n说 # 话\n", 1002, "说 # 话"},
      {"only comments and blanks", "# a\n\n  \n", 1003, std::nullopt},
      {"the older built-in persona", "\n" + legacy + "\n\n", 1004, std::nullopt},
      {"not UTF-8", "\xff\xfe你好", 1005, std::nullopt},
      {"back to text", "你是我。", 1006, "你是我。"},
      {"larger than the bound", std::string(kMaxPromptFileBytes + 1, 'a'), 1007, std::nullopt},
      {"own persona again", "你是我。", 1008, "你是我。"},
      {"deleted", std::nullopt, 0, std::nullopt},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.bytes) {
      writeAt(file.url(), *step.bytes, step.date);
    } else {
      std::filesystem::remove(file.url());
    }
    file.reloadIfChanged();
    EXPECT_EQ(ReplyPrompt::state().customStyle, step.style);
  }
  // A deleted file stays deleted until the template is written again.
  EXPECT_FALSE(std::filesystem::exists(file.url()));
  ReplyPrompt::state().customStyle = "stale";
  file.resetToDefault();
  EXPECT_TRUE(std::filesystem::exists(file.url()));
  EXPECT_EQ(ReplyPrompt::state().customStyle, std::nullopt);
}

TEST_F(PromptFilesTest, TranslationPromptIsLookedAtOnceASecond) {
  auto clock = std::make_shared<platform::ManualClock>();
  TranslatePromptFile file(folder_.path(), clock);
  const auto url = folder_ / "translate_prompt.txt";
  ASSERT_EQ(file.url(), url);

  file.reloadIfChanged();  // no file: the built-in instructions, and nothing changes
  EXPECT_EQ(TranslatePrompt::custom(), std::nullopt);
  EXPECT_EQ(TranslatePrompt::revision(), 0);

  struct Step {
    const char* name;
    std::optional<std::string> bytes;  // none: delete the file
    int64_t date;
    double advance;
    std::optional<std::string> custom;
    int64_t revision;
  };
  const Step steps[] = {
      {"edited within the second: not looked at", " 译成粤语 \n", 2000, 0.5, std::nullopt, 0},
      {"over a second later it is", std::nullopt, 0, 0.75, "译成粤语", 1},
      {"edited again, exactly a second later: not yet", "译成文言文", 2001, 1.0, "译成粤语", 1},
      {"then it is", std::nullopt, 0, 0.25, "译成文言文", 2},
      {"the built-in text counts as none",
       "\n" + std::string(TranslatePrompt::kDefaultPrompt) + "\n\n", 2002, 1.5, std::nullopt, 3},
      {"not UTF-8 counts as none", "译\xc3", 2003, 1.5, std::nullopt, 3},
      {"text again", "只译成英文", 2004, 1.5, "只译成英文", 4},
      {"deleted", std::nullopt, -1, 1.5, std::nullopt, 5},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.bytes) writeAt(url, *step.bytes, step.date);
    if (step.date < 0) std::filesystem::remove(url);
    clock->advance(step.advance);
    file.reloadIfChanged();
    EXPECT_EQ(TranslatePrompt::custom(), step.custom);
    EXPECT_EQ(TranslatePrompt::revision(), step.revision);
  }
}

TEST_F(PromptFilesTest, AFifoInPlaceOfAPromptIsRefusedInOneLineAndTheBuiltInOneServes) {
  const auto path = folder_ / "translate_prompt.txt";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  TranslatePromptFile file(folder_.path());
  platform::LogCapture capture;
  file.reloadIfChanged();
  EXPECT_FALSE(TranslatePrompt::custom().has_value());
  const auto messages = capture.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("FIFO"), std::string::npos) << messages[0];
}

TEST_F(PromptFilesTest, WithoutASupportFolderNothingIsReadOrWritten) {
  ReplyPromptFile reply{std::filesystem::path()};
  reply.reloadIfChanged();
  reply.resetToDefault();
  TranslatePromptFile translate{std::filesystem::path()};
  translate.reloadIfChanged();
  EXPECT_TRUE(reply.url().empty());
  EXPECT_EQ(ReplyPrompt::state().customStyle, std::nullopt);
  EXPECT_EQ(TranslatePrompt::custom(), std::nullopt);
}

}  // namespace
}  // namespace torvik
