#include "MacIME/MacServices/MacEngine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Dispatch.h"
#include "Foundation/Logger.h"
#include "Foundation/ManualRunLoop.h"
#include "Foundation/SettingsStore.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/UserLexicon/ImportedWord.h"
#include "IMECore/UserLexicon/UserLexicon.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/MacServices/StoreStringSettings.h"
#include "MacIME/MacServices/Tests/HostFixture.h"

namespace torvik {
namespace {

using Events = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> engineLoadedLines(const platform::LogCapture& capture) {
  std::vector<std::string> lines;
  for (const auto& message : capture.messages()) {
    if (message.starts_with("engine loaded ")) lines.push_back(message);
  }
  return lines;
}

TEST(MacEngine, DefaultSupportFolderFollowsTheDataHome) {
  struct Case {
    const char* xdgDataHome;
    const char* home;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {"/data", "/home/u", "/data/Torvik"},
      {"relative/data", "/home/u", "/home/u/.local/share/Torvik"},
      {"", "/home/u", "/home/u/.local/share/Torvik"},
      {nullptr, "/home/u", "/home/u/.local/share/Torvik"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.string());
    EXPECT_EQ(MacEngine::defaultSupportDirectory(c.xdgDataHome, c.home), c.expected);
  }
}

TEST(MacEngine, SupportFolderExistsAfterFirstUseWithPrivateMode) {
  test::TempFolder folder;
  const auto support = folder / "deeper" / "Torvik";
  MacEngine::configure({.supportDirectory = support});
  EXPECT_EQ(MacEngine::supportDir(), support);
  struct stat info {};
  ASSERT_EQ(::stat(support.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  MacEngine::configure({.supportDirectory = std::filesystem::path()});
}

TEST(MacEngine, LoadsTheEngineOnceAndLogsTheOutcome) {
  struct Case {
    std::string name;
    test::ScopedHost::Setup setup;
    bool expectEngine;
    std::vector<std::string> expectedLineEndings;  // one per engine-loaded line
  };
  const std::vector<Case> cases = {
      {"no resource folder: silent", {.withResources = false}, false, {}},
      {"no lexicon", {.withLexicon = false}, false, {"ok=false"}},
      {"lexicon", {}, true, {"ok=true"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedHost host(c.setup);
    platform::LogCapture capture;
    auto* first = MacEngine::shared();
    EXPECT_EQ(first != nullptr, c.expectEngine);
    EXPECT_EQ(MacEngine::shared(), first);
    const auto lines = engineLoadedLines(capture);
    ASSERT_EQ(lines.size(), c.expectedLineEndings.size());
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_TRUE(lines[i].ends_with(c.expectedLineEndings[i]));
    if (first) {
      EXPECT_TRUE(first->tuning().latticeTyposWhileTyping);
      EXPECT_EQ(first->tuning().nlmBackWeight, 0.0);
      EXPECT_EQ(first->user().url(), host.support() / "user_lexicon.json");
    }
  }
}

TEST(MacEngine, TheMemoryAuditKeepsItsPlaceAsNumbersInTheSettingsFile) {
  test::ScopedHost host;
  auto* engine = MacEngine::shared();
  ASSERT_NE(engine, nullptr);
  constexpr double kNow = 1767225600.5;
  engine->setAuditNow([] { return kNow; });
  // One code per chunk: the budget clock moves a second at every reading.
  int64_t ticks = 0;
  engine->setAuditElapsed([&ticks] { return static_cast<double>(++ticks); });
  engine->user().recordChoice("nihao", "你好");
  engine->user().recordChoice("nh", "你好");

  test::TempFolder folder;
  const auto makeStore = [&folder] {
    return std::make_shared<platform::SettingsStore>(folder.path(),
                                                     std::string(MacSettings::kSuiteName));
  };
  const auto store = makeStore();
  StoreStringSettings settings(store);
  // What earlier versions left in the file: the texts of a pass in progress.
  ASSERT_TRUE(store->setString("memoryAuditCursor", "1").has_value());
  ASSERT_TRUE(store->setString("memoryAuditAt", "1767000000").has_value());

  using platform::SettingValue;
  // The pass resumes at the second of the codes "nh" and "nihao".
  EXPECT_EQ(engine->auditUserMemoryIfDue(21600, 1.5, settings), 0);
  EXPECT_EQ(makeStore()->object("memoryAuditCursor"), SettingValue(int64_t{0}));
  EXPECT_EQ(makeStore()->object("memoryAuditAt"), SettingValue(kNow));
  // Finished just now, as the file says: nothing is due.
  EXPECT_EQ(engine->auditUserMemoryIfDue(21600, 1.5, settings), std::nullopt);

  // A new pass that stops part-way keeps its place as an integer.
  ASSERT_TRUE(store->setString("memoryAuditAt", "0").has_value());
  EXPECT_EQ(engine->auditUserMemoryIfDue(21600, 1.5, settings), 0);
  EXPECT_EQ(makeStore()->object("memoryAuditCursor"), SettingValue(int64_t{1}));
  EXPECT_EQ(makeStore()->integer("memoryAuditCursor"), 1);
}

TEST(MacEngine, WarmUpPreparesTheEngineAndSchedulesTheRest) {
  test::ScopedHost host({.fuzzy = FuzzyOptions::n_l | FuzzyOptions::zh_z});
  platform::ManualRunLoop loop(std::make_shared<platform::ManualClock>());
  loop.installAsMainQueue();
  const auto written = ImportedWord::writeHandOffFile(
      host.support() / "import_words.json",
      std::vector<ImportedWord>{
          {.word = "测试", .syllables = {"ce", "shi"}, .count = 2, .time = 1'700'000'000}});
  ASSERT_TRUE(written);

  MacEngine::warmUp();

  auto* engine = MacEngine::shared();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->fuzzy().rawValue, FuzzyOptions::n_l | FuzzyOptions::zh_z);
  // The template was written and read at once.
  EXPECT_TRUE(std::filesystem::exists(host.support() / "custom_phrases.txt"));
  const auto phrases = MacEngine::customPhrases();
  ASSERT_NE(phrases, nullptr);
  EXPECT_EQ(phrases->count("wsd"), 1u);
  EXPECT_EQ(phrases->count("xxl"), 1u);
  // Nothing queried yet: the warm queries wait for the main queue's next turn.
  EXPECT_TRUE(engine->caches().exactCache.empty());

  loop.runUntilIdle();
  EXPECT_FALSE(engine->caches().exactCache.empty());
  EXPECT_TRUE(host.sink().events().empty());

  loop.advanceBy(1.9);
  EXPECT_TRUE(host.sink().events().empty());
  loop.advanceBy(0.1);
  EXPECT_EQ(host.sink().events(), (Events{{"wordsImported", "1|0"}}));
}

}  // namespace
}  // namespace torvik
