#include "MacIME/InTextTranslation/TranslationCardPanel.h"

#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <sstream>

#include "AppKit/Screens.h"
#include "Foundation/Dispatch.h"
#include "IMECore/Text/Text.h"
#include "MacIME/Panels/ReplyPanels.h"

namespace torvik {
namespace {

using platform::Rect;

constexpr double kGap = 6;
constexpr double kLoadingInset = 7;
constexpr double kTextInset = 9;
constexpr double kMargin = 4;
constexpr double kSettled = 0.5;

// The usable area of the first screen whose frame holds `point`, else of the primary screen.
std::optional<Rect> visibleFrameAt(platform::Point point) {
  const auto screens = platform::screens();
  for (const auto& screen : screens) {
    if (screen.frame.contains(point)) return screen.visibleFrame;
  }
  if (!screens.empty()) return screens.front().visibleFrame;
  return std::nullopt;
}

void runEventsFor(double seconds) {
  const auto deadline = platform::Clock::system()->monotonic() + seconds;
  while (platform::Clock::system()->monotonic() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

std::string number(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace

TranslationCardPanel::TranslationCardPanel(TranslationModel& model,
                                           std::shared_ptr<const TextMeasurer> measurer)
    : model_(model), panel_(makeTranslationPanel(model, std::move(measurer))) {
  panel_->installEventFilter(this);
  // The model tells before its value changes lands in the view's size; fitting again a little
  // later catches a size the view settles on after its layout pass.
  observer_ = model_.addObserver([alive = std::weak_ptr<bool>(alive_), this] {
    for (double delay : {0.0, 0.06, 0.2}) {
      platform::mainQueue().asyncAfter(delay, [alive, this] {
        if (!alive.expired()) fit();
      });
    }
  });
}

TranslationCardPanel::~TranslationCardPanel() {
  *alive_ = false;
  model_.removeObserver(observer_);
  panel_->removeEventFilter(this);
}

bool TranslationCardPanel::visible() const { return panel_->isVisible(); }

double TranslationCardPanel::leading() const {
  return model_.phase().kind() == TranslationModel::Phase::Kind::loading ? kLoadingInset
                                                                        : kTextInset;
}

bool TranslationCardPanel::free() const {
  return !movedByUser_ && !(panel_->userMoved() && visible());
}

bool TranslationCardPanel::placementAllowed() const { return !dragStart_ && free(); }

void TranslationCardPanel::show(const Rect& anchor) {
  movedByUser_ = false;
  place(anchor);
}

void TranslationCardPanel::place(const Rect& anchor) {
  if (!placementAllowed()) return;
  textX_ = anchor.minX();
  placeCard(anchor);
  // Once the view has laid out its new content, place it again at its final size.
  platform::mainQueue().async([alive = std::weak_ptr<bool>(alive_), this, anchor] {
    if (!alive.expired() && visible() && placementAllowed()) placeCard(anchor);
  });
}

void TranslationCardPanel::placeCard(const Rect& anchor) {
  fixedBottom_.reset();
  panel_->show(anchor, {.gap = kGap, .preferAbove = true, .leading = leading()});
  const Rect frame = panel_->desktopFrame();
  if (anchor.maxY() <= frame.minY()) fixedBottom_ = frame.minY();
}

void TranslationCardPanel::hide() {
  dragStart_.reset();
  panel_->orderOut();
}

void TranslationCardPanel::drag() {
  const platform::Point mouse = platform::fromQt(QPointF(QCursor::pos()));
  if (!dragStart_) dragStart_ = DragStart{mouse, panel_->desktopFrame().origin};
  Rect frame = panel_->desktopFrame();
  frame.origin = {dragStart_->origin.x + mouse.x - dragStart_->mouse.x,
                  dragStart_->origin.y + mouse.y - dragStart_->mouse.y};
  panel_->setDesktopFrame(frame);
}

void TranslationCardPanel::dragEnded() {
  dragStart_.reset();
  movedByUser_ = true;
}

void TranslationCardPanel::keepBottom() {
  if (dragStart_ || !free() || !fixedBottom_) return;
  const Rect frame = panel_->desktopFrame();
  double x = frame.minX();
  double y = *fixedBottom_;
  if (auto area = visibleFrameAt({frame.minX() + 1, *fixedBottom_ + 1})) {
    x = std::min(std::max(x, area->minX() + kMargin), area->maxX() - frame.width() - kMargin);
    y = std::min(y, area->maxY() - frame.height() - kMargin);
  }
  if (std::abs(frame.minY() - y) <= kSettled && std::abs(frame.minX() - x) <= kSettled) return;
  panel_->setDesktopFrame({{x, y}, frame.size});
}

void TranslationCardPanel::fit() {
  if (!visible() || dragStart_ || !panel_->rootView()) return;
  const QSize hint = panel_->rootView()->sizeHint();
  const double w = hint.width();
  const double h = hint.height();
  const Rect frame = panel_->desktopFrame();
  if (w <= 1 || h <= 1 ||
      (std::abs(frame.width() - w) <= kSettled && std::abs(frame.height() - h) <= kSettled)) {
    keepBottom();
    return;
  }
  const bool isFree = free();
  double y = fixedBottom_ && isFree ? *fixedBottom_ : frame.maxY() - h;
  double x = isFree && textX_ ? *textX_ - leading() : frame.minX();
  if (auto area = visibleFrameAt({x + 1, y + 1})) {
    x = std::min(std::max(x, area->minX() + kMargin), area->maxX() - w - kMargin);
    y = std::min(y, area->maxY() - h - kMargin);
  }
  panel_->rootView()->resize(hint);
  panel_->setDesktopFrame({{x, y}, {w, h}});
  panel_->update();
}

bool TranslationCardPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panel_.get() &&
      (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
    // After the event has been handled, so the frame read is the new one.
    platform::mainQueue().async([alive = std::weak_ptr<bool>(alive_), this] {
      if (!alive.expired()) keepBottom();
    });
  }
  return QObject::eventFilter(watched, event);
}

std::vector<std::string> TranslationCardPanel::selfTestPlacement() {
  static constexpr std::string_view kSentences[] = {
      "Ideally,",
      "What does this mean?",
      "There are only a few truly major events in life.",
      "I'm in a meeting right now, so I can't talk, but I'll get back to you as soon as it's over "
      "and we can go through the details together.",
  };
  const Rect anchor{{240, 260}, {1, 17}};
  std::vector<std::string> lines;
  for (auto sentence : kSentences) {
    movedByUser_ = false;
    dragStart_.reset();
    model_.setOffHint(false);
    model_.setSource(std::string(sentence));
    model_.setPhase(TranslationModel::Phase::loading());
    place(anchor);
    runEventsFor(0.4);
    const double loadingOffset = panel_->desktopFrame().minX() + kLoadingInset - anchor.minX();
    model_.setPhase(TranslationModel::Phase::result(std::string(sentence)));
    if (visible()) place(anchor);
    runEventsFor(0.7);
    const Rect frame = panel_->desktopFrame();
    const QSize content = panel_->rootView() ? panel_->rootView()->sizeHint() : QSize(0, 0);
    lines.push_back("「" + text::characterPrefix(sentence, 22) + "」下边离文字 " +
                    number(frame.minY() - anchor.maxY()) + " 点（应为 6），译文左边比第一个字偏 " +
                    number(frame.minX() + kTextInset - anchor.minX()) + " 点、翻译中标记偏 " +
                    number(loadingOffset) + " 点（都应为 0），窗口 " +
                    std::to_string(std::lround(frame.width())) + "×" +
                    std::to_string(std::lround(frame.height())) + "，内容 " +
                    std::to_string(content.width()) + "×" + std::to_string(content.height()));
    hide();
  }
  return lines;
}

}  // namespace torvik
