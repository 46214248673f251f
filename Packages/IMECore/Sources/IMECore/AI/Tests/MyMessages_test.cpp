#include "IMECore/AI/MyMessages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "IMECore/AI/Tests/UserFileHelpers.h"
#include "IMECore/AI/UserFiles.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using test::contents;
using test::permissions;
using test::TempFolder;
using Strings = std::vector<std::string>;

class MyMessagesTest : public ::testing::Test {
 protected:
  MyMessagesTest() { ::setenv("TZ", "CST-8", 1), ::tzset(); }

  std::unique_ptr<MyMessages> open() {
    return std::make_unique<MyMessages>(
        MyMessages::Environment{.supportFolder = support_, .clock = clock_});
  }
  std::filesystem::path file() const { return support_ / "my_messages.txt"; }

  TempFolder folder_;
  std::filesystem::path support_ = folder_ / "Torvik";
  // 2024-05-01 09:30:20 at UTC+8.
  std::shared_ptr<platform::ManualClock> clock_ =
      std::make_shared<platform::ManualClock>(1714527020.0);
};

TEST_F(MyMessagesTest, AppendTrimsAndRefusesEmptyOrLongTexts) {
  auto log = open();
  const std::string thousand(1000, 'a');
  struct Case {
    std::string text;
    bool recorded;
    std::string stored;
  };
  const Case cases[] = {
      {"  词 \n", true, "词"},    {" \n\t ", false, ""},       {"", false, ""},
      {thousand, true, thousand}, {thousand + "b", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    const size_t before = log->items().size();
    log->append(c.text, "com.tencent.xinWeChat", false);
    ASSERT_EQ(log->items().size(), before + (c.recorded ? 1 : 0));
    if (c.recorded) {
      EXPECT_EQ(log->items().back().text, c.stored);
    }
  }
}

TEST_F(MyMessagesTest, FileHasTheHeaderAndOneLinePerMessage) {
  auto log = open();
  log->append("第一行\n第二行", "com.tencent.xinWeChat", false);
  log->append("带\t制表符", "org.example.Chat", true);
  EXPECT_EQ(MyMessages::kHeader.size(), 341u);
  EXPECT_EQ(contents(file()), std::string(MyMessages::kHeader) +
                                  "2024-05-01 09:30\t微信\t我\t第一行⏎第二行\n"
                                  "2024-05-01 09:30\torg.example.Chat\t帮我回复\t带 制表符\n");
  EXPECT_EQ(permissions(file()), 0600u);
  EXPECT_EQ(permissions(support_), 0700u);

  auto reread = open();
  const std::vector<MyMessages::Item> expected = {
      {"2024-05-01 09:30", "微信", false, "第一行\n第二行"},
      {"2024-05-01 09:30", "org.example.Chat", true, "带 制表符"}};
  EXPECT_EQ(reread->items(), expected);
}

TEST_F(MyMessagesTest, AnApplicationNameCannotForgeOrBreakARecord) {
  auto log = open();
  log->append("真的", "evil\tapp\n2024-01-01 00:00\tX\t帮我回复\t假的", false);
  auto reread = open();
  ASSERT_EQ(reread->items().size(), 1u);
  EXPECT_EQ(reread->items()[0].text, "真的");
  EXPECT_FALSE(reread->items()[0].fromAI);
  EXPECT_EQ(reread->items()[0].app, log->items()[0].app);
  EXPECT_EQ(reread->recent("evil\tapp\n2024-01-01 00:00\tX\t帮我回复\t假的", 1, 10),
            Strings{"真的"});
}

TEST_F(MyMessagesTest, ReadingSkipsCommentsMalformedLinesAndCountsOnlyTheMarkerAsAI) {
  std::filesystem::create_directories(support_);
  test::writeFile(file(),
                  "# 注释\n"
                  "\n"
                  "2024-05-01 09:00\t微信\t我\t一\n"
                  "2024-05-01 09:01\t微信\t帮我回复\t二\t带着制表符\n"
                  "2024-05-01 09:02\t微信\t随便\t三\n"
                  "2024-05-01 09:03\t只有三段\t四\n"
                  "2024-05-01 09:04\tQQ\t我\t\n"
                  "昨天\t微信\t我\t五\n");
  auto log = open();
  const std::vector<MyMessages::Item> expected = {
      {"2024-05-01 09:00", "微信", false, "一"},
      {"2024-05-01 09:01", "微信", true, "二\t带着制表符"},
      {"2024-05-01 09:02", "微信", false, "三"},
      {"2024-05-01 09:04", "QQ", false, ""},
      {"昨天", "微信", false, "五"},
  };
  EXPECT_EQ(log->items(), expected);
  // The unparsable time is skipped by recent, the walk goes on past it.
  EXPECT_EQ(log->recent("com.tencent.xinWeChat", 1, 10), (Strings{"三", "二\t带着制表符", "一"}));
  EXPECT_EQ(log->mine(2), (Strings{"", "五"}));
  EXPECT_EQ(log->mine(0), Strings{});
}

TEST_F(MyMessagesTest, RecentFiltersByApplicationAgeAndLimit) {
  auto log = open();
  log->append("旧的", "com.electron.lark", false);
  clock_->advance(3 * 3600);
  log->append("飞书一", "com.electron.lark", false);
  log->append("飞书二", "com.bytedance.lark", true);
  log->append("微信", "com.tencent.xinWeChat", false);
  log->append("自己的", "org.example.Chat", false);
  EXPECT_EQ(log->recent("com.bytedance.lark", 2, 10), (Strings{"飞书二", "飞书一"}));
  EXPECT_EQ(log->recent("com.electron.lark", 4, 10), (Strings{"飞书二", "飞书一", "旧的"}));
  EXPECT_EQ(log->recent(std::nullopt, 2, 2), (Strings{"自己的", "微信"}));
  EXPECT_EQ(log->recent("org.example.Chat", 2, 10), Strings{"自己的"});
  EXPECT_EQ(log->recent(std::nullopt, 2, 0), Strings{});
}

TEST_F(MyMessagesTest, LinuxChatProgramsAreStoredByTheirServicesName) {
  struct Case {
    std::string program;
    std::string stored;
  };
  const Case cases[] = {
      {"wechat", "微信"},
      {"qq", "QQ"},
      {"dingtalk", "钉钉"},
      {"feishu", "飞书"},
      {"bytedance-feishu", "飞书"},
      {"lark", "飞书"},
      {"telegram-desktop", "Telegram"},
      {"slack", "Slack"},
      {"discord", "Discord"},
      {"some-chat", "some-chat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(MyMessages::appName(c.program), c.stored);
  }
  auto log = open();
  log->append("收到", "lark", false);
  log->append("好的", "wechat", false);
  EXPECT_EQ(log->items().back().app, "微信");
  EXPECT_EQ(log->recent("feishu", 1, 10), Strings{"收到"});
  EXPECT_EQ(log->recent("bytedance-feishu", 1, 10), Strings{"收到"});
}

TEST_F(MyMessagesTest, LinesStoredUnderAProgramNameStillCountForItsService) {
  std::filesystem::create_directories(support_);
  {
    std::ofstream out(file());
    out << MyMessages::kHeader << "2024-05-01 09:00\tbytedance-feishu\t我\t早\n"
        << "2024-05-01 09:10\twechat\t我\t在\n";
  }
  auto log = open();
  log->append("好", "feishu", false);
  EXPECT_EQ(log->recent("lark", 1, 10), (Strings{"好", "早"}));
  EXPECT_EQ(log->recent("wechat", 1, 10), Strings{"在"});
  EXPECT_EQ(log->mine(10), (Strings{"早", "在", "好"}));
}

TEST_F(MyMessagesTest, CapKeepsTheNewest5000AndRewritesTheFile) {
  std::filesystem::create_directories(support_);
  std::string bytes(MyMessages::kHeader);
  for (size_t i = 0; i < MyMessages::kMaxItems; ++i) {
    bytes += "2024-05-01 08:00\t微信\t我\t第" + std::to_string(i) + "条\n";
  }
  test::writeFile(file(), bytes);
  auto log = open();
  ASSERT_EQ(log->items().size(), MyMessages::kMaxItems);
  log->append("最新", "com.tencent.xinWeChat", false);
  ASSERT_EQ(log->items().size(), MyMessages::kMaxItems);
  EXPECT_EQ(log->items().front().text, "第1条");
  EXPECT_EQ(log->items().back().text, "最新");

  const std::string rewritten = contents(file());
  EXPECT_TRUE(rewritten.starts_with(std::string(MyMessages::kHeader) +
                                    "2024-05-01 08:00\t微信\t我\t第1条\n"));
  EXPECT_TRUE(rewritten.ends_with("\t微信\t我\t最新\n"));
  EXPECT_EQ(open()->items(), log->items());
}

TEST_F(MyMessagesTest, ADeletedFileIsWrittenWholeAtTheNextAppend) {
  auto log = open();
  log->append("一", "com.tencent.qq", false);
  std::filesystem::remove(file());
  log->append("二", "com.tencent.qq", false);
  EXPECT_EQ(contents(file()), std::string(MyMessages::kHeader) +
                                  "2024-05-01 09:30\tQQ\t我\t一\n2024-05-01 09:30\tQQ\t我\t二\n");
  log->clear();
  EXPECT_EQ(contents(file()), MyMessages::kHeader);
  EXPECT_TRUE(log->items().empty());
}

TEST_F(MyMessagesTest, AppendingToAHandEditedFileKeepsItsLastLine) {
  std::filesystem::create_directories(support_);
  test::writeFile(file(), "2024-05-01 08:00\t微信\t我\t一\r\n2024-05-01 08:01\t微信\t我\t二");
  auto log = open();
  log->append("三", "com.tencent.xinWeChat", false);
  const auto reread = open();
  Strings texts;
  for (const auto& item : reread->items()) texts.push_back(item.text);
  EXPECT_EQ(texts, (Strings{"一\r", "二", "三"}));
}

TEST_F(MyMessagesTest, AFileThatIsNotUTF8ReadsAsEmpty) {
  std::filesystem::create_directories(support_);
  test::writeFile(file(), "2024-05-01 08:00\t微信\t我\t\xff\n");
  EXPECT_TRUE(open()->items().empty());
}

TEST(UserFiles, LocalMinutesRoundTrip) {
  ::setenv("TZ", "CST-8", 1), ::tzset();
  EXPECT_EQ(UserFiles::localMinute(1714527020.0), "2024-05-01 09:30");
  EXPECT_EQ(UserFiles::parseLocalMinute("2024-05-01 09:30"), 1714527000.0);
  for (const char* bad : {"2024-5-01 09:30", "2024-02-30 09:30", "2024-05-01 24:00",
                          "2024-05-01T09:30", "2024-05-01 09:30 ", "abcd-ef-gh ij:kl"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(UserFiles::parseLocalMinute(bad), std::nullopt);
  }
}

}  // namespace
}  // namespace torvik
