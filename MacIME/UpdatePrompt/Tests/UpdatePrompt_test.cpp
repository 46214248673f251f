#include "MacIME/UpdatePrompt/UpdatePrompt.h"

#include <gtest/gtest.h>

#include "Foundation/ManualRunLoop.h"
#include "MacIME/UpdatePrompt/UpdateToast.h"
#include "MacShared/Updater/Updater.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using UpdateCheck::Release;

TEST(UpdateToast, SummaryIsTheFirstLineWithText) {
  struct Case {
    const char* notes;
    const char* summary;
  } cases[] = {{"修复问题\n更快", "修复问题"},
               {"\n\n \t\n  第一行\t \r\n第二行", "第一行"},
               {"\u2028\u2029甲\u0085乙", "甲"},
               {"", ""},
               {"\n\r\n\v\f", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notes);
    EXPECT_EQ(UpdateToast::summary(c.notes), c.summary);
  }
}

TEST(UpdateToast, SitsAtTheTopRightOfThePointersScreen) {
  const std::vector<ScreenInfo> screens = {
      {.frame = {{0, 0}, {1920, 1080}}, .visibleFrame = {{0, 0}, {1920, 1050}}},
      {.frame = {{1920, 0}, {1280, 1024}}, .visibleFrame = {{1920, 0}, {1280, 1024}}}};
  const Size size{300, 80};
  EXPECT_EQ(UpdateToast::frame(size, {2000, 500}, screens), (Rect{{2884, 932}, size}));
  EXPECT_EQ(UpdateToast::frame(size, {10, 10}, screens), (Rect{{1604, 958}, size}));
  EXPECT_EQ(UpdateToast::frame(size, {10, 10}, {}), (Rect{{1124, 808}, size}));
}

// A prompt on virtual time with a release stored as the check would have stored it.
class UpdatePromptTest : public testing::Test {
 protected:
  void SetUp() override {
    loop_.installAsMainQueue();
    UpdateCheck::setEnvironment({.buildText = "2026010100", .clock = loop_.clock()});
    Updater::setDefaults(store_);
    UpdatePrompt::Effects effects;
    effects.showToast = [this](const Release& r, std::function<void()> update,
                               std::function<void()> later) {
      shows_.push_back(r.build);
      showTimes_.push_back(loop_.clock()->now());
      update_ = std::move(update);
      later_ = std::move(later);
    };
    effects.hideToast = [this] { ++hides_; };
    effects.companionInstalled = [this] { return installed_; };
    effects.launchCompanion = [this](std::span<const std::string> a) {
      log_.push_back("launch " + a[0]);
    };
    effects.openAddress = [this](const std::string& url) { log_.push_back("open " + url); };
    effects.post = [this](std::string_view e, std::string_view) {
      log_.push_back("post " + std::string(e));
    };
    effects.count = [this](std::string_view name) { counts_.emplace_back(name); };
    effects.newerVersionInstalled = [this] { return newerInstalled_; };
    effects.endForNewerVersion = [this] { log_.push_back("end"); };
    prompt_ = std::make_unique<UpdatePrompt>(std::move(effects), loop_.clock());
    prompt_->start();
  }
  void TearDown() override {
    prompt_.reset();
    Updater::setDefaults(nullptr);
    Updater::setCount(nullptr);
    UpdateCheck::setEnvironment({});
  }
  void offer(bool mandatory, int64_t build = 2026010101) {
    ASSERT_TRUE(store_->setString(
        UpdateCheck::kAvailableKey,
        Release{
            .version = "2.0", .build = build, .url = "https://x.example/p", .mandatory = mandatory}
            .encoded()));
  }
  [[nodiscard]] size_t counted(std::string_view name) const {
    return static_cast<size_t>(std::ranges::count(counts_, name));
  }

  platform::ManualRunLoop loop_;
  test::TempFolder folder_;
  std::shared_ptr<platform::SettingsStore> store_ =
      std::make_shared<platform::SettingsStore>(folder_.path(), "suite");
  std::unique_ptr<UpdatePrompt> prompt_;
  std::vector<int64_t> shows_;
  std::vector<double> showTimes_;
  int hides_ = 0;
  bool installed_ = true;
  bool newerInstalled_ = false;
  std::vector<std::string> log_;
  std::vector<std::string> counts_;
  std::function<void()> update_;
  std::function<void()> later_;
};

// The companion app says so once it has switched a new version in: the input method then ends,
// to be started again as the new version, instead of showing the toast for what it installed.
TEST_F(UpdatePromptTest, AChangeAfterANewerVersionWasInstalledEndsTheProgramInsteadOfPrompting) {
  offer(/*mandatory=*/true);
  prompt_->updateChanged();
  EXPECT_TRUE(std::ranges::find(log_, "end") == log_.end());
  newerInstalled_ = true;
  prompt_->updateChanged();
  EXPECT_EQ(std::ranges::count(log_, "end"), 1);
  EXPECT_TRUE(shows_.empty());
}

TEST_F(UpdatePromptTest, TypingLooksAtMostOnceAMinute) {
  offer(false);
  // Shown once a day ago: due again 30 s from now.
  ASSERT_TRUE(store_->setInteger(Updater::kPromptBuildKey, 2026010101));
  ASSERT_TRUE(store_->setInteger(Updater::kPromptCountKey, 1));
  ASSERT_TRUE(store_->setDouble(Updater::kPromptAtKey, loop_.clock()->now() - 86400 + 30));
  prompt_->noteTyping();
  loop_.advanceBy(40);
  for (int i = 0; i < 9; ++i) prompt_->noteTyping();  // due now, but within the minute
  EXPECT_TRUE(shows_.empty());
  loop_.advanceBy(20);
  prompt_->noteTyping();
  EXPECT_EQ(shows_.size(), 1u);
  loop_.advanceBy(15);  // an ordinary toast hides itself after 15 s
  EXPECT_FALSE(prompt_->toastShown());
}

TEST_F(UpdatePromptTest, WithoutTypingOnlyAMandatoryReleaseIsShownEveryFiveMinutes) {
  offer(false);
  loop_.advanceBy(1000);
  EXPECT_TRUE(shows_.empty());
  offer(true);
  const double offeredAt = loop_.clock()->now();
  loop_.advanceBy(30);
  ASSERT_EQ(shows_.size(), 1u);
  const double shownAt = showTimes_.front();
  EXPECT_LE(shownAt - offeredAt, 30);
  loop_.advanceBy(shownAt + 39 - loop_.clock()->now());
  EXPECT_TRUE(prompt_->toastShown());
  loop_.advanceBy(1);  // a mandatory toast stays 40 s
  EXPECT_FALSE(prompt_->toastShown());
  loop_.advanceBy(shownAt + 299 - loop_.clock()->now());
  EXPECT_EQ(shows_.size(), 1u);
  loop_.advanceBy(30);
  ASSERT_EQ(shows_.size(), 2u);
  EXPECT_GE(showTimes_[1] - shownAt, 300);
  EXPECT_EQ(counted("update.prompt"), 2u);
}

TEST_F(UpdatePromptTest, LaterHidesAtOnceAndAWithdrawnReleaseHidesTheToast) {
  offer(false);
  prompt_->noteTyping();
  ASSERT_TRUE(prompt_->toastShown());
  later_();
  EXPECT_FALSE(prompt_->toastShown());
  offer(false, 2026010102);  // a new build starts from the first showing
  prompt_->updateChanged();  // lets typing look at once
  prompt_->noteTyping();
  ASSERT_TRUE(prompt_->toastShown());
  ASSERT_TRUE(store_->remove(UpdateCheck::kAvailableKey));
  Updater::postChanged();
  EXPECT_FALSE(prompt_->toastShown());
}

TEST_F(UpdatePromptTest, EachNewBuildIsCountedOnce) {
  offer(false);
  for (int i = 0; i < 3; ++i) prompt_->updateChanged();
  offer(false, 2026010105);
  prompt_->updateChanged();
  EXPECT_EQ(counted("update.available"), 2u);
}

TEST_F(UpdatePromptTest, UpdateNowHandsOverToTheCompanionAppElseOpensThePackageAddress) {
  offer(false);
  prompt_->noteTyping();
  update_();
  EXPECT_FALSE(prompt_->toastShown());
  EXPECT_EQ(log_, (std::vector<std::string>{"launch --update", "post showUpdate"}));
  installed_ = false;
  log_.clear();
  prompt_->openUpdater();
  EXPECT_EQ(log_, (std::vector<std::string>{"open https://x.example/p"}));
  EXPECT_EQ(counted("update.open"), 2u);
}

}  // namespace
}  // namespace torvik
