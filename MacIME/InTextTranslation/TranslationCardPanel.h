#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Geometry.h"
#include "MacIME/InTextTranslation/SentenceTranslation.h"
#include "MacIME/Panels/FloatingPanel.h"
#include "MacIME/Panels/TextMeasurer.h"
#include "MacIME/Panels/TranslationModel.h"

namespace torvik {

// The sentence-translation card as a window: the floating panel of TranslationWidget over the
// flow's model. It goes 6 points above its anchor when it fits there (below it otherwise), its
// translation starting at the anchor's left edge (the view draws the loading mark 7 and the text
// 9 points in); a card above its sentence keeps its bottom edge while the translation streams in
// and grows upwards, one below keeps its top edge. A card the user dragged stays where it was
// dropped until the next sentence.
//
// `model` must outlive the card. Main thread; needs a QApplication.
class TranslationCardPanel final : public QObject, public TranslationCard {
 public:
  explicit TranslationCardPanel(TranslationModel& model,
                                std::shared_ptr<const TextMeasurer> measurer = nullptr);
  ~TranslationCardPanel() override;

  [[nodiscard]] bool visible() const override;
  [[nodiscard]] bool dragging() const override { return dragStart_.has_value(); }
  void show(const platform::Rect& anchor) override;
  void place(const platform::Rect& anchor) override;
  void hide() override;
  void drag() override;
  void dragEnded() override;

  [[nodiscard]] FloatingPanel& panel() { return *panel_; }

  // Places the card for four sentences of growing length at the anchor (240, 260, 1, 17), first
  // loading, then with the sentence as its text, and reports for each how far its bottom is
  // from the text (should be 6) and how far its text and loading mark are from the first
  // character (should be 0), with the window's and the content's sizes.
  [[nodiscard]] std::vector<std::string> selfTestPlacement();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  [[nodiscard]] double leading() const;
  [[nodiscard]] bool free() const;
  [[nodiscard]] bool placementAllowed() const;
  void placeCard(const platform::Rect& anchor);
  void keepBottom();
  void fit();

  TranslationModel& model_;
  std::unique_ptr<FloatingPanel> panel_;
  uint64_t observer_ = 0;
  struct DragStart {
    platform::Point mouse;
    platform::Point origin;
  };
  std::optional<DragStart> dragStart_;
  bool movedByUser_ = false;
  std::optional<double> fixedBottom_;
  std::optional<double> textX_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace torvik
