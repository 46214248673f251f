#include "MacIME/App/StartUp.h"

#include <gtest/gtest.h>

#include <deque>

#include "Foundation/Logger.h"
#include "Foundation/ManualRunLoop.h"

namespace torvik {
namespace {

TEST(StartUp, LanguageComesFromTheFirstLangOption) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"--lang"}, std::nullopt},  // last argument: the setting's language stays
      {{"--lang", "ja"}, "ja"},
      {{"--lang", "ja", "--lang", "ko"}, "ja"},
      {{"--timing", "--lang", "en"}, "en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    EXPECT_EQ(StartUp::languageArgument(c.arguments), c.expected);
  }
}

TEST(StartUp, ConnectionNameComesFromTheConfigurationOrTheDefault) {
  struct Case {
    const char* configuration;
    const char* expected;
  };
  const Case cases[] = {
      {"", "Torvik_Mac_Connection"},
      {"# comment\nInputMethodConnectionName = Other_Name\n", "Other_Name"},
      {"InputMethodConnectionName=\n", "Torvik_Mac_Connection"},
      {"SomethingElse=x\r\nInputMethodConnectionName=A\r\n", "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configuration);
    EXPECT_EQ(StartUp::connectionName(c.configuration), c.expected);
  }
}

TEST(StartUp, CompanionAppIsBesideTheProgramUnlessAnAbsolutePathIsConfigured) {
  struct Case {
    const char* configuration;
    const char* expected;
  };
  const Case cases[] = {
      {"", "/opt/torvik/bin/Zefra"},
      {"CompanionAppPath = /usr/lib/zefra/Zefra\n", "/usr/lib/zefra/Zefra"},
      {"CompanionAppPath=Zefra-dev\n", "/opt/torvik/bin/Zefra"},  // relative: not taken
      {"# CompanionAppPath=/tmp/Zefra\n", "/opt/torvik/bin/Zefra"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configuration);
    EXPECT_EQ(StartUp::companionAppPath(c.configuration, "/opt/torvik/bin"), c.expected);
  }
}

class AuditTest : public ::testing::Test {
 protected:
  AuditTest() { loop_.installAsMainQueue(); }

  platform::ManualRunLoop loop_;
  platform::LogCapture log_;
};

TEST_F(AuditTest, APassOverThreeChunksLogsItsTotalOnce) {
  // Chunks remove 2, 0 and 3 entries; the cursor says a pass is under way after the first two.
  std::deque<std::optional<int64_t>> chunks = {2, 0, 3};
  std::deque<int64_t> cursors = {40, 80, 0};
  int steps = 0;
  UserMemoryAudit audit(
      [&]() -> std::optional<std::optional<int64_t>> {
        ++steps;
        if (chunks.empty()) return std::optional<int64_t>();  // nothing due
        auto removed = chunks.front();
        chunks.pop_front();
        return removed;
      },
      [&] {
        if (cursors.empty()) return int64_t{0};
        auto cursor = cursors.front();
        cursors.pop_front();
        return cursor;
      });
  audit.start(20.0);
  loop_.advanceBy(19.9);
  EXPECT_EQ(steps, 0);
  loop_.advanceBy(0.1);
  EXPECT_EQ(steps, 1);
  loop_.advanceBy(2.0);  // the follow-ups, one second apart
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(log_.messages(), (std::vector<std::string>{"记忆纠错：清掉 5 条错记忆"}));
  loop_.advanceBy(3600);  // the hourly look finds nothing due and logs nothing
  EXPECT_EQ(steps, 4);
  EXPECT_EQ(log_.messages().size(), 1u);
}

TEST_F(AuditTest, WithoutAnEngineNothingFollows) {
  int steps = 0;
  UserMemoryAudit audit(
      [&]() -> std::optional<std::optional<int64_t>> {
        ++steps;
        return std::nullopt;
      },
      [] { return int64_t{5}; });
  audit.start(20.0);
  loop_.advanceBy(25);
  EXPECT_EQ(steps, 1);
  EXPECT_TRUE(log_.messages().empty());
}

}  // namespace
}  // namespace torvik
