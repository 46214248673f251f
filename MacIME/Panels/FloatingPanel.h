#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "MacIME/Panels/DesktopGeometry.h"
#include "MacIME/Panels/PanelDragTracker.h"
#include "MacIME/Panels/PanelGeometry.h"

namespace torvik {

// The window of the input method's popups: a frameless, stay-on-top tool window that never takes
// the focus from the application the user types in (platform::makePopupPanelWindow), and that
// the user moves by pressing and holding on it, then dragging (PanelDragTracker). A panel the
// user moved is userMoved() until it is ordered out or closed; placements then keep it there.
//
// Frames are y-up desktop points. Main thread only; the hold timer runs on the main queue.
class MovablePanel : public QWidget, private PanelDragTracker::Window {
 public:
  explicit MovablePanel(bool acceptsFocus = false);
  ~MovablePanel() override;

  // The user dragged the panel since it was last ordered out or closed.
  [[nodiscard]] bool userMoved() const { return tracker_.userMoved(); }
  [[nodiscard]] const PanelDragTracker& dragTracker() const { return tracker_; }

  // Hides the panel; it is no longer userMoved and its hold feedback is undone. (Hiding it any
  // other way, close() included, does the same.)
  void orderOut();

  // For new content of `size`: when the user moved the panel and it is visible, resizes it around
  // its top-left corner within the usable area of its screen, raises it, and returns true;
  // otherwise does nothing and returns false, and the caller places the panel.
  bool keepMovedPosition(Size size);

  [[nodiscard]] Rect desktopFrame() const;
  void setDesktopFrame(const Rect& frame);

  // Shows and raises the panel without activating it.
  void orderFront();

  // One step of a plain drag on the hosted view (no press and hold): the panel follows the
  // pointer from where it was when the drag began. endPointerFollow() ends the drag; hiding the
  // panel does too.
  void followPointer();
  void endPointerFollow() { followStart_.reset(); }
  [[nodiscard]] bool followingPointer() const { return followStart_.has_value(); }

  // Called when a press-and-hold move of the panel ends (its last drag event is swallowed, so the
  // hosted view never sees the end of that drag).
  std::function<void()> onHeldMoveEnded;

 protected:
  // The widget whose pointer events the panel watches for press-and-hold (the hosted view).
  void watchPointerEvents(QWidget* content);
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  [[nodiscard]] Point frameOrigin() const override;
  void setFrameOrigin(Point origin) override;
  void setAlpha(double alpha) override;
  void setCursor(PanelDragTracker::Cursor cursor) override;
  [[nodiscard]] bool leftButtonDown() const override;
  void deliverSyntheticRelease(double timestamp) override;

  struct Follow {
    Point mouse;
    Point origin;
  };

  PanelDragTracker tracker_;
  QWidget* content_ = nullptr;
  bool deliveringSynthetic_ = false;
  std::optional<Follow> followStart_;
};

// A MovablePanel hosting one view, sized to the view's size hint and placed next to an anchor
// rectangle. The owner keeps it for the life of the process and shows and hides it as needed.
class FloatingPanel : public MovablePanel {
 public:
  // Takes the view; `allowsKey`: whether the panel may take the keyboard focus (a panel with a
  // text field), fixed for the panel's life.
  explicit FloatingPanel(std::unique_ptr<QWidget> rootView, bool allowsKey = false);

  [[nodiscard]] bool canBecomeKey() const { return allowsKey_; }
  [[nodiscard]] QWidget* rootView() const { return rootView_; }

  // Sizes the panel to its view and shows it next to `below` (PanelGeometry::placeNextToAnchor
  // on the current screens), unless the user moved it and it is visible: then it keeps its place
  // and is only resized. Raised, never activated.
  using QWidget::show;
  void show(const Rect& below, const PanelGeometry::AnchorOptions& options);

  // A rectangle of the view (its own coordinates, y downwards from its top-left corner) in y-up
  // desktop points, for a menu opened at a button of the view.
  [[nodiscard]] Rect desktopRect(const Rect& viewRect) const;

 protected:
  bool event(QEvent* event) override;

 private:
  [[nodiscard]] Size fittingSize() const;

  QWidget* rootView_ = nullptr;  // child of this panel
  bool allowsKey_ = false;
};

}  // namespace torvik
