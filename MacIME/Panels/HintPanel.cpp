#include "MacIME/Panels/HintPanel.h"

#include <QPainter>
#include <QPointer>
#include <cmath>
#include <vector>

#include "AppKit/Screens.h"
#include "AppKit/Windows.h"
#include "Foundation/Dispatch.h"
#include "MacIME/Panels/HintView.h"
#include "MacIME/Panels/PanelPainter.h"
#include "MacIME/Panels/QtTextMeasurer.h"

namespace torvik {

namespace {

// The hints shown and not yet closed, oldest first.
std::vector<QPointer<HintPanel>>& openHints() {
  static std::vector<QPointer<HintPanel>> hints;
  return hints;
}

}  // namespace

HintPanel::HintPanel(PanelDrawing drawing) : drawing_(std::move(drawing)) {
  platform::makePopupPanelWindow(*this);
  setAttribute(Qt::WA_DeleteOnClose);
}

HintPanel* HintPanel::showHint(const std::string& text, const Rect& below, double fontSize,
                               double duration, std::shared_ptr<const TextMeasurer> measurer) {
  if (!measurer) measurer = QtTextMeasurer::shared();
  auto* panel = new HintPanel(HintView::draw(text, fontSize, *measurer));
  const Size size{std::ceil(panel->drawing_.size.width), std::ceil(panel->drawing_.size.height)};
  const QRectF frame = platform::toQt(HintView::frame(below, size, platform::screens()));
  const QRect geometry(static_cast<int>(std::lround(frame.x())),
                       static_cast<int>(std::lround(frame.y())), static_cast<int>(size.width),
                       static_cast<int>(size.height));
  // Hints drawn over each other leave neither readable: the new one takes the place of those it
  // would cover (a request's hint when its failure follows), and one elsewhere stays.
  auto& open = openHints();
  std::erase_if(open, [](const QPointer<HintPanel>& hint) { return !hint || !hint->isVisible(); });
  for (const auto& hint : open) {
    if (hint->geometry().intersects(geometry)) hint->close();
  }
  std::erase_if(open, [](const QPointer<HintPanel>& hint) { return !hint || !hint->isVisible(); });
  panel->setGeometry(geometry);
  panel->show();
  open.emplace_back(panel);
  platform::raisePopup(*panel);
  platform::mainQueue().asyncAfter(duration, [guard = QPointer<HintPanel>(panel)] {
    if (guard) guard->close();
  });
  return panel;
}

void HintPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintDrawing(painter, drawing_, palette());
}

}  // namespace torvik
