#include <gtest/gtest.h>

#include "MacIME/InputController/Tests/ControllerFixture.h"
#include "MacIME/Panels/CandidateModel.h"
#include "MacIME/Panels/CandidatePanel.h"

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

}  // namespace
}  // namespace torvik::test
