#pragma once

#include <QImage>
#include <QRect>
#include <functional>
#include <optional>

namespace torvik {

// The user's own pick of a screen region: the screen is grabbed once and frozen under a
// full-screen overlay, the user drags a rectangle over it with the mouse, and the picked part of
// the frozen picture comes back. Esc, a right click or a drag under 5 points cancels. Nothing is
// written to disk and no other program is started.
//
// Threads: main thread, with a QApplication.
namespace RegionPicker {

struct Picked {
  QImage image;  // device pixels of the region; its device pixel ratio is the screen's
  QRect region;  // the region in the desktop's logical coordinates (y down, as Qt's)
};

// The region the user picks, to `done` (none when cancelled or the screen cannot be grabbed),
// once. A pick already under way is cancelled first.
void pick(std::function<void(std::optional<Picked>)> done);

// The picked rectangle of a drag from `from` to `to` in the overlay's coordinates, clipped to
// `bounds`; none when either side is under 5 points. Pure.
[[nodiscard]] std::optional<QRect> dragged(QPoint from, QPoint to, const QRect& bounds);

// Whether an overlay is up.
[[nodiscard]] bool picking();

}  // namespace RegionPicker
}  // namespace torvik
