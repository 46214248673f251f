#include <gtest/gtest.h>

#include "AppKit/Screens.h"
#include "MacIME/InputController/ControllerSeams.h"
#include "MacIME/InputController/Tests/ControllerFixture.h"
#include "MacIME/Panels/CandidateModel.h"
#include "MacIME/Panels/CandidatePanel.h"

namespace torvik {
namespace controller_detail {
std::string& lastHint();
}  // namespace controller_detail
}  // namespace torvik

namespace torvik::test {
namespace {

class BarTest : public ControllerTest {
 protected:
  BarTest() {
    client_->setCaretRect(platform::Rect{{200, 400}, {2, 18}});
    activate();
  }
  static CandidateModel& model() { return TorvikInputController::candidateModel(); }
  std::vector<std::string> shownTexts() const {
    std::vector<std::string> texts;
    for (const auto& item : model().items()) texts.push_back(item.text);
    return texts;
  }
};

TEST_F(BarTest, PageSizeIsClampedToThreeToNine) {
  struct Case {
    int64_t setting;
    size_t shown;
  };
  for (const auto& c : {Case{1, 3}, Case{5, 5}, Case{12, 9}}) {
    SCOPED_TRACE(c.setting);
    setSetting("pageSize", c.setting);
    type("ni");
    settle();
    EXPECT_EQ(model().items().size(), c.shown);
    EXPECT_EQ(model().items().front().label, "1");
    press(Keysym::escape);
  }
}

TEST_F(BarTest, TheBarWidthFollowsLearningModeAndPageSize) {
  struct Case {
    bool learning;
    int64_t pageSize;
    double width;
  };
  for (const auto& c : {Case{false, 9, 520}, Case{true, 7, 560}, Case{true, 8, 700}}) {
    SCOPED_TRACE(c.width);
    setSetting("learningMode", c.learning);
    setSetting("pageSize", c.pageSize);
    type("ni");
    settle();
    EXPECT_EQ(model().minWidth(), c.width);
    press(Keysym::escape);
  }
}

TEST_F(BarTest, APageOfGlossedCandidatesHoldsThePageSizeWhenTheScreenHasRoom) {
  setSetting("learningMode", true);
  setSetting("pageSize", int64_t{7});
  type("li");
  settle();
  ASSERT_TRUE(model().items().front().gloss.has_value());
  EXPECT_EQ(model().items().size(), 7u);
  // The bar, wider than its 560 points now, still fits its screen.
  const Rect bar = TorvikInputController::candidatePanel()->panel().desktopFrame();
  const auto screens = platform::screens();
  ASSERT_FALSE(screens.empty());
  EXPECT_GT(bar.width(), 560);
  EXPECT_LE(bar.maxX(), screens.front().visibleFrame.maxX());
  EXPECT_GE(bar.minX(), screens.front().visibleFrame.minX());
  press('7');
  EXPECT_EQ(client_->insertedTexts(), (std::vector<std::string>{"例"}));
}

TEST_F(BarTest, ShowsUnderTheCaretAndClosesOnCommit) {
  type("nihao");
  settle();
  ASSERT_TRUE(TorvikInputController::candidateBarVisible());
  EXPECT_EQ(shownTexts().front(), "你好");
  EXPECT_EQ(model().selected(), 0);
  EXPECT_EQ(model().pinyin(), session().result().preedit);
  press(Keysym::space);
  EXPECT_FALSE(TorvikInputController::candidateBarVisible());
}

TEST_F(BarTest, TheGridShowsEarlierPagesTheShownPageAndFollowingRows) {
  setSetting("pageSize", int64_t{3});
  type("ni");
  settle();
  press(']');
  press(']');
  ASSERT_EQ(controller().pageStart(), 6);
  press(Keysym::down);  // a fourth page, and the grid opens
  const auto& rows = model().rows();
  ASSERT_GE(rows.size(), 4u);
  // The two pages before the shown one, as paged, then the shown page with its labels.
  EXPECT_EQ(rows[0].front().id, 3);
  EXPECT_EQ(rows[1].front().id, 6);
  EXPECT_EQ(rows[2].front().id, 9);
  EXPECT_EQ(rows[2].front().label, "1");
  EXPECT_EQ(rows[0].front().label, "");
  EXPECT_LE(rows.size(), 6u);
}

TEST_F(BarTest, AStrayBarIsSweptOnTheSecondTick) {
  type("ni");
  settle();
  ASSERT_TRUE(TorvikInputController::candidateBarVisible());
  session().reset();  // the composition went away without the bar being told
  model().setItems({});
  loop_.advanceBy(0.3);
  EXPECT_TRUE(TorvikInputController::candidateBarVisible());
  loop_.advanceBy(0.3);
  EXPECT_FALSE(TorvikInputController::candidateBarVisible());
  EXPECT_EQ(TorvikInputController::lastHideReason(), "巡检发现无有效组字");
}

TEST_F(BarTest, AnOldFieldCannotCloseTheBarOfTheFieldWithTheFocus) {
  auto other = std::make_shared<imk::FakeTextClient>();
  const auto otherId = *server_->openSession(other);
  auto& old = static_cast<TorvikInputController&>(*server_->controller(otherId));
  type("ni");
  settle();
  old.hideCandidates("输入框失活");
  EXPECT_TRUE(TorvikInputController::candidateBarVisible());
}

TEST_F(BarTest, ClicksOnCellsPickThroughTheModel) {
  type("ni");
  settle();
  ASSERT_TRUE(model().onPick);
  model().onPick(1);
  EXPECT_EQ(client_->insertedTexts(), (std::vector<std::string>{"尼"}));
}

// A translator whose service is set up or not, counting what is asked of it.
class CountingTranslator final : public SpeechAndTranslation {
 public:
  explicit CountingTranslator(bool configured) : configured_(configured) {}
  [[nodiscard]] bool canTranslate() const override { return configured_; }
  void setConfigured(bool configured) { configured_ = configured; }
  [[nodiscard]] std::string setupAdvice() const override { return "set cloudBaseURL"; }
  void translate(std::string_view text,
                 std::function<void(std::optional<std::string>)> done) override {
    requests.emplace_back(text);
    if (done) done(std::nullopt);
  }
  std::vector<std::string> requests;

 private:
  bool configured_;
};

TEST_F(BarTest, TranslatedGlossesWaitOnlyForAServiceThatIsSetUp) {
  for (const bool configured : {false, true}) {
    SCOPED_TRACE(configured);
    auto translator = std::make_shared<CountingTranslator>(configured);
    SpeechAndTranslation::setShared(translator);
    setSetting("learningMode", true);
    // Twenty compositions whose first candidate is a sentence: the gloss a translation gives.
    int placeholders = 0;
    for (int i = 0; i < 20; ++i) {
      type("nihaojintian");
      settle();
      ASSERT_FALSE(model().items().empty());
      for (const auto& item : model().items()) placeholders += item.gloss == "…";
      loop_.advanceBy(0.5);
      press(Keysym::escape);
      if (i == 0) {
        // What is missing is said with the first composition that needs it, and never again.
        EXPECT_EQ(TorvikInputController::lastHint(), configured ? "" : "set cloudBaseURL");
        controller_detail::lastHint().clear();
      }
    }
    loop_.runUntilIdle();
    EXPECT_EQ(placeholders > 0, configured);
    EXPECT_EQ(translator->requests.empty(), !configured);
    EXPECT_EQ(TorvikInputController::lastHint(), "");
    SpeechAndTranslation::setShared(nullptr);
  }
}

TEST_F(BarTest, TheSetupAdviceComesBackWhenTheServiceIsClearedAgain) {
  auto translator = std::make_shared<CountingTranslator>(false);
  SpeechAndTranslation::setShared(translator);
  setSetting("learningMode", true);
  struct Step {
    bool configured;
    std::string hint;
  };
  const Step steps[] = {
      {false, "set cloudBaseURL"}, {false, ""}, {true, ""},
      {false, "set cloudBaseURL"}, {false, ""},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    translator->setConfigured(steps[i].configured);
    type("nihaojintian");
    settle();
    loop_.advanceBy(0.5);
    press(Keysym::escape);
    EXPECT_EQ(TorvikInputController::lastHint(), steps[i].hint);
    controller_detail::lastHint().clear();
  }
  loop_.runUntilIdle();
  SpeechAndTranslation::setShared(nullptr);
}

}  // namespace
}  // namespace torvik::test
