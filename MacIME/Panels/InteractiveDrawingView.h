#pragma once

#include <QBasicTimer>
#include <QPointF>
#include <optional>

#include "MacIME/Panels/PanelDrawingView.h"
#include "MacIME/Panels/PanelViewState.h"

namespace torvik {

// A PanelDrawingView for the cards and reply panels. Besides clicks and tooltips it
// - keeps the view-local state their layouts take (PanelViewState): every hoverable region under
//   the pointer, and the sideways scroll of a scrollStrip region under the wheel;
// - reports a drag that starts on a surface region and moves 3 points or more: dragChanged() on
//   the move that crosses 3 points and on every move after it, dragEnded() on the release; a
//   press that became a drag clicks nothing;
// - paints a turning spinner over every spinner region (its index the spinner's size), turning
//   while the widget is visible.
// Main thread.
class InteractiveDrawingView : public PanelDrawingView {
 public:
  static constexpr double kDragThreshold = 3;  // points

  explicit InteractiveDrawingView(QWidget* parent = nullptr);

  [[nodiscard]] const PanelViewState& viewState() const { return state_; }
  [[nodiscard]] bool dragging() const { return dragging_; }

 protected:
  [[nodiscard]] virtual PanelDrawing layout(const PanelViewState& state) const = 0;
  virtual void dragChanged() {}
  virtual void dragEnded() {}

  [[nodiscard]] PanelDrawing makeDrawing(const std::optional<RegionKey>& hovered) const final;

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void hoverAt(std::optional<QPointF> position);

  PanelViewState state_;
  std::optional<QPointF> dragStart_;
  bool dragging_ = false;
  QBasicTimer spinnerTimer_;
  int spinnerPhase_ = 0;
};

// Paints the turning spinner in `rect` at `phase` (0 to 11): twelve spokes in `color`, the one
// at the phase the darkest.
void paintSpinner(QPainter& painter, const QRectF& rect, int phase, const QColor& color);

}  // namespace torvik
