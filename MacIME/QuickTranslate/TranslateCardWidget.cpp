#include "MacIME/QuickTranslate/TranslateCardWidget.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <cmath>
#include <utility>

#include "MacIME/QuickTranslate/TranslateCardView.h"

namespace torvik {

namespace {

constexpr double kWordDragDistance = 4;

void call(const std::function<void()>& callback) {
  if (callback) callback();
}

platform::Point toPoint(QPointF p) { return {p.x(), p.y()}; }

}  // namespace

TranslateCardWidget::TranslateCardWidget(TranslateCardModel& model,
                                         std::shared_ptr<const TextMeasurer> measurer,
                                         QWidget* parent)
    : InteractiveDrawingView(parent), model_(model), measurer_(std::move(measurer)) {
  tapSource_ = model_.source();
  tapLoading_ = model_.phase().kind == TranslateCardModel::Phase::Kind::loading;
  observer_ = model_.addObserver([this] {
    invalidate();
    forgetTapsOfOldContent();
    refreshFrames();
  });
  setMouseTracking(true);
  resize(sizeHint());
}

TranslateCardWidget::~TranslateCardWidget() { model_.removeObserver(observer_); }

PanelDrawing TranslateCardWidget::layout(const PanelViewState& state) const {
  return TranslateCardView::draw(model_, *measurer_, state, {tap_.hover, tap_.dragRange});
}

void TranslateCardWidget::refreshFrames() {
  tap_.frames.clear();
  for (const HitRegion& region : drawing().regions) {
    if (region.key.action == RegionAction::tap) {
      tap_.frames.emplace_back(static_cast<int>(region.id), region.rect);
    }
  }
  if (tap_.frames.empty()) {
    tap_.hover.reset();
    tap_.anchor.reset();
    tap_.dragRange.reset();
  }
}

void TranslateCardWidget::forgetTapsOfOldContent() {
  // The widget lives as long as the process and shows card after card: a Shift-click on a new
  // card must not reach back to a word clicked on the one before.
  const bool loading = model_.phase().kind == TranslateCardModel::Phase::Kind::loading;
  if (model_.source() != tapSource_ || (loading && !tapLoading_)) {
    tap_.hover.reset();
    tap_.anchor.reset();
    tap_.dragRange.reset();
  }
  tapSource_ = model_.source();
  tapLoading_ = loading;
}

void TranslateCardWidget::report(const std::optional<WordTapText::Tap>& tap) {
  if (tap && model_.onWord) model_.onWord(tap->text, tap->sentence);
}

void TranslateCardWidget::activate(const HitRegion& region) {
  switch (region.key.action) {
    case RegionAction::copy:
      call(model_.onCopy);
      break;
    case RegionAction::replace:
      call(model_.onReplace);
      break;
    case RegionAction::speak:
      call(model_.onSpeak);
      break;
    case RegionAction::close:
      call(model_.onClose);
      break;
    case RegionAction::pick:
      if (model_.onCopyReply && region.key.index >= 0) {
        model_.onCopyReply(static_cast<size_t>(region.key.index));
      }
      break;
    case RegionAction::toggleExpand:
      model_.setShowSource(!model_.showSource());
      break;
    case RegionAction::speakGloss:
      if (model_.onWordSpeak && model_.picked()) model_.onWordSpeak(model_.picked()->word);
      break;
    case RegionAction::tap: {
      const bool shift =
          (releaseModifiers_ | QGuiApplication::queryKeyboardModifiers()) & Qt::ShiftModifier;
      report(tap_.click(TranslateCardView::tappableTokens(model_), static_cast<int>(region.id),
                        shift));
      invalidate();
      break;
    }
    default:
      break;
  }
}

void TranslateCardWidget::mousePressEvent(QMouseEvent* event) {
  wordDragStart_.reset();
  wordDragging_ = false;
  refreshFrames();
  if (event->button() == Qt::LeftButton && !tap_.frames.empty()) {
    // Only a drag that starts on (or right beside) the tappable text picks words.
    const platform::Point at = toPoint(event->position());
    for (const auto& [id, frame] : tap_.frames) {
      if (at.x >= frame.minX() - 8 && at.x <= frame.maxX() + 8 && at.y >= frame.minY() - 4 &&
          at.y <= frame.maxY() + 4) {
        wordDragStart_ = event->position();
        break;
      }
    }
  }
  if (wordDragStart_) {
    // The press belongs to the words: a drag here selects words, it does not move the card.
    PanelDrawingView::mousePressEvent(event);
    return;
  }
  InteractiveDrawingView::mousePressEvent(event);
}

void TranslateCardWidget::mouseMoveEvent(QMouseEvent* event) {
  const auto hovered = [&]() -> std::optional<int> {
    const platform::Point at = toPoint(event->position());
    for (const auto& [id, frame] : tap_.frames) {
      if (frame.contains(at)) return id;
    }
    return std::nullopt;
  }();
  if (hovered != tap_.hover) {
    tap_.hover = hovered;
    invalidate();
  }
  if (wordDragStart_ && (event->buttons() & Qt::LeftButton)) {
    const QPointF travel = event->position() - *wordDragStart_;
    if (wordDragging_ || std::hypot(travel.x(), travel.y()) >= kWordDragDistance) {
      wordDragging_ = true;
      tap_.dragChanged(toPoint(*wordDragStart_), toPoint(event->position()));
      invalidate();
    }
    return;
  }
  InteractiveDrawingView::mouseMoveEvent(event);
}

void TranslateCardWidget::mouseReleaseEvent(QMouseEvent* event) {
  releaseModifiers_ = event->modifiers();
  if (wordDragStart_ && event->button() == Qt::LeftButton) {
    const bool dragged = wordDragging_;
    wordDragStart_.reset();
    wordDragging_ = false;
    if (dragged) {
      report(tap_.dragEnded(TranslateCardView::tappableTokens(model_)));
      invalidate();
      return;
    }
    PanelDrawingView::mouseReleaseEvent(event);
    return;
  }
  InteractiveDrawingView::mouseReleaseEvent(event);
}

void TranslateCardWidget::leaveEvent(QEvent* event) {
  if (tap_.hover) {
    tap_.hover.reset();
    invalidate();
  }
  InteractiveDrawingView::leaveEvent(event);
}

}  // namespace torvik
