#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "Foundation/Geometry.h"
#include "MacIME/HoldLookup/HoldLookupWords.h"

namespace torvik {

class HoldLookup;

// The content of the hold-to-look-up overlay, without any window: the recognised words, the one
// under the pointer (underlined), the ones a click or drag is selecting (highlighted) and a badge
// reading "识别中…" beside the pointer while the first area is recognised. It turns pointer
// movement into hover state and recognition requests, and clicks and drags into picked words for
// its owner. The window that shows it (HoldLookupOverlay) feeds it the pointer and paints marks().
//
// Coordinates are the overlay view's: origin at the overlay's top-left corner, y downwards.
// Main thread only.
class HoldLookupView {
 public:
  enum class Cursor { arrow, iBeam };
  struct Mark {
    enum class Kind { selection, underline, badge };
    Kind kind = Kind::underline;
    platform::Rect rect{};
    friend bool operator==(const Mark&, const Mark&) = default;
  };
  static constexpr double kBadgeOffset = 14;

  // The controller (borrowed; it owns this view); null: none.
  void setOwner(HoldLookup* owner) { owner_ = owner; }
  // Runs after every change that needs a repaint (the window's repaint); null: nothing.
  void setRedraw(std::function<void()> redraw) { redraw_ = std::move(redraw); }

  // Clears words, hover, selection, drag and the busy badge.
  void reset();
  // Records `p` as the pointer and hovers the first word whose rectangle grown by 3 points holds
  // it (none: no hover, the arrow cursor).
  void hover(platform::Point p);

  // The pointer's moves and the left button, at `p` in view coordinates; `screen` is the same
  // point in desktop points, for the owner's recognition of new areas.
  void mouseMoved(platform::Point p, platform::Point screen);
  void mouseDown(platform::Point p);
  void mouseDragged(platform::Point p, platform::Point screen);
  void mouseUp(platform::Point p);

  void setWords(std::vector<PickWord> words);
  void setBusy(bool busy);

  // What to draw, bottom to top: the selection highlights (grown by 2 points), the underline
  // under the hovered word (2 points high, 1 point below it) and, while the first area is still
  // being recognised, the badge of a text `badgeText` in size at the pointer plus (14, 14).
  [[nodiscard]] std::vector<Mark> marks(platform::Size badgeText) const;

  [[nodiscard]] const std::vector<PickWord>& words() const { return words_; }
  [[nodiscard]] bool busy() const { return busy_; }
  [[nodiscard]] bool dragging() const { return dragging_; }
  [[nodiscard]] const std::optional<platform::Rect>& hovered() const { return hovered_; }
  [[nodiscard]] const std::vector<platform::Rect>& selected() const { return selected_; }
  [[nodiscard]] platform::Point lastMouse() const { return lastMouse_; }
  [[nodiscard]] Cursor cursor() const { return cursor_; }

 private:
  void recognizeIfOutside(platform::Point screen);
  [[nodiscard]] std::vector<PickWord> select(platform::Point from, platform::Point to) const;
  void changed();

  HoldLookup* owner_ = nullptr;
  std::function<void()> redraw_;
  std::vector<PickWord> words_;
  bool busy_ = false;
  bool dragging_ = false;
  std::optional<platform::Rect> hovered_;
  std::vector<platform::Rect> selected_;
  std::optional<platform::Point> downAt_;
  platform::Point lastMouse_{};
  Cursor cursor_ = Cursor::arrow;
};

}  // namespace torvik
