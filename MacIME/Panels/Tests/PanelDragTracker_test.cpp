#include "MacIME/Panels/PanelDragTracker.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Foundation/ManualRunLoop.h"

namespace torvik {
namespace {

using Cursor = PanelDragTracker::Cursor;
using Disposition = PanelDragTracker::Disposition;
using Type = PanelDragTracker::Event::Type;

class FakeWindow final : public PanelDragTracker::Window {
 public:
  [[nodiscard]] Point frameOrigin() const override { return origin; }
  void setFrameOrigin(Point to) override { origin = to; }
  void setAlpha(double to) override { alpha = to; }
  void setCursor(Cursor to) override { cursor = to; }
  [[nodiscard]] bool leftButtonDown() const override { return buttonDown; }
  void deliverSyntheticRelease(double timestamp) override {
    syntheticReleases.push_back(timestamp);
  }

  Point origin{500, 300};
  double alpha = 1;
  Cursor cursor = Cursor::arrow;
  bool buttonDown = false;
  std::vector<double> syntheticReleases;
};

// Events are timestamped on the run loop's clock, which the hold timer runs on too.
class PanelDragTrackerTest : public testing::Test {
 protected:
  PanelDragTrackerTest()
      : queue_(loop_.makeQueue("main")),
        tracker_(std::make_unique<PanelDragTracker>(window_, *queue_)) {}

  Disposition down(Point at) {
    window_.buttonDown = true;
    return send(Type::leftDown, at);
  }
  Disposition drag(Point at) { return send(Type::leftDragged, at); }
  Disposition up(Point at) {
    window_.buttonDown = false;
    return send(Type::leftUp, at);
  }
  Disposition send(Type type, Point at) {
    return tracker_->handle({.type = type, .mouse = at, .timestamp = loop_.clock()->monotonic()});
  }
  void wait(double seconds) { loop_.advanceBy(seconds); }

  platform::ManualRunLoop loop_;
  std::unique_ptr<platform::DispatchQueue> queue_;
  FakeWindow window_;
  std::unique_ptr<PanelDragTracker> tracker_;
};

TEST_F(PanelDragTrackerTest, HoldWithoutMovingDimsThenDeliversTheRelease) {
  EXPECT_EQ(down({10, 10}), Disposition::passOn);
  wait(0.29);
  EXPECT_EQ(window_.alpha, 1);
  wait(0.01);
  EXPECT_TRUE(tracker_->holdFeedback());
  EXPECT_EQ(window_.alpha, PanelDragTracker::kHeldAlpha);
  EXPECT_EQ(window_.cursor, Cursor::closedHand);
  wait(0.2);
  EXPECT_EQ(up({10, 10}), Disposition::passOn);  // the view still gets its mouse-up
  EXPECT_EQ(window_.alpha, 1);
  EXPECT_EQ(window_.cursor, Cursor::arrow);
  EXPECT_EQ(window_.origin, (Point{500, 300}));
  EXPECT_FALSE(tracker_->userMoved());
  EXPECT_TRUE(window_.syntheticReleases.empty());
}

TEST_F(PanelDragTrackerTest, AQuickDragBeyondTheSlopIsTheViewsForTheWholeGesture) {
  down({10, 10});
  wait(0.2);
  EXPECT_EQ(drag({13, 14}), Disposition::passOn);  // 5 points
  EXPECT_FALSE(tracker_->pressed());
  wait(0.3);
  EXPECT_EQ(window_.alpha, 1);  // the hold timer was cancelled
  EXPECT_EQ(drag({60, 40}), Disposition::passOn);
  EXPECT_EQ(up({60, 40}), Disposition::passOn);
  EXPECT_EQ(window_.origin, (Point{500, 300}));
  EXPECT_FALSE(tracker_->userMoved());
}

TEST_F(PanelDragTrackerTest, DraggingAfterTheHoldMovesThePanel) {
  down({10, 10});
  wait(0.2);
  EXPECT_EQ(drag({13, 10}), Disposition::passOn);  // 3 points: still a press
  wait(0.15);
  const double startedAt = loop_.clock()->monotonic();
  EXPECT_EQ(drag({40, 30}), Disposition::swallow);
  EXPECT_TRUE(tracker_->moving());
  EXPECT_EQ(window_.syntheticReleases, std::vector<double>{startedAt});
  EXPECT_EQ(window_.cursor, Cursor::closedHand);
  EXPECT_EQ(window_.origin, (Point{530, 320}));
  EXPECT_EQ(drag({0, 0}), Disposition::swallow);
  EXPECT_EQ(window_.origin, (Point{490, 290}));
  EXPECT_EQ(up({0, 0}), Disposition::swallow);
  EXPECT_EQ(window_.alpha, 1);
  EXPECT_EQ(window_.cursor, Cursor::arrow);
  EXPECT_FALSE(tracker_->moving());
  EXPECT_TRUE(tracker_->userMoved());
  EXPECT_EQ(window_.syntheticReleases.size(), 1u);

  // Ordering out forgets the move; a plain click afterwards is the view's.
  tracker_->orderedOut();
  EXPECT_FALSE(tracker_->userMoved());
  EXPECT_EQ(down({5, 5}), Disposition::passOn);
  EXPECT_EQ(up({5, 5}), Disposition::passOn);
}

TEST_F(PanelDragTrackerTest, HoldTimerDoesNothingOnceTheButtonIsUp) {
  down({10, 10});
  window_.buttonDown = false;  // released outside the panel's view of events
  wait(0.3);
  EXPECT_FALSE(tracker_->holdFeedback());
  EXPECT_EQ(window_.alpha, 1);

  // Ordering out while the feedback shows restores the alpha.
  down({10, 10});
  wait(0.3);
  ASSERT_TRUE(tracker_->holdFeedback());
  tracker_->orderedOut();
  EXPECT_EQ(window_.alpha, 1);
  EXPECT_FALSE(tracker_->holdFeedback());

  // A tracker gone before its timer fires leaves nothing behind.
  down({10, 10});
  tracker_.reset();
  wait(0.5);
  EXPECT_EQ(window_.alpha, 1);
}

TEST_F(PanelDragTrackerTest, DragsWithoutAPressAndOtherEventsPassOn) {
  EXPECT_EQ(drag({10, 10}), Disposition::passOn);
  EXPECT_EQ(send(Type::other, {10, 10}), Disposition::passOn);
  EXPECT_EQ(up({10, 10}), Disposition::passOn);
  EXPECT_EQ(window_.origin, (Point{500, 300}));
}

}  // namespace
}  // namespace torvik
