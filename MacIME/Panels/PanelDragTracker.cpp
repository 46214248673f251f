#include "MacIME/Panels/PanelDragTracker.h"

#include <cmath>

namespace torvik {

PanelDragTracker::PanelDragTracker(Window& window, platform::DispatchQueue& queue)
    : window_(window), queue_(queue), self_(std::make_shared<PanelDragTracker*>(this)) {}

PanelDragTracker::~PanelDragTracker() { cancelHold(); }

void PanelDragTracker::cancelHold() {
  holdWork_.cancel();
  holdWork_ = {};
}

PanelDragTracker::Disposition PanelDragTracker::handle(const Event& event) {
  switch (event.type) {
    case Event::Type::leftDown: {
      moving_ = false;
      press_ = Press{event.mouse, window_.frameOrigin(), event.timestamp};
      cancelHold();
      holdWork_ = queue_.asyncAfter(kHoldSeconds, [weak = std::weak_ptr(self_)] {
        if (const auto self = weak.lock()) (*self)->holdFired();
      });
      return Disposition::passOn;
    }
    case Event::Type::leftDragged: {
      if (!press_) return Disposition::passOn;
      if (moving_) {
        moveWith(event.mouse);
        return Disposition::swallow;
      }
      if (event.timestamp - press_->time >= kHoldSeconds) {
        moving_ = true;
        cancelHold();
        window_.deliverSyntheticRelease(event.timestamp);
        window_.setCursor(Cursor::closedHand);
        moveWith(event.mouse);
        return Disposition::swallow;
      }
      const double distance =
          std::hypot(event.mouse.x - press_->mouse.x, event.mouse.y - press_->mouse.y);
      if (distance > kSlop) {
        press_.reset();
        cancelHold();
      }
      return Disposition::passOn;
    }
    case Event::Type::leftUp: {
      cancelHold();
      press_.reset();
      if (holdCursor_ || moving_) {
        holdCursor_ = false;
        window_.setAlpha(1);
        window_.setCursor(Cursor::arrow);
        if (moving_) {
          moving_ = false;
          return Disposition::swallow;
        }
      }
      return Disposition::passOn;
    }
    case Event::Type::other:
      return Disposition::passOn;
  }
  return Disposition::passOn;
}

void PanelDragTracker::holdFired() {
  holdWork_ = {};
  if (!press_ || !window_.leftButtonDown()) return;
  holdCursor_ = true;
  window_.setAlpha(kHeldAlpha);
  window_.setCursor(Cursor::closedHand);
}

void PanelDragTracker::moveWith(Point mouse) {
  window_.setFrameOrigin({press_->origin.x + (mouse.x - press_->mouse.x),
                          press_->origin.y + (mouse.y - press_->mouse.y)});
  userMoved_ = true;
}

void PanelDragTracker::orderedOut() {
  userMoved_ = false;
  if (holdCursor_) {
    holdCursor_ = false;
    window_.setAlpha(1);
  }
}

void PanelDragTracker::closed() { userMoved_ = false; }

}  // namespace torvik
