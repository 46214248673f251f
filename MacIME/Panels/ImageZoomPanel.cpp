#include "MacIME/Panels/ImageZoomPanel.h"

#include <cmath>
#include <utility>

#include "AppKit/Screens.h"
#include "AppKit/Windows.h"
#include "MacIME/Panels/ImageZoomView.h"
#include "MacIME/Panels/PanelImageQt.h"
#include "MacIME/Panels/QtTextMeasurer.h"

namespace torvik {

ImageZoomWindow::ImageZoomWindow(std::shared_ptr<const PanelImage> image, Size size,
                                 std::shared_ptr<const TextMeasurer> measurer,
                                 std::function<void()> onClose)
    : image_(std::move(image)),
      size_(size),
      measurer_(std::move(measurer)),
      onClose_(std::move(onClose)) {
  platform::makePopupPanelWindow(*this);
  // The reply panel it enlarges from keeps being brought to the front while suggestions arrive.
  platform::setPopupLevel(*this, platform::PopupLevel::abovePopups);
  setWindowTitle(QStringLiteral("Torvik image"));
}

PanelDrawing ImageZoomWindow::layout(const PanelViewState&) const {
  return ImageZoomView::draw(image_, size_, *measurer_);
}

void ImageZoomWindow::activate(const HitRegion& region) {
  if (region.key.action == RegionAction::close && onClose_) onClose_();
}

ImageZoomPanel::ImageZoomPanel(std::shared_ptr<const TextMeasurer> measurer)
    : measurer_(measurer ? std::move(measurer) : QtTextMeasurer::shared()) {}

ImageZoomPanel::~ImageZoomPanel() {
  *alive_ = false;
  close();
}

ImageZoomPanel& ImageZoomPanel::shared() {
  static ImageZoomPanel* const panel = new ImageZoomPanel();
  return *panel;
}

void ImageZoomPanel::close() {
  if (!window_) return;
  window_->hide();
  window_->deleteLater();
  window_ = nullptr;
}

void ImageZoomPanel::show(std::shared_ptr<const PanelImage> image) {
  close();
  if (!image || !image->isValid()) return;
  const Rect frame = ImageZoomView::frame(image->pointSize(), platform::globalMouseLocation(),
                                          platform::screens());
  // The close action holds the panel weakly: a window that outlives it closes nothing.
  auto* window = new ImageZoomWindow(std::move(image), frame.size, measurer_,
                                     [this, alive = std::weak_ptr<bool>(alive_)] {
                                       if (alive.lock()) close();
                                     });
  const QRectF down = platform::toQt(frame);
  window->setGeometry(
      static_cast<int>(std::lround(down.x())), static_cast<int>(std::lround(down.y())),
      static_cast<int>(std::lround(down.width())), static_cast<int>(std::lround(down.height())));
  window->show();
  platform::raisePopup(*window);
  window_ = window;
}

void ImageZoomPanel::show(const QImage& image) { show(panelImage(image)); }

}  // namespace torvik
