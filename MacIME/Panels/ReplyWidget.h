#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "InputMethodKit/MenuItem.h"
#include "MacIME/Panels/InteractiveDrawingView.h"
#include "MacIME/Panels/ReplyModel.h"
#include "MacIME/Panels/ReplyView.h"
#include "MacIME/Panels/TextMeasurer.h"

class QPlainTextEdit;

namespace torvik {

// The reply panel on screen: the full card or, while the model is collapsed, the collapsed
// strip (ReplyView), redrawn on every change of the model. Every control calls its callback on
// the model (the widget never writes the model): the source chip onSource, the language chip
// pops up a menu of the reply languages whose entries call onLanguage, the collapse and expand
// controls onCollapse, close onClose, the style chip onOpenStyle, the context group
// onToggleExpanded, "去开启" onOpenSettings, the unselected segment of the switch onSetSendImage,
// the preview's picture onZoomImage, a tone chip onTone, "换一批" onMore, a row onPick, a row's
// speak control onSpeak with the suggestion's English, the strip's step controls onStep, and a
// drag onDrag and onDragEnd. A control whose callback is unset does nothing (the language menu
// does not open).
//
// The context preview's text is a real read-only text widget over the drawing: selectable,
// scrolling, in the monospaced panel font.
//
// `model` must outlive the widget. Main thread.
class ReplyWidget final : public InteractiveDrawingView {
 public:
  ReplyWidget(ReplyModel& model, std::shared_ptr<const TextMeasurer> measurer,
              ReplyViewOptions options = {}, QWidget* parent = nullptr);
  ~ReplyWidget() override;

  // The items of the language chip's menu: every reply language, the current one checked.
  [[nodiscard]] std::vector<imk::MenuItem> languageMenuItems() const;
  // The context preview's text widget; hidden while the preview is closed.
  [[nodiscard]] QPlainTextEdit* contextTextBox() const { return textBox_; }

 protected:
  [[nodiscard]] PanelDrawing layout(const PanelViewState& state) const override;
  void activate(const HitRegion& region) override;
  void dragChanged() override;
  void dragEnded() override;

 private:
  void modelChanged();
  void showLanguageMenu(const Rect& chip);

  ReplyModel& model_;
  std::shared_ptr<const TextMeasurer> measurer_;
  ReplyViewOptions options_;
  QPlainTextEdit* textBox_ = nullptr;  // child
  uint64_t observer_ = 0;
  uint64_t languageObserver_ = 0;
};

}  // namespace torvik
