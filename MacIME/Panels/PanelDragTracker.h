#pragma once

#include <memory>
#include <optional>

#include "Foundation/Dispatch.h"
#include "MacIME/Panels/DesktopGeometry.h"

namespace torvik {

// Press-and-hold moving of a floating panel, as a state machine over the panel's pointer events.
//
// A press on the panel starts a 0.3 s hold timer. If the left button is still down when it
// fires, the panel dims (alpha 0.82) and shows the closed hand. The first drag event 0.3 s or
// more after the press starts the move: the hosted view gets a synthetic release far outside
// every control (so no button fires), and from then on the panel follows the pointer and the
// drag events are swallowed; the release that ends the move is swallowed too. A drag of more
// than 4 points before 0.3 s is an ordinary drag inside the view (a text selection, say): the
// press is forgotten and the rest of that gesture never moves the panel. Once moved, the panel
// counts as userMoved() until it is ordered out or closed, so placements leave it where the user
// put it.
//
// Threads: main thread only. The hold timer runs on the given queue (the main queue in the
// program, a manual run loop's queue in tests) and never outlives the tracker.
class PanelDragTracker {
 public:
  static constexpr double kHoldSeconds = 0.3;
  static constexpr double kSlop = 4;  // points
  static constexpr double kHeldAlpha = 0.82;
  // Where the synthetic release lands, in window coordinates: outside every control.
  static constexpr Point kFarAway{-10000, -10000};

  enum class Cursor { arrow, closedHand };

  // What the tracker acts on. Positions are y-up desktop points.
  class Window {
   public:
    virtual ~Window() = default;
    [[nodiscard]] virtual Point frameOrigin() const = 0;
    virtual void setFrameOrigin(Point origin) = 0;
    virtual void setAlpha(double alpha) = 0;
    virtual void setCursor(Cursor cursor) = 0;
    // Whether the left mouse button is down now.
    [[nodiscard]] virtual bool leftButtonDown() const = 0;
    // Delivers a left-button release at kFarAway with the given timestamp to the hosted view,
    // past the tracker.
    virtual void deliverSyntheticRelease(double timestamp) = 0;
  };

  // One pointer event that reached the panel: its kind, the pointer's global position and the
  // event's timestamp in seconds.
  struct Event {
    enum class Type { leftDown, leftDragged, leftUp, other };
    Type type = Type::other;
    Point mouse;
    double timestamp = 0;
  };

  enum class Disposition { passOn, swallow };

  // `window` must outlive the tracker; `queue` runs the hold timer.
  PanelDragTracker(Window& window, platform::DispatchQueue& queue);
  ~PanelDragTracker();
  PanelDragTracker(const PanelDragTracker&) = delete;
  PanelDragTracker& operator=(const PanelDragTracker&) = delete;

  // Handles one event; passOn means the hosted view gets it as usual.
  [[nodiscard]] Disposition handle(const Event& event);

  // The panel was ordered out: no longer userMoved, and the hold feedback is undone.
  void orderedOut();
  // The panel was closed: no longer userMoved.
  void closed();

  [[nodiscard]] bool userMoved() const { return userMoved_; }
  [[nodiscard]] bool moving() const { return moving_; }
  [[nodiscard]] bool holdFeedback() const { return holdCursor_; }
  [[nodiscard]] bool pressed() const { return press_.has_value(); }

 private:
  struct Press {
    Point mouse;
    Point origin;
    double time = 0;
  };

  void holdFired();
  void moveWith(Point mouse);
  void cancelHold();

  Window& window_;
  platform::DispatchQueue& queue_;
  bool userMoved_ = false;
  std::optional<Press> press_;
  bool moving_ = false;
  platform::WorkItem holdWork_;
  bool holdCursor_ = false;
  // The hold task holds this weakly, so a task that outlives the tracker does nothing.
  std::shared_ptr<PanelDragTracker*> self_;
};

}  // namespace torvik
