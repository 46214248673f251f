#pragma once

#include <QImage>
#include <QPointer>
#include <memory>

#include "MacIME/Panels/InteractiveDrawingView.h"
#include "MacIME/Panels/PanelImage.h"
#include "MacIME/Panels/TextMeasurer.h"

namespace torvik {

// The enlarged chat screenshot's window: a plain popup (neither movable nor placed at a caret)
// that shows the picture (ImageZoomView) and calls `onClose` on a click anywhere on it.
class ImageZoomWindow final : public InteractiveDrawingView {
 public:
  // `size`: the window's size in points.
  ImageZoomWindow(std::shared_ptr<const PanelImage> image, Size size,
                  std::shared_ptr<const TextMeasurer> measurer, std::function<void()> onClose);

 protected:
  [[nodiscard]] PanelDrawing layout(const PanelViewState& state) const override;
  void activate(const HitRegion& region) override;

 private:
  std::shared_ptr<const PanelImage> image_;
  Size size_;
  std::shared_ptr<const TextMeasurer> measurer_;
  std::function<void()> onClose_;
};

// Shows a picture enlarged in the middle of the screen the pointer is on, above every other
// popup: at its natural size (its point size) up to 1.5 times, and at most 85 % of the screen's
// usable width and height (ImageZoomView). At most one shows at a time: showing another replaces
// it; a click on the picture closes it, and so does showing nothing (the reply panel, whose
// screenshot it is, does that when it closes).
//
// One instance for the process (shared()), or one per test. Main thread; needs a QApplication.
class ImageZoomPanel {
 public:
  // Null `measurer`: QtTextMeasurer::shared().
  explicit ImageZoomPanel(std::shared_ptr<const TextMeasurer> measurer = nullptr);
  ~ImageZoomPanel();
  ImageZoomPanel(const ImageZoomPanel&) = delete;
  ImageZoomPanel& operator=(const ImageZoomPanel&) = delete;

  [[nodiscard]] static ImageZoomPanel& shared();

  // Shows the picture; a null or empty one shows nothing (and closes what was shown).
  void show(std::shared_ptr<const PanelImage> image);
  // The same for a QImage, whose point size is its device-independent size.
  void show(const QImage& image);

  // The window shown now, or null.
  [[nodiscard]] ImageZoomWindow* window() const { return window_; }

 private:
  void close();

  std::shared_ptr<const TextMeasurer> measurer_;
  QPointer<ImageZoomWindow> window_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace torvik
