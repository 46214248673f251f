#include "MacIME/Panels/ReplyWidget.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QResizeEvent>
#include <cmath>
#include <utility>

#include "IMECore/L10n/L10n.h"
#include "MacIME/Panels/FocusKeepingMenu.h"
#include "MacIME/Panels/PanelPainter.h"
#include "MacIME/Panels/QtTextMeasurer.h"

namespace torvik {

namespace {

QRect toPixels(const Rect& rect) {
  return {static_cast<int>(std::lround(rect.minX())), static_cast<int>(std::lround(rect.minY())),
          static_cast<int>(std::lround(rect.width())),
          static_cast<int>(std::lround(rect.height()))};
}

}  // namespace

ReplyWidget::ReplyWidget(ReplyModel& model, std::shared_ptr<const TextMeasurer> measurer,
                         ReplyViewOptions options, QWidget* parent)
    : InteractiveDrawingView(parent),
      model_(model),
      measurer_(std::move(measurer)),
      options_(std::move(options)) {
  textBox_ = new QPlainTextEdit(this);
  textBox_->setReadOnly(true);
  textBox_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  textBox_->setFrameShape(QFrame::NoFrame);
  textBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  textBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  textBox_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  textBox_->document()->setDocumentMargin(0);
  textBox_->setFont(panelMonospacedFont(11, logicalDpiY()));
  QPalette palette = textBox_->palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::Text, resolveColor({ColorRole::secondary, 1}, this->palette()));
  textBox_->setPalette(palette);
  textBox_->viewport()->setAutoFillBackground(false);
  textBox_->hide();

  observer_ = model_.addObserver([this] { modelChanged(); });
  languageObserver_ = L10n::addObserver([this](const std::string&) { modelChanged(); });
  modelChanged();
  resize(sizeHint());
}

ReplyWidget::~ReplyWidget() {
  L10n::removeObserver(languageObserver_);
  model_.removeObserver(observer_);
}

PanelDrawing ReplyWidget::layout(const PanelViewState& state) const {
  return ReplyView::draw(model_, *measurer_, state, options_);
}

void ReplyWidget::modelChanged() {
  invalidate();
  // The preview's text widget follows the drawing at once, so a render or a paint that comes
  // next finds it in place.
  const HitRegion* box = nullptr;
  for (const HitRegion& region : drawing().regions) {
    if (region.key.action == RegionAction::textBox) box = &region;
  }
  if (!box) {
    textBox_->hide();
  } else {
    const QString text = QString::fromStdString(
        ReplyView::contextPreviewText(model_.contextText(), model_.sendImage()));
    // Only a new text replaces the old, so the user's selection and scroll survive a redraw.
    textBox_->setGeometry(toPixels(box->rect));
    // A widget that is not shown yet holds its resize back until it is; the text box lays its
    // viewport and scroll bar out on it, and a render must find them laid out.
    if (textBox_->testAttribute(Qt::WA_PendingResizeEvent)) {
      QResizeEvent resized(textBox_->size(), QSize());
      QCoreApplication::sendEvent(textBox_, &resized);
      textBox_->setAttribute(Qt::WA_PendingResizeEvent, false);
    }
    if (textBox_->toPlainText() != text) textBox_->setPlainText(text);
    textBox_->show();
  }
}

void ReplyWidget::activate(const HitRegion& region) {
  const int index = region.key.index;
  switch (region.key.action) {
    case RegionAction::source:
      if (model_.onSource) model_.onSource();
      break;
    case RegionAction::languageMenu:
      showLanguageMenu(region.rect);
      break;
    case RegionAction::collapse:
      if (model_.onCollapse) model_.onCollapse(index == 1);
      break;
    case RegionAction::close:
      if (model_.onClose) model_.onClose();
      break;
    case RegionAction::openStyle:
      if (model_.onOpenStyle) model_.onOpenStyle();
      break;
    case RegionAction::toggleContext:
      if (model_.onToggleExpanded) model_.onToggleExpanded();
      break;
    case RegionAction::openSettings:
      if (model_.onOpenSettings) model_.onOpenSettings();
      break;
    case RegionAction::sendImage:
      if (model_.onSetSendImage) model_.onSetSendImage(index == 1);
      break;
    case RegionAction::zoomImage:
      if (model_.onZoomImage) model_.onZoomImage();
      break;
    case RegionAction::tone:
      if (model_.onTone && index >= 0 && static_cast<size_t>(index) < allReplyTones.size()) {
        model_.onTone(allReplyTones[static_cast<size_t>(index)]);
      }
      break;
    case RegionAction::more:
      if (model_.onMore) model_.onMore();
      break;
    case RegionAction::pick:
      if (model_.onPick) model_.onPick(index);
      break;
    case RegionAction::speak:
      if (model_.onSpeak && index >= 0 && static_cast<size_t>(index) < model_.items().size()) {
        model_.onSpeak(model_.items()[static_cast<size_t>(index)].english);
      }
      break;
    case RegionAction::step:
      if (model_.onStep) model_.onStep(index);
      break;
    default:
      break;
  }
}

std::vector<imk::MenuItem> ReplyWidget::languageMenuItems() const {
  std::vector<imk::MenuItem> items;
  for (size_t i = 0; i < allReplyLanguages.size(); ++i) {
    const ReplyLanguage language = allReplyLanguages[i];
    imk::MenuItem item;
    item.id = "replyLanguage." + std::string(rawValue(language));
    item.title =
        language == ReplyLanguage::automatic ? L("自动（跟对方的语言一样）") : title(language);
    item.action = "replyLanguage";
    item.tag = static_cast<int64_t>(i);
    item.checked = language == model_.language();
    items.push_back(std::move(item));
  }
  return items;
}

void ReplyWidget::showLanguageMenu(const Rect& chip) {
  if (!model_.onLanguage) return;
  // A menu that took the keyboard would take the field's focus, and the panel goes with it.
  const QPoint at = mapToGlobal(QPointF(chip.minX(), chip.maxY())).toPoint();
  FocusKeepingMenu::popUp(
      languageMenuItems(), at, [self = QPointer<ReplyWidget>(this)](const imk::MenuItem& item) {
        if (!self || item.tag < 0 || item.tag >= static_cast<int64_t>(allReplyLanguages.size())) {
          return;
        }
        if (self->model_.onLanguage) {
          self->model_.onLanguage(allReplyLanguages[static_cast<size_t>(item.tag)]);
        }
      });
}

void ReplyWidget::dragChanged() {
  if (model_.onDrag) model_.onDrag();
}

void ReplyWidget::dragEnded() {
  if (model_.onDragEnd) model_.onDragEnd();
}

}  // namespace torvik
