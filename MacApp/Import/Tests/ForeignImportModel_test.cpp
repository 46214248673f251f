#include "MacApp/Import/ForeignImportModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Foundation/ManualRunLoop.h"
#include "IMECore/L10n/L10n.h"

namespace torvik {
namespace {

using Source = ForeignIMESource;
using Scan = ForeignImportBridge::ScanResult;

ImportedWord word(std::string text, std::vector<std::string> syllables, int64_t count = 2) {
  return {std::move(text), std::move(syllables), count, 1'700'000'000};
}

const Scan kBoth{
    {Source::weType, {word("你好", {"ni", "hao"}), word("中国", {"zhong", "guo"})}},
    {Source::applePinyin, {word("你好", {"ni", "hao"}), word("世界", {"shi", "jie"})}},
};

class ForeignImportModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L10n::resetForTesting();
    L10n::setLanguage("zh-Hans");
    model_ = ForeignImportModel::make({
        .scan =
            [this](const std::filesystem::path& root) {
              scannedRoots_.push_back(root);
              return nextScan_;
            },
        .handOff =
            [this](std::span<const ImportedWord> words) {
              handedOff_.emplace_back(words.begin(), words.end());
              return handOffWorks_;
            },
        .count = [this](std::string_view name) { counted_.emplace_back(name); },
        .background = background_.get(),
        .main = main_.get(),
    });
    model_->setObserver([this] { ++changes_; });
  }
  void scanned(Scan result) {
    nextScan_ = std::move(result);
    model_->scan("/copied/home");
    loop_.runUntilIdle();
  }
  const ForeignImportModel::State& state() const { return model_->state(); }

  platform::ManualRunLoop loop_;
  std::unique_ptr<platform::DispatchQueue> background_ = loop_.makeQueue("scan");
  std::unique_ptr<platform::DispatchQueue> main_ = loop_.makeQueue("main");
  std::shared_ptr<ForeignImportModel> model_;
  Scan nextScan_;
  bool handOffWorks_ = true;
  std::vector<std::filesystem::path> scannedRoots_;
  std::vector<std::vector<ImportedWord>> handedOff_;
  std::vector<std::string> counted_;
  int changes_ = 0;
};

TEST_F(ForeignImportModelTest, AScanRunsOnceAtATimeAndChoosesEverythingItFound) {
  nextScan_ = kBoth;
  model_->scan("/copied/home");
  model_->scan("/elsewhere");
  EXPECT_TRUE(state().scanning);
  EXPECT_FALSE(state().scanned);
  loop_.runUntilIdle();
  EXPECT_EQ(scannedRoots_, std::vector<std::filesystem::path>{"/copied/home"});
  EXPECT_FALSE(state().scanning);
  EXPECT_TRUE(state().scanned);
  EXPECT_EQ(state().chosen, (std::set<Source>{Source::weType, Source::applePinyin}));
  EXPECT_EQ(state().root, "/copied/home");
  EXPECT_GE(changes_, 2);
}

TEST_F(ForeignImportModelTest, TheTotalCountsSharedWordsOnceAndFollowsTheChoice) {
  scanned(kBoth);
  struct Step {
    Source source;
    bool on;
    int64_t total;
  };
  EXPECT_EQ(model_->total(), 3);
  const Step steps[] = {
      {Source::weType, false, 2},
      {Source::applePinyin, false, 0},
      {Source::weType, true, 2},
      {Source::applePinyin, true, 3},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(ForeignIMESources::rawValue(step.source));
    model_->choose(step.source, step.on);
    EXPECT_EQ(model_->total(), step.total);
  }
}

TEST_F(ForeignImportModelTest, ANewScanReplacesTheResultWhole) {
  scanned(kBoth);
  model_->choose(Source::weType, false);
  scanned({{Source::applePinyin, {word("世界", {"shi", "jie"})}}});
  EXPECT_EQ(state().found->size(), 1u);
  EXPECT_EQ(state().chosen, std::set<Source>{Source::applePinyin});
  EXPECT_EQ(model_->total(), 1);
}

TEST_F(ForeignImportModelTest, AFailedHandOffSaysSoAndCountsNothing) {
  scanned(kBoth);
  handOffWorks_ = false;
  model_->startImport();
  EXPECT_TRUE(state().handingOff);
  loop_.runUntilIdle();
  EXPECT_FALSE(state().handingOff);
  EXPECT_EQ(state().note, "导入失败");
  EXPECT_FALSE(state().importing);
  EXPECT_TRUE(counted_.empty());
}

TEST_F(ForeignImportModelTest, TheAnswerOrThePatienceTimerEndsTheImport) {
  struct Case {
    const char* name;
    std::optional<ChannelUserInfo> answer;  // delivered 5 s after the hand-off
    std::string note;                       // after 9 s
    std::vector<std::string> counted;
  };
  const std::vector<std::string> answered{"app.import.start", "app.import.done"};
  const Case cases[] = {
      {"12 added, 3 strengthened", ChannelUserInfo{{"event", "wordsImported"}, {"message", "12|3"}},
       "已导入：新增 12 个，加强 3 个", answered},
      {"an empty message", ChannelUserInfo{{"event", "wordsImported"}, {"message", ""}}, "导入失败",
       answered},
      {"no message", ChannelUserInfo{{"event", "wordsImported"}}, "导入失败", answered},
      {"three numbers", ChannelUserInfo{{"event", "wordsImported"}, {"message", "1|2|3"}},
       "导入失败", answered},
      {"two words", ChannelUserInfo{{"event", "wordsImported"}, {"message", "a|b"}}, "导入失败",
       answered},
      {"another event",
       ChannelUserInfo{{"event", "status"}, {"message", "1|2"}},
       "切换到 Zefra 输入法后会自动完成导入",
       {"app.import.start"}},
      {"no answer", std::nullopt, "切换到 Zefra 输入法后会自动完成导入", {"app.import.start"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    scanned(kBoth);
    model_->startImport();
    model_->startImport();
    loop_.runUntilIdle();
    ASSERT_EQ(handedOff_.size(), 1u);
    EXPECT_EQ(handedOff_[0].size(), 3u);
    EXPECT_TRUE(state().importing);
    EXPECT_EQ(state().note, "");
    loop_.advanceBy(5);
    if (c.answer) model_->handleEvent(*c.answer);
    loop_.advanceBy(4);
    EXPECT_FALSE(state().importing);
    EXPECT_EQ(state().note, c.note);
    EXPECT_EQ(counted_, c.counted);
    handedOff_.clear();
    counted_.clear();
  }
}

TEST_F(ForeignImportModelTest, WorkPendingWhenTheModelGoesDoesNothing) {
  nextScan_ = kBoth;
  model_->scan("/copied/home");
  model_.reset();
  loop_.runUntilIdle();
  EXPECT_EQ(scannedRoots_.size(), 1u);
}

}  // namespace
}  // namespace torvik
