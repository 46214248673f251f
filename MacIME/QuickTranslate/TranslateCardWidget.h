#pragma once

#include <QPointF>
#include <cstdint>
#include <memory>
#include <optional>

#include "MacIME/Panels/InteractiveDrawingView.h"
#include "MacIME/Panels/TextMeasurer.h"
#include "MacIME/QuickTranslate/TranslateCardModel.h"
#include "MacIME/QuickTranslate/WordTapText.h"

namespace torvik {

// The translate card on screen: draws the model through TranslateCardView, redraws on every
// change, and turns clicks into the model's callbacks. It keeps the tappable text's pointer state
// (the hovered word, the Shift-click anchor, the drag across words), which starts empty whenever
// the tappable text is shown anew: for a new card (another source, or a new request), and after
// the text was hidden. A drag of 4 points or more that starts on the tappable text reports the
// phrase between its ends. It writes only showSource (the source toggle).
//
// `model` must outlive the widget. Main thread.
class TranslateCardWidget final : public InteractiveDrawingView {
 public:
  TranslateCardWidget(TranslateCardModel& model, std::shared_ptr<const TextMeasurer> measurer,
                      QWidget* parent = nullptr);
  ~TranslateCardWidget() override;

  [[nodiscard]] const WordTapState& tapState() const { return tap_; }

 protected:
  [[nodiscard]] PanelDrawing layout(const PanelViewState& state) const override;
  void activate(const HitRegion& region) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void refreshFrames();
  void forgetTapsOfOldContent();
  void report(const std::optional<WordTapText::Tap>& tap);

  TranslateCardModel& model_;
  std::shared_ptr<const TextMeasurer> measurer_;
  WordTapState tap_;
  // The content the tappable text's state belongs to: the card's source, and whether a request
  // was under way.
  std::string tapSource_;
  bool tapLoading_ = false;
  std::optional<QPointF> wordDragStart_;
  bool wordDragging_ = false;
  // The modifiers the last button release carried: a shift-click is one whose own event says so.
  Qt::KeyboardModifiers releaseModifiers_{};
  uint64_t observer_ = 0;
};

}  // namespace torvik
