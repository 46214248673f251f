#include "MacIME/MacServices/CustomPhrases.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/Logger.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using Table = CustomPhrases::Table;
using Entry = std::optional<std::pair<std::string, std::string>>;

TEST(CustomPhrases, ParsesOneLineByTheGrammar) {
  struct Case {
    std::string line;
    Entry expected;
  };
  const Case cases[] = {
      {"wsd 我收到了，马上处理", std::pair{"wsd", "我收到了，马上处理"}},
      {"WSD=我收到了", std::pair{"wsd", "我收到了"}},
      {"abc\t\t\t文本", std::pair{"abc", "文本"}},
      // Split at the first separator only; only white space is trimmed from the text.
      {"abc = 文本", std::pair{"abc", "= 文本"}},
      {"abc 文本=更多 内容", std::pair{"abc", "文本=更多 内容"}},
      // Ideographic spaces and tabs are trimmed at both ends of the line and of the text.
      {"\u3000\tdz 北京\u3000", std::pair{"dz", "北京"}},
      {"dz \u3000 北京", std::pair{"dz", "北京"}},
      // Separators before the code are skipped.
      {"=sj 138", std::pair{"sj", "138"}},
      // An ideographic space is not a separator: the code would hold it.
      {"wsd\u3000我收到了", std::nullopt},
      {"a1 文本", std::nullopt},
      {"中文 文本", std::nullopt},
      {"ab-c 文本", std::nullopt},
      {"\u212Aa 文本", std::nullopt},  // KELVIN SIGN lower-cases to an ASCII "k"
      {"abc", std::nullopt},
      {"abc \u3000\t", std::nullopt},
      {"abc=", std::nullopt},
      {"# wsd 我收到了", std::nullopt},
      {"  \t#wsd 我收到了", std::nullopt},
      {"", std::nullopt},
      {"\u3000\t ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(CustomPhrases::parseLine(c.line), c.expected);
  }
}

TEST(CustomPhrases, KeepsFileOrderAndRepeatsAcrossLines) {
  const Table table = CustomPhrases::parse(
      "ab A\n"
      "\n"
      "# ab hidden\n"
      "cd C\r\n"
      "AB B\r\n"
      "ab A");
  EXPECT_EQ(table, (Table{{"ab", {"A", "B", "A"}}, {"cd", {"C"}}}));
}

TEST(CustomPhrases, TemplateGivesItsTwoLivePhrases) {
  EXPECT_EQ(CustomPhrases::parse(CustomPhrases::kTemplate),
            (Table{{"wsd", {"我收到了，马上处理"}}, {"xxl", {"辛苦啦，谢谢！"}}}));
}

// Reloads deliver to a recorder; the file's modification time is set by hand.
class CustomPhrasesFileTest : public ::testing::Test {
 protected:
  std::filesystem::path url() const { return folder_ / "custom_phrases.txt"; }

  CustomPhrases make() {
    return CustomPhrases(url(), [this](Table table) { delivered_.push_back(std::move(table)); });
  }

  void write(std::string_view bytes, int secondsAfterEpochBase) {
    folder_.write("custom_phrases.txt", bytes);
    std::filesystem::last_write_time(url(), base_ + std::chrono::seconds(secondsAfterEpochBase));
  }

  test::TempFolder folder_;
  std::filesystem::file_time_type base_ = std::filesystem::file_time_type::clock::now();
  std::vector<Table> delivered_;
};

TEST_F(CustomPhrasesFileTest, WritesTheTemplateOnlyWhenTheFileIsMissing) {
  auto phrases = make();
  struct stat info {};
  ASSERT_EQ(::stat(url().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(phrases.loadedAt().has_value());
  phrases.reloadIfChanged();
  ASSERT_EQ(delivered_.size(), 1u);
  EXPECT_EQ(delivered_[0].count("wsd"), 1u);

  write("mine 我的\n", 10);
  auto again = make();
  again.reloadIfChanged();
  ASSERT_EQ(delivered_.size(), 2u);
  EXPECT_EQ(delivered_[1], (Table{{"mine", {"我的"}}}));
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1);
}

TEST_F(CustomPhrasesFileTest, ReloadsOnlyWhenTheModificationTimeChanges) {
  write("ab A\n", 10);
  auto phrases = make();
  phrases.reloadIfChanged();
  ASSERT_EQ(delivered_.size(), 1u);

  // Same time, new content: not read.
  write("ab B\n", 10);
  phrases.reloadIfChanged();
  EXPECT_EQ(delivered_.size(), 1u);

  write("ab B\n", 20);
  phrases.reloadIfChanged();
  ASSERT_EQ(delivered_.size(), 2u);
  EXPECT_EQ(delivered_[1], (Table{{"ab", {"B"}}}));

  // An older time is a change too.
  write("ab C\n", 5);
  phrases.reloadIfChanged();
  ASSERT_EQ(delivered_.size(), 3u);
  EXPECT_EQ(delivered_[2], (Table{{"ab", {"C"}}}));
}

TEST_F(CustomPhrasesFileTest, RemovedFileKeepsTheTableAndBadUtf8EmptiesIt) {
  write("ab A\n", 10);
  auto phrases = make();
  phrases.reloadIfChanged();
  std::filesystem::remove(url());
  phrases.reloadIfChanged();
  EXPECT_EQ(delivered_.size(), 1u);

  write("ab \xff\xfe\n", 30);
  phrases.reloadIfChanged();
  ASSERT_EQ(delivered_.size(), 2u);
  EXPECT_TRUE(delivered_[1].empty());
  // Not retried until the time changes again.
  phrases.reloadIfChanged();
  EXPECT_EQ(delivered_.size(), 2u);
}

TEST_F(CustomPhrasesFileTest, APipeAtThePathReadsAsEmptyWithoutBlockingAndIsLoggedOnce) {
  ASSERT_EQ(::mkfifo(url().c_str(), 0600), 0);
  auto phrases = make();
  platform::LogCapture capture;
  phrases.reloadIfChanged();
  phrases.reloadIfChanged();
  ASSERT_EQ(delivered_.size(), 1u);
  EXPECT_TRUE(delivered_[0].empty());
  const auto messages = capture.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("FIFO"), std::string::npos) << messages[0];
}

}  // namespace
}  // namespace torvik
