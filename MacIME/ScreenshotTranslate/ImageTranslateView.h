#pragma once

#include <QIcon>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace torvik {

// What the whole-image window shows, with the recognised words the user can pick on the
// original. Main thread.
struct ImageTranslateModel {
  // One pickable word: its box in the image area (points, y down from the shown picture's
  // top-left corner), the index of its block and its place among all the picture's words.
  struct PickWord {
    std::string text;
    QRectF rect;
    int64_t block = 0;
    int64_t order = 0;
    friend bool operator==(const PickWord&, const PickWord&) = default;
  };

  QImage original{};
  QImage translated{};  // null until the first repaint arrives
  std::string status{};
  bool failed = false;
  bool pinnedOriginal = false;  // the original is shown although a translation exists
  bool copied = false;
  bool saved = false;
  QSize size{};                                // the image area, in points
  std::vector<QRectF> highlight{};             // the picked words' boxes
  std::vector<PickWord> words{};               // in reading order
  std::map<int64_t, std::string> sentences{};  // block index to the block's text

  [[nodiscard]] bool viewingOriginal() const { return translated.isNull() || pinnedOriginal; }
  // The picture the window shows now.
  [[nodiscard]] const QImage& shown() const { return viewingOriginal() ? original : translated; }

  // The words a press at `from` released at `to` picks: under 4 points of travel the word under
  // `from` (its box grown by 3 points) or none; a longer drag the words of one block, from the
  // word under `from` (else the first meeting the dragged box) up or down to the word under
  // `to` (else the last of that block meeting the box), by their order. Pure.
  [[nodiscard]] std::vector<PickWord> select(QPointF from, QPointF to) const;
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
// close; its texts follow the interface language) over the image area. Space toggles the original,
// Esc is handed to the owner; a drag on the bar moves the window. On the original, a press and
// release over the picture picks words (ImageTranslateModel::select), highlighted as the pointer
// moves; the view writes only the model's highlight. It shows the model given to present() and
// refresh().
class ImageTranslateView final : public QWidget {
 public:
  struct Actions {
    std::function<void()> toggle, copy, save, close, escape;
    // The window starts to move under a drag of its bar.
    std::function<void()> moveStart;
    // Words picked on the original, with the union of their boxes (image-area points).
    std::function<void(const std::vector<ImageTranslateModel::PickWord>&, QRectF)> pick;
  };
  explicit ImageTranslateView(Actions actions);
  ~ImageTranslateView() override;
  ImageTranslateView(const ImageTranslateView&) = delete;
  ImageTranslateView& operator=(const ImageTranslateView&) = delete;

  // Shows `model` (borrowed until the next call) at `placement`, as the active window.
  void present(ImageTranslateModel& model, const ImageWindowPlacement& placement);
  // Repaints after the model changed.
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  [[nodiscard]] QPointF inImageArea(QPointF position) const;
  // The texts that do not depend on the model, in the interface language in force.
  void retranslate();

  Actions actions_;
  ImageTranslateModel* model_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* toggle_ = nullptr;
  QPushButton* copy_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* close_ = nullptr;
  // The toggle's symbol: on the translation, and while the original is pinned.
  std::array<QIcon, 2> toggleIcons_;
  std::array<QSize, 2> toggleIconSizes_;
  uint64_t languageObserver_ = 0;
  std::optional<QPoint> moveFrom_;
  bool moving_ = false;
  QPoint originAtMove_;
  std::optional<QPointF> pickFrom_;
};

}  // namespace torvik
