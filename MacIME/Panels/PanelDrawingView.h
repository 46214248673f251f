#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>

#include "MacIME/Panels/PanelDrawing.h"

namespace torvik {

// A widget that shows a PanelDrawing: it asks its subclass for the drawing (again after
// invalidate(), when the hovered region changes, and when the interface language changes), takes
// the drawing's size as its size hint, paints it, shows each region's help text, and turns a
// press and release on the same enabled region into activate(). Hosted by the panels, or rendered
// alone (PanelRender.h). Main thread.
class PanelDrawingView : public QWidget {
 public:
  explicit PanelDrawingView(QWidget* parent = nullptr);
  ~PanelDrawingView() override;

  // The current drawing, made on demand.
  [[nodiscard]] const PanelDrawing& drawing() const;
  // The drawing's size rounded up to whole points.
  [[nodiscard]] QSize sizeHint() const override;

  // The content changed: the drawing is made again when next needed, and a panel hosting the
  // widget takes its new size at the event loop's next turn (or when it is next placed).
  void invalidate();

  // The region under the pointer that the drawing reflects; none when the pointer is elsewhere.
  [[nodiscard]] const std::optional<RegionKey>& hovered() const { return hovered_; }

 protected:
  [[nodiscard]] virtual PanelDrawing makeDrawing(const std::optional<RegionKey>& hovered) const = 0;
  // A click on an enabled region; `region.rect` is in this widget's coordinates.
  virtual void activate(const HitRegion& region) = 0;

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void hoverAt(std::optional<QPointF> position);

  mutable std::optional<PanelDrawing> drawing_;
  std::optional<RegionKey> hovered_;
  std::optional<HitRegion> pressed_;
  uint64_t languageObserver_ = 0;
};

}  // namespace torvik
