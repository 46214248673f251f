#include "MacApp/Import/ForeignImportBridge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "IMECore/L10n/L10n.h"
#include "MacApp/Import/Tests/PinyinStoreFixture.h"
#include "MacApp/Settings/Testing/RecordingChannel.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;
namespace store = test::pinyinstore;
using Words = std::vector<ImportedWord>;
using Lines = std::vector<std::string>;

constexpr double kNow = 1'800'000'000;

ImportedWord word(std::string text, std::vector<std::string> syllables, int64_t count,
                  double time = kNow - 100) {
  return {std::move(text), std::move(syllables), count, time};
}

TEST(ForeignImportBridgeReport, ListsEachSourceAndTheMergedTotal) {
  L10n::resetForTesting();
  L10n::setLanguage("zh-Hans");
  struct Case {
    const char* name;
    std::vector<std::string> stores;  // made under the root
    ForeignImportBridge::ScanResult found;
    Lines expected;
  };
  const Case cases[] = {
      {"nothing installed", {}, {}, {"微信输入法：没装 ", "系统简体拼音：没装 ", "合计 0 个词"}},
      {"an installed store that gave nothing",
       {"userDict"},
       {},
       {"微信输入法：0 个词 ", "系统简体拼音：没装 ", "合计 0 个词"}},
      {"top five by count, ties in descending text order, shared words counted once",
       {"userDict", "DynamicPhraseLexicon_zh_Hans.db"},
       {{ForeignIMESource::weType,
         {word("你好", {"ni", "hao"}, 2), word("中国", {"zhong", "guo"}, 5),
          word("世界", {"shi", "jie"}, 2), word("北京", {"bei", "jing"}, 3),
          word("上海", {"shang", "hai"}, 1), word("天津", {"tian", "jin"}, 2)}},
        {ForeignIMESource::applePinyin, {word("你好", {"ni", "hao"}, 1)}}},
       {"微信输入法：6 个词 中国(5) 北京(3) 天津(2) 你好(2) 世界(2)",
        "系统简体拼音：1 个词 你好(1)", "合计 6 个词"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder root;
    for (const auto& name : c.stores) fs::create_directories(root / name);
    auto lines = ForeignImportBridge::report(c.found, root.path());
    EXPECT_EQ(lines, c.expected);
  }
}

TEST(ForeignImportBridgeAnswer, ReadsTwoNumbersOrNothing) {
  using Counts = ForeignImportBridge::ImportCounts;
  struct Case {
    const char* message;
    std::optional<Counts> expected;
  };
  const Case cases[] = {
      {"12|3", Counts{12, 3}},    {"0|0", Counts{0, 0}},
      {"|12||3|", Counts{12, 3}}, {"12|x|3", Counts{12, 3}},
      {"", std::nullopt},         {"a|b", std::nullopt},
      {"1|2|3", std::nullopt},    {"12", std::nullopt},
      {"12 |3", std::nullopt},    {"99999999999999999999|1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(ForeignImportBridge::parseAnswer(c.message), c.expected);
  }
  EXPECT_EQ(ForeignImportBridge::importAnswer({{"event", "wordsImported"}}), "");
  EXPECT_EQ(ForeignImportBridge::importAnswer({{"event", "wordsImported"}, {"message", "1|2"}}),
            "1|2");
  EXPECT_EQ(ForeignImportBridge::importAnswer({{"event", "status"}, {"message", "1|2"}}),
            std::nullopt);
  EXPECT_EQ(ForeignImportBridge::importAnswer({{"message", "1|2"}}), std::nullopt);
}

TEST(ForeignImportBridgeHandOff, WritesTheFileAndSendsTheCommandOnlyWhenItCan) {
  const Words words{word("你好", {"ni", "hao"}, 2), word("中国", {"zhong", "guo"}, 1)};
  struct Case {
    const char* name;
    Words words;
    bool supportFolderExists;
    bool expected;
  };
  const Case cases[] = {
      {"words and a support folder", words, true, true},
      {"no words", {}, true, false},
      {"the input method has never made its folder", words, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder home;
    const fs::path support = home / "Torvik";
    if (c.supportFolderExists) fs::create_directory(support);
    testing::RecordingChannel channel;
    EXPECT_EQ(ForeignImportBridge::handOff(c.words, support, channel), c.expected);
    const fs::path file = support / "import_words.json";
    if (!c.expected) {
      EXPECT_TRUE(channel.posted.empty());
      EXPECT_FALSE(fs::exists(file));
      EXPECT_FALSE(fs::exists(support) && !c.supportFolderExists);
      continue;
    }
    EXPECT_EQ(channel.posted, (std::vector<ChannelUserInfo>{{{"cmd", "importWords"}}}));
    EXPECT_EQ(ImportedWord::readHandOffFile(file), c.words);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
}

TEST(ForeignImportBridgeHandOff, MoreLongWordsThanTheInputMethodTakesBecomeAFileItStillReads) {
  // The longest words there are, so the file is as large as a hand-off can be.
  constexpr size_t kWords = 210'000;
  const std::vector<std::string> syllables(8, "zhuang");
  Words words(kWords, word("壮壮壮壮壮壮壮壮", syllables, 1, 10));
  words[5].time = 20;
  words[kWords - 1].count = 3;
  test::TempFolder home;
  fs::create_directory(home / "Torvik");
  testing::RecordingChannel channel;
  ASSERT_TRUE(ForeignImportBridge::handOff(words, home / "Torvik", channel));
  const auto read = ImportedWord::readHandOffFile(home / "Torvik/import_words.json");
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), static_cast<size_t>(ImportedWord::kMaxImportRecords));
  // The most used first, then the most recent among equal counts.
  EXPECT_EQ((*read)[0].count, 3);
  EXPECT_EQ((*read)[1].time, 20);
  EXPECT_EQ((*read)[2].time, 10);
}

class ForeignImportBridgeSelfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L10n::resetForTesting();
    L10n::setLanguage("zh-Hans");
    fs::create_directories(home_ / "Library/Dictionaries");
    ASSERT_TRUE(store::write(home_ / "Library/Dictionaries/DynamicPhraseLexicon_zh_Hans.db",
                             {store::row(u"nihao", u"你好", u"23")}));
    fs::create_directory(home_ / "Torvik");
  }
  // Runs the self test; `answer` is delivered while it waits, when given.
  int run(bool apply, std::optional<ChannelUserInfo> answer, const fs::path& support) {
    return ForeignImportBridge::selfTest(
        apply,
        {.root = home_.path(),
         .supportDir = support,
         .channel = &channel_,
         .now = kNow,
         .wait =
             [&](const std::function<bool()>& done, double seconds) {
               waited_ = seconds;
               channel_.deliverEvent("status");
               if (answer) {
                 channel_.deliverEvent(answer->at("event"),
                                       answer->count("message") ? answer->at("message") : "");
               }
               EXPECT_EQ(done(), answer.has_value() && answer->at("event") == "wordsImported");
             },
         .print = [&](std::string_view line) { printed_.emplace_back(line); }});
  }
  test::TempFolder home_;
  testing::RecordingChannel channel_;
  Lines printed_;
  double waited_ = 0;
};

TEST_F(ForeignImportBridgeSelfTest, ExitStatusFollowsTheHandOffAndTheAnswer) {
  const Lines report{"微信输入法：没装 ", "系统简体拼音：1 个词 你好(1)", "合计 1 个词"};
  const auto with = [&](Lines tail) {
    Lines all = report;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  struct Case {
    const char* name;
    bool apply;
    std::optional<ChannelUserInfo> answer;
    bool supportThere;
    int status;
    Lines printed;
  };
  const Case cases[] = {
      {"report only", false, std::nullopt, true, 0, report},
      {"answered", true, ChannelUserInfo{{"event", "wordsImported"}, {"message", "1|0"}}, true, 0,
       with({"输入法回话：新增|加强 = 1|0"})},
      {"answered without a message", true, ChannelUserInfo{{"event", "wordsImported"}}, true, 0,
       with({"输入法回话：新增|加强 = "})},
      {"no answer", true, std::nullopt, true, 2,
       with({"20 秒内输入法没回话（文件留着，下次切到 Zefra 时并进去）"})},
      {"other events do not answer", true, ChannelUserInfo{{"event", "status"}}, true, 2,
       with({"20 秒内输入法没回话（文件留着，下次切到 Zefra 时并进去）"})},
      {"no support folder", true, std::nullopt, false, 1, with({"写交接文件失败"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    printed_.clear();
    channel_.posted.clear();
    const fs::path support = c.supportThere ? home_ / "Torvik" : home_ / "absent";
    EXPECT_EQ(run(c.apply, c.answer, support), c.status);
    EXPECT_EQ(printed_, c.printed);
    EXPECT_EQ(channel_.observerCount(), 0u);
    if (c.apply && c.status != 1) {
      EXPECT_EQ(waited_, ForeignImportBridge::kAnswerWait);
    }
  }
}

}  // namespace
}  // namespace torvik
