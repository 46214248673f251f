#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace torvik {

// What the whole-image window shows. Main thread.
struct ImageTranslateModel {
  QImage original{};
  QImage translated{};  // null until the first repaint arrives
  std::string status{};
  bool failed = false;
  bool pinnedOriginal = false;  // the original is shown although a translation exists
  bool copied = false;
  bool saved = false;
  QSize size{};  // the image area, in points

  // The picture the window shows now.
  [[nodiscard]] const QImage& shown() const {
    return translated.isNull() || pinnedOriginal ? original : translated;
  }
};

// Where the window goes: the image area's size and the window's frame, in the desktop's logical
// coordinates (y down). Pure.
struct ImageWindowPlacement {
  QSize size;
  QRect frame;
};
inline constexpr int kImageBarHeight = 32;
[[nodiscard]] ImageWindowPlacement placeImageWindow(QSizeF natural, std::optional<QRect> region,
                                                    const QRect& visibleFrame);

// The window: a bar 32 points high (title, status, original/translation toggle, copy, save,
// close) over the image area. Space toggles the original, Esc closes; a drag on the bar moves
// the window. It shows the model given to show() and refresh().
class ImageTranslateView final : public QWidget {
 public:
  struct Actions {
    std::function<void()> toggle, copy, save, close;
  };
  explicit ImageTranslateView(Actions actions);

  // Shows `model` (borrowed until the next call) at `placement`, as the active window.
  void present(const ImageTranslateModel& model, const ImageWindowPlacement& placement);
  // Repaints after the model changed.
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  Actions actions_;
  const ImageTranslateModel* model_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* toggle_ = nullptr;
  QPushButton* copy_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* close_ = nullptr;
  std::optional<QPoint> moveFrom_;
  QPoint originAtMove_;
};

}  // namespace torvik
