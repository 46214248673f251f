#include "MacIME/Panels/HintPanel.h"

#include <QPainter>
#include <QPointer>
#include <cmath>

#include "AppKit/Screens.h"
#include "AppKit/Windows.h"
#include "Foundation/Dispatch.h"
#include "MacIME/Panels/HintView.h"
#include "MacIME/Panels/PanelPainter.h"
#include "MacIME/Panels/QtTextMeasurer.h"

namespace torvik {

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
  panel->setGeometry(static_cast<int>(std::lround(frame.x())),
                     static_cast<int>(std::lround(frame.y())), static_cast<int>(size.width),
                     static_cast<int>(size.height));
  panel->show();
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
