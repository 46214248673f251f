#pragma once

#include <QWidget>

namespace torvik {

// The pictures that walk the user through adding the input method in fcitx5's configuration
// tool (which no program may do for the user): three numbered cards side by side, each a small
// drawing of the tool's "Input Method" page at that step with the element to click ringed and
// pointed at, and a caption; below them a tip for the one known snag. Drawn with QPainter from
// shapes and text only; no state, no animation, no actions.
//
// Geometry (pixels): the cards share the width equally with 10 between them; each art area is
// kArtHeight high whatever the width; captions wrap, so the height follows the width.
//
// Threads: main thread.
class AddSourceSteps final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kArtHeight = 112;

  explicit AddSourceSteps(QWidget* parent = nullptr);

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;

  // Where the click markers were drawn at the last paint, in widget coordinates: always three,
  // one per card (for tests).
  [[nodiscard]] const QList<QRect>& markedTargets() const { return targets_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<QRect> targets_;
};

}  // namespace torvik
